/*
 * Creates GL textures with immutable storage and publishes each one in the engine's shared handle
 * table. create() copies the description into the Texture and derives the upload format from the
 * internal format. It then picks a table slot, allocates storage and takes texture and image
 * handle values. Those values are written at the slot in the shared buffer, the slot is
 * registered, and level 0 is uploaded or cleared. The path constructor decodes an image file into
 * such a texture, falling back to a cleared 1x1 texture when decoding fails.
 */
#include "gl/Texture.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/HdrImage.h"
#include "gl/ImageFile.h"
#include "gl/ResourceRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

GLenum texture_target(const TextureDesc& desc)
{
    // A cube description wins over depth; otherwise a depth above 1 makes a 3D texture.
    if (desc.cube)
        return GL_TEXTURE_CUBE_MAP;
    return desc.depth > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

void write_table_entries(int32_t slot, uint64_t texture_handle, uint64_t image_handle)
{
    GpuBuffer* shared = g_engine->shared_buffer;
    // Both tables are arrays of uint64 indexed by slot, so slot 3 writes 24 bytes past the start
    // of each.
    const size_t entry = static_cast<size_t>(slot) * sizeof(uint64_t);
    std::memcpy(shared->cpu_copy + offsetof(TextureHandleTable, texture_handles) + entry, &texture_handle,
                sizeof(uint64_t));
    std::memcpy(shared->cpu_copy + offsetof(TextureHandleTable, image_handles) + entry, &image_handle,
                sizeof(uint64_t));
    shared->sync();
}

TextureDesc image_desc(int32_t width, int32_t height, uint32_t internal_format)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    // Depth 1 keeps the texture 2D in texture_target and in upload.
    desc.depth = 1;
    desc.internal_format = internal_format;
    return desc;
}

} // namespace

ZeroBlock cube_zero_block(size_t face_bytes)
{
    static std::mutex block_mutex;
    static void* data = nullptr;
    static size_t bytes = 0;
    std::lock_guard lock(block_mutex);
    // The block only grows, never below cube_zero_block_bytes, and is shared by all callers;
    // calloc leaves it zeroed, and the mutex serialises callers.
    if (face_bytes > bytes) {
        std::free(data);
        bytes = std::max(face_bytes, cube_zero_block_bytes);
        data = std::calloc(bytes, 1);
    }
    return {data, bytes};
}

int32_t texture_level_count(const TextureDesc& desc)
{
    if (!desc.mipmaps)
        return 1;
    if (desc.use_mip_count)
        return desc.mip_count;
    // Levels go down to 1x1: 1024x512 gives floor(log2(1024)) + 1 = 11 levels.
    const float largest = static_cast<float>(std::max(desc.width, desc.height));
    if (largest < 1.0f)
        return 1; // log2 of 0 is -inf, which has no integer value
    return static_cast<int32_t>(std::floor(std::log2(largest))) + 1;
}

Texture::Texture(TextureDesc new_desc)
{
    create(std::move(new_desc));
}

Texture::Texture(TextureDesc new_desc, const void* texels, uint32_t texel_format)
{
    create(std::move(new_desc), texels, texel_format);
}

// create() is not called: no GL texture, slot or handle is made.
Texture::Texture(Placeholder size)
    : width(size.width), height(size.height)
{
}

Texture::Texture(const std::string& path)
{
    bool decoded = false;
    bool created = false;
    std::string reason;
    if (path.size() >= 4 && path.ends_with(".hdr")) {
        // Our own reader: the library's loops for ever on a run-length count cut off by the file's end.
        HdrImage hdr = load_hdr_file(path);
        reason = hdr.error;
        if (hdr.error.empty()) {
            decoded = true;
            TextureDesc desc = image_desc(hdr.width, hdr.height, GL_RGB16F);
            // HDR images get a full mip chain, generated from level 0 once the texels are
            // uploaded.
            desc.mipmaps = true;
            created = create(desc, hdr.texels.data());
            if (created)
                generate_mipmaps();
        }
    } else {
        const ImageFile image = read_image_file(path);
        reason = image.error;
        if (image.error.empty()) {
            decoded = true;
            // Three-channel images become RGB8; every other channel count becomes RGBA8.
            TextureDesc desc = image_desc(image.width, image.height, image.channels == 3 ? GL_RGB8 : GL_RGBA8);
            desc.name = path;
            created = create(desc, image.pixels.get());
        }
    }
    // Only a decode failure gets the 1x1 texture; if create() refuses a decoded image, it has
    // already logged why, and no "Loaded" line follows.
    if (!decoded) {
        LOG_ERROR("Image file could not be read: {} ({})", path, reason);
        TextureDesc placeholder = image_desc(1, 1, GL_RGBA8);
        placeholder.name = path;
        create(placeholder);
    }
    // Named after the path in every case, so the 1x1 texture still carries the file's path.
    set_name(path);
    if (created)
        LOG_INFO("Loaded image file: {}", path);
}

