// How textures and buffers reach a program without bindless handles or buffer addresses: after each
// link the program's sampler and image uniforms get texture and image units of their own and its
// storage blocks without a fixed binding get binding points of their own; textures and buffers
// given by name are bound there whenever the program is used. Sampler arrays declared with the
// prelude's slot-array macros carry textures whose table slots are stored in data. Owned by one
// `ShaderProgram`, rebuilt on every successful link; main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct GpuBuffer;
struct Texture;

// Storage bindings that stay bound for the whole run; the prelude declares the same numbers.
// Scenes bind their own buffers to further numbers below `first_named`.
namespace storage_binding {
inline constexpr uint32_t shared = 0;       // "Buff shared": texture handle table, then frame globals
inline constexpr uint32_t lights = 2;       // "Buff lights"
inline constexpr uint32_t model_indices = 3;   // the loaded model's "Buff Indices"
inline constexpr uint32_t model_verts = 4;     // "Buff Verts"
inline constexpr uint32_t model_normals = 10;  // "Buff Normals"
inline constexpr uint32_t model_texcoords = 11; // "Buff Texcoords"
inline constexpr uint32_t first_named = 16; // blocks that programs receive by name start here
} // namespace storage_binding

// Texture units below this are left to scenes that bind units themselves; named samplers take the
// units from here on that their shader did not fix. Image units are too few for that (OpenGL 4.5
// promises 8): named images get the lowest units their shader did not fix. A
// sampler or image that a shader declares with a non-zero layout binding keeps that unit: a scene
// may bind the unit itself, and a texture given by name is bound there.
inline constexpr uint32_t first_named_texture_unit = 16;
// Entries of a slot-texture sampler array, and of its slot-to-entry table uniform "<name>_index".
inline constexpr int32_t slot_array_size = 16;
inline constexpr int32_t slot_table_size = 256;

struct ProgramBindings {
    enum class Kind : uint8_t { sampler, image, storage_block };

    struct Entry {
        std::string name; // uniform name (without "[0]") or block name
        Kind kind = Kind::sampler;
        uint32_t point = 0; // first texture unit, image unit or storage binding (the shader's own, if it fixed one)
        int32_t count = 1;  // units an array takes
        int32_t index_location = -1; // sampler arrays: location of "<name>_index"
        std::vector<const Texture*> textures; // bound at `point` + i
        const GpuBuffer* buffer = nullptr;
        // Storage blocks: the part of `buffer` bound, kept until another buffer or range is given.
        // 0 bytes: the whole buffer (as much as a block can address).
        uint64_t range_offset = 0;
        uint64_t range_bytes = 0;
        bool reported = false; // a misuse of this entry was logged once
    };

    uint32_t program = 0;
    std::vector<Entry> entries;

    // Gives the linked program's samplers, images and unbound storage blocks their points.
    void build(uint32_t linked_program);
    void clear();
    Entry* find(const char* name);

    // False when `name` is no sampler or image of the program (the caller then treats it as an int
    // uniform). A null texture binds nothing and is reported once; the window's placeholder binds
    // nothing. With `bind_now` the texture is bound at once.
    bool set_texture(const char* name, const Texture* texture, bool bind_now);
    // False when `name` is no storage block of the program. The same buffer again keeps its range.
    bool set_buffer(const char* name, const GpuBuffer* buffer, bool bind_now);
    // As `set_buffer`, bound over `bytes` from `offset` (clipped to the buffer); `offset` must be a
    // multiple of the driver's storage offset alignment.
    bool set_buffer_range(const char* name, const GpuBuffer* buffer, uint64_t offset, uint64_t bytes, bool bind_now);
    // False when `name` is no sampler array of the program.
    bool set_slot_textures(const char* name, std::span<const Texture* const> textures, bool bind_now);
    // Binds everything the program has been given.
    void bind() const;
};

// Takes the first `count` units in a row from `from` on that are not yet `taken` (fixed by the shader
// or given to an earlier name), marks them and returns the first; -1, marking nothing, when no such
// run is left, so an array too long for what is left keeps no later name from a unit.
int32_t take_unit_run(std::vector<bool>& taken, uint32_t from, int32_t count);

// Binds every layer of `texture` (one when it has none) to image `unit` with the access it was made for.
void bind_image_unit(uint32_t unit, const Texture* texture);
