// One linked GL program over shader stages: vertex + fragment (+ geometry) for draws, or one compute
// stage. It caches uniform locations by name, has a typed setter for every uniform kind, binds
// textures and buffers given by name when it is used (see ProgramBindings), and dispatches compute
// work with thread counts rounded up to whole work groups. Programs are made with new by their
// owners; one that goes leaves its stages' user lists and deletes its GL program, but the stages
// stay (they may be shared): their owner deletes them after the program. Main thread only.
#pragma once

#include "engine/FixedMap.h"
#include "engine/Math.h"
#include "gl/ProgramBindings.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct GpuBuffer;
struct Shader;
struct Texture;

// Slot 0: the vertex stage of a draw program or the compute stage; slot 1: the fragment stage;
// slots 2 and 3: further stages (a geometry shader) or null.
using ShaderStages = std::array<Shader*, 4>;

// Uniform locations by name, -1 included, for at most 32 names per program.
struct UniformCache : FixedMap<int32_t> {
    // Location of the first entry with this name; -1 when there is none.
    int32_t find(const char* name) const;
};

struct ShaderProgram {
    uint32_t id = 0; // GL program; 0 until the first successful link
    bool linked = false;
    uint32_t links = 0; // successful links so far: what was drawn with the program before a change is stale
    Shader* vertex = nullptr;
    Shader* fragment = nullptr;
    Shader* compute = nullptr;
    Shader* geometry = nullptr;
    UniformCache uniforms;
    ShaderProgram* shadow_variant = nullptr; // drawn in shadow passes in place of this one when set
    int32_t work_group_size[3] = {-1, -1, -1};
    ProgramBindings bindings;

    // With `shadow`, slot 0 becomes a copy of the vertex stage built with SHADOW_MAP and slot 1 the
    // engine's shadow fragment shader; the caller's array is changed in place.
    ShaderProgram(ShaderStages& stages, bool shadow);
    ShaderProgram(ShaderStages&& stages, bool shadow);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // (Re)links from the current stages when they are all valid. A failed link logs the linker's
    // message and keeps the previous program; a successful one replaces it and forgets the cached
    // locations, bindings and work-group size, which belong to the old program. A link that is
    // refused or fails puts the program in the engine's `ShaderRegistry::failed_programs`; one that
    // succeeds takes it out.
    void link();
    // Makes the program current and binds every texture and buffer it has been given.
    void use();
    // With `round_up`, x, y, z are thread counts turned into whole work groups (z of 0 or 1 is one
    // group); without it they are group counts.
    void dispatch(int32_t x, int32_t y, int32_t z, bool round_up);
    int32_t uniform_location(const char* name);

    void set_int(const char* name, int32_t value);
    void set_float(const char* name, float value);
    // Binds the buffer to the storage block `name`; a uint64 uniform `name` gets the buffer's address.
    void set_buffer(const char* name, const GpuBuffer* buffer);
    // Binds `bytes` of the buffer from `offset` to the storage block `name`, on this and every later
    // `use`, and for `set_buffer` of the same buffer, until another buffer or range is given.
    void set_buffer_range(const char* name, const GpuBuffer* buffer, uint64_t offset, uint64_t bytes);
    // Binds the texture to the sampler or image uniform `name`; an int uniform `name` gets its slot.
    void set_texture(const char* name, const Texture* texture);
    // Column-major, uploaded without transpose.
    void set_mat4(const char* name, mat4 value);
    void set_ivec2(const char* name, int32_t x, int32_t y);
    void set_vec2(const char* name, float x, float y);
    void set_ivec3(const char* name, int32_t x, int32_t y, int32_t z);
    void set_vec3(const char* name, float x, float y, float z);
    void set_ivec4(const char* name, int32_t x, int32_t y, int32_t z, int32_t w);
    void set_vec4(const char* name, float x, float y, float z, float w);
    void set_bool(const char* name, bool value);

    // The textures whose slots this program reads from data, for the sampler array `array_name`
    // (declared with the prelude's slot-array macros). At most 16 are bound; the rest read the first.
    void use_slot_textures(const char* array_name, std::span<const Texture* const> textures);

private:
    void set_at(int32_t location, int32_t value);
    void set_at(int32_t location, float value);
    void set_at(int32_t location, uint64_t value);
    void set_at(int32_t location, const mat4& value);
    void set_at(int32_t location, const std::array<int32_t, 2>& value);
    void set_at(int32_t location, const std::array<float, 2>& value);
    void set_at(int32_t location, const std::array<int32_t, 3>& value);
    void set_at(int32_t location, const std::array<float, 3>& value);
    void set_at(int32_t location, const std::array<int32_t, 4>& value);
    void set_at(int32_t location, const std::array<float, 4>& value);
    bool is_current() const;
    bool query_work_group_size();
};

// Why the program's last link did not succeed: "shader <path> did not compile" for its first stage
// that is not valid (its file could not be read or did not compile), else "program <paths> did not
// link".
std::string link_failure(const ShaderProgram& program);

// What an owner does with a program it made: deletes the program, then each of its stages that no
// other program links and that is not one of the engine's shared stages (the full-screen vertex
// stage and the shadow stages), and nulls the pointer. A null pointer is left alone.
void release_program(ShaderProgram*& program);