bool Texture::create(TextureDesc new_desc, const void* texels, uint32_t texel_format)
{
    desc = std::move(new_desc);
    cube = desc.cube;
    width = desc.width;
    height = desc.height;
    depth = desc.depth;
    internal_format = desc.internal_format;
    // An empty description name keeps the name the texture already has.
    if (!desc.name.empty())
        name = desc.name;

    const UploadFormat upload_as = texture_upload_format(internal_format);
    upload_format = upload_as.format;
    upload_type = upload_as.type;
    channels = pixel_format_channels(upload_format);
    bytes_per_channel = texture_bytes_per_channel(internal_format);
    format_name = texture_format_name(internal_format);

    // A pool texture is constructed before the pool books its slot, so the next slot is its own.
    const int32_t table_slot = slot >= 0 ? slot : g_engine->textures->peek_next_slot();
    // The slot is refused before any GL object is made, so nothing has to be undone and the stored
    // slot is unchanged.
    if (table_slot >= TextureHandleTable::slot_count) {
        LOG_ERROR("Texture \"{}\" not created: its slot {} lies outside the {}-entry handle table", name, table_slot,
                  TextureHandleTable::slot_count);
        return false;
    }

    glCreateTextures(texture_target(desc), 1, &id);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, desc.min_filter);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, desc.mag_filter);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, desc.wrap_s);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, desc.wrap_t);

    const GLenum format = internal_format;
    // Cube textures get a single level; texture_level_count applies only to the other kinds.
    if (cube) {
        if (depth <= 1)
            glTextureStorage2D(id, 1, format, width, height);
        else
            glTextureStorage3D(id, 1, format, width, height, depth);
        // One shared zero block covers a face: a 256x256 face of 8-byte pixels needs 524288 bytes.
        const size_t face_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) *
                                  static_cast<size_t>(upload_pixel_bytes(upload_as));
        const void* zeros = cube_zero_block(face_bytes).data;
        for (int32_t face = 0; face < 6; ++face)
            glTextureSubImage3D(id, 0, 0, 0, face, width, height, 1, upload_format, upload_type, zeros);
    } else {
        const int32_t levels = texture_level_count(desc);
        if (depth <= 1)
            glTextureStorage2D(id, levels, format, width, height);
        else
            glTextureStorage3D(id, levels, format, width, height, depth);
    }

    texture_handle = next_resource_value(ResourceKind::texture_handle);
    // Only formats that texture_has_image_handle accepts get an image handle.
    if (texture_has_image_handle(internal_format))
        image_handle = next_resource_value(ResourceKind::image_handle);

    // The slot is stored only once nothing can refuse the texture, then published in the table and
    // the registry before the contents are set.
    slot = table_slot;
    write_table_entries(slot, texture_handle, image_handle);
    register_texture_slot(slot, this);
    // Without texels, level 0 is cleared, so it never starts undefined.
    if (texels)
        upload(texels, texel_format);
    else
        clear();
    return true;
}

void Texture::upload(const void* pixels, uint32_t pixel_format) const
{
    // A pixel_format of 0 means the texels are already in the upload format chosen by create().
    const uint32_t format = pixel_format != 0 ? pixel_format : upload_format;
    // Only level 0 is written; mip levels need generate_mipmaps() afterwards.
    if (depth == 1)
        glTextureSubImage2D(id, 0, 0, 0, width, height, format, upload_type, pixels);
    else
        glTextureSubImage3D(id, 0, 0, 0, 0, width, height, depth, format, upload_type, pixels);
}

void Texture::clear() const
{
    // Null data clears every channel to zero, as GL defines; only level 0 is cleared.
    glClearTexSubImage(id, 0, 0, 0, 0, width, height, depth, upload_format, upload_type, nullptr);
}

void Texture::generate_mipmaps() const
{
    glGenerateTextureMipmap(id);
}

Texture* Texture::clone() const
{
    // The copy is made from the stored description through the pool, so it gets its own slot, its
    // own handles and cleared contents; its name is desc.name, not a name given later by set_name.
    return g_engine->textures->create(desc).element;
}

void Texture::destroy()
{
    glDeleteTextures(1, &id);
    // With id 0, set_name skips labelling; the slot and its table entries stay as they are.
    id = 0;
}

void Texture::set_name(std::string_view new_name)
{
    name = new_name;
    if (id == 0)
        return; // a refused texture or the window's placeholder: nothing to label
    glObjectLabel(GL_TEXTURE, id, static_cast<GLsizei>(name.size()), name.data());
}
