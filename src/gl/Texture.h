// One GL texture with immutable storage, living in a slot of the engine's texture pool
// (`Engine::textures`): made by `WAlloc::create` from a `TextureDesc` or an image path. Its pool slot is
// also its slot in the `TextureHandleTable` at the start of "Buff shared", the value shaders receive.
// Owners release pool slots (`WAlloc::free`) after `destroy`. Main thread only.
#pragma once

#include "gl/TextureFormats.h"

#include <GL/glew.h>
#include <cstdint>
#include <string>
#include <string_view>

struct Framebuffer;

struct TextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0; // 1 for 2D, more for 3D
    uint32_t internal_format = 0;
    bool cube = false;
    bool mipmaps = false;
    int32_t mip_count = 0;
    bool use_mip_count = false; // with mipmaps: take the level count from mip_count
    int32_t min_filter = GL_LINEAR_MIPMAP_LINEAR;
    int32_t mag_filter = GL_LINEAR;
    int32_t wrap_s = GL_MIRRORED_REPEAT;
    int32_t wrap_t = GL_MIRRORED_REPEAT;
    int32_t image_access = GL_READ_ONLY; // GL_READ_ONLY, GL_WRITE_ONLY or GL_READ_WRITE
    std::string name;
};

// The first 4096 bytes of "Buff shared": entry s of each half belongs to the texture whose slot is s.
struct TextureHandleTable {
    static constexpr int32_t slot_count = 256;
    uint64_t texture_handles[slot_count];
    uint64_t image_handles[slot_count]; // all ones: no image handle
};
static_assert(sizeof(TextureHandleTable) == 4096);

inline constexpr uint64_t no_image_handle = ~uint64_t{0};
// Bytes of the zero block every cube face starts from; a larger face gets a larger block.
inline constexpr size_t cube_zero_block_bytes = 128'000'000;

struct ZeroBlock {
    const void* data = nullptr;
    size_t bytes = 0;
};
// The zero block for a face of `face_bytes`: made on first use (safe against concurrent first use)
// and kept for the process; replaced by a larger one when a face would not fit.
ZeroBlock cube_zero_block(size_t face_bytes);

// Levels of a mipmapped texture: floor(log2(max(width, height))) + 1; the depth is not counted.
int32_t texture_level_count(const TextureDesc& desc);

struct Texture {
    static constexpr int32_t pool_capacity = 500;

    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint64_t texture_handle = 0;
    uint64_t image_handle = no_image_handle;
    TextureDesc desc;
    bool model_owned = false;
    bool cube = false;
    int32_t slot = -1;
    int32_t generation = -1;
    int32_t pool_slot = -1;
    int32_t bytes_per_channel = 0;
    int32_t channels = 0;
    uint32_t internal_format = 0;
    uint32_t upload_format = 0;
    uint32_t upload_type = 0;
    Framebuffer* owner = nullptr;
    std::string name;
    std::string format_name;

    // Creates the GL texture at once (see `create`).
    explicit Texture(TextureDesc desc);
    // The same with level 0 made from `texels` (see `create`).
    Texture(TextureDesc desc, const void* texels, uint32_t texel_format = 0);
    // Loads an image file: ".hdr" (exact case) as GL_RGB16F with mipmaps, otherwise 8-bit GL_RGB8 for
    // three channels and GL_RGBA8 for the rest. A file that cannot be read logs an error naming it and
    // leaves a 1 x 1 GL_RGBA8 texture of zeros.
    explicit Texture(const std::string& path);
    // Stands for the window framebuffer: no GL texture, no handles, slot -1; made outside the pool.
    struct Placeholder {
        int32_t width = 0;
        int32_t height = 0;
    };
    explicit Texture(Placeholder size);

    // Makes the GL texture from a description, zeroed, and writes both table entries of its slot
    // (taken from the pool on first creation, kept on re-creation). False, with an error log and no GL
    // texture, when the slot lies outside the table. With `texels` (as `upload` takes them, in
    // `texel_format` when it is not 0), level 0 is uploaded from them instead of being zeroed first.
    bool create(TextureDesc new_desc, const void* texels = nullptr, uint32_t texel_format = 0);
    // Replaces level 0 whole with pixels in `upload_format` / `upload_type`, or in `pixel_format`
    // (and `upload_type`) when it is not 0, which GL converts.
    void upload(const void* pixels, uint32_t pixel_format = 0) const;
    // Level 0 becomes all zeros.
    void clear() const;
    void generate_mipmaps() const;
    // A new pool texture with a copy of the description: same size, format and parameters, its own
    // slot, zeroed contents.
    Texture* clone() const;
    // Deletes the GL texture; slot, handles and table entries stay until `create` runs again.
    void destroy();
    void set_name(std::string_view new_name);
    bool is_integer() const { return texture_integer_kind(internal_format) != IntegerKind::none; }
};
