// One GL buffer object with immutable storage, a stable 64-bit address that shaders receive in place
// of a pointer, a debug label and a CPU copy used as a staging area. Made with new by its owner and
// registered in `Engine::gpu_buffers` until `destroy`; the owner releases the object and `cpu_copy`.
// Main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <string>
#include <string_view>

struct GpuBufferDesc {
    uint32_t size = 0;
    const void* data = nullptr; // read only with has_data, then exactly `size` bytes
    bool has_data = false;
    bool static_storage = false;
    bool map_write = false;
    bool map_read = false;
    bool map_persistent = false;
    bool gpu_read = false;  // shaders read the buffer
    bool gpu_write = false; // shaders write the buffer
    std::string name;       // empty: no label
    // The GL storage is made by the owner's first `make_storage`, not here: llvmpipe pays for the
    // whole size in memory and time as soon as storage exists.
    bool defer_storage = false;
};

// The immutable-storage flags a description asks for: GL_MAP_WRITE_BIT wins over static storage and
// excludes GL_DYNAMIC_STORAGE_BIT.
GLbitfield gpu_buffer_storage_flags(const GpuBufferDesc& desc);
// The access shaders are given to the buffer: read-write, write-only, else read-only.
GLenum gpu_buffer_residency_access(const GpuBufferDesc& desc);

struct GpuBuffer {
    uint32_t element_type = GL_FLOAT;
    std::string name;
    uint32_t size = 0;
    uint32_t float_count = 0;
    uint32_t id = 0;
    uint64_t gpu_address = 0; // unique, non-zero, stable; maps back through `buffer_from_address`
    uint8_t* cpu_copy = nullptr; // `size` bytes (calloc); freed by the owner, never by `destroy`
    GLenum residency_access = GL_READ_ONLY;
    GLbitfield storage_flags = 0;
    bool has_data = false; // the storage starts as the CPU copy, else all zero
    // False for a deferred buffer before its `make_storage`, and when the CPU copy or the GPU
    // storage could not be had (logged): such a buffer has a null `cpu_copy` and must not be bound,
    // uploaded or cleared.
    bool has_storage = false;

    explicit GpuBuffer(GpuBufferDesc desc);
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    // Makes the GL storage once: the initial data, or zeros. The constructor calls it unless the
    // description defers it; the owner of a deferred buffer calls it before the buffer's first use.
    void make_storage();
    // Writes `size` bytes at byte `offset` of the GPU storage; the CPU copy is not touched.
    void upload(const void* data, int32_t size, int32_t offset) const;
    // Every byte of the GPU storage becomes 0; the CPU copy is not touched.
    void clear() const;
    void bind_storage(uint32_t index) const;
    // The first `bytes` (at most the whole buffer) as uniform block `index`.
    void bind_uniform(uint32_t index, uint32_t bytes) const;
    void bind_draw_indirect() const;
    // The draw-count source of the count-based indirect multi-draw.
    void bind_parameter() const;
    void bind_dispatch_indirect() const;
    void set_name(std::string_view new_name);
    // Nothing to do: CPU-copy writes reach the GPU with their owner's next upload.
    void sync() const {}
    // Deletes the GL buffer and leaves `Engine::gpu_buffers`; the object must not be used again.
    void destroy();
};

// What an owner does with a buffer it made: frees the CPU copy, destroys the buffer, deletes the
// object and nulls the pointer. A null pointer is left alone.
void release_gpu_buffer(GpuBuffer*& buffer);
