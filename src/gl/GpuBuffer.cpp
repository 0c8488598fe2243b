#include "gl/GpuBuffer.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "gl/ResourceRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

GLbitfield gpu_buffer_storage_flags(const GpuBufferDesc& desc)
{
    GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
    if (desc.map_write)
        flags = GL_MAP_WRITE_BIT;
    else if (desc.static_storage)
        flags = 0;
    if (desc.map_read)
        flags |= GL_MAP_READ_BIT;
    if (desc.map_persistent)
        flags |= GL_MAP_PERSISTENT_BIT;
    return flags;
}

GLenum gpu_buffer_residency_access(const GpuBufferDesc& desc)
{
    if (desc.gpu_read && desc.gpu_write)
        return GL_READ_WRITE;
    if (desc.gpu_write)
        return GL_WRITE_ONLY;
    return GL_READ_ONLY;
}

GpuBuffer::GpuBuffer(GpuBufferDesc desc)
    : size(desc.size), float_count(desc.size / 4)
{
    g_engine->gpu_buffers.push_back(this);
    glCreateBuffers(1, &id);
    if (!desc.name.empty())
        set_name(desc.name);

    // calloc leaves untouched pages unmapped, so the engine's large, mostly unused buffers
    // cost memory only where they are written; a buffer made from data is overwritten whole.
    const size_t copy_bytes = std::max<size_t>(size, 1);
    cpu_copy = static_cast<uint8_t*>(desc.has_data ? std::malloc(copy_bytes) : std::calloc(copy_bytes, 1));
    if (!cpu_copy)
        LOG_ERROR("Buffer \"{}\": no memory for a CPU copy of {} bytes", name, size);
    else if (desc.has_data)
        std::memcpy(cpu_copy, desc.data, size);

    storage_flags = gpu_buffer_storage_flags(desc);
    has_data = desc.has_data;
    if (!desc.defer_storage)
        make_storage();

    gpu_address = next_resource_value(ResourceKind::buffer_address);
    residency_access = gpu_buffer_residency_access(desc);
    register_buffer(this);
}

void GpuBuffer::make_storage()
{
    // A buffer without a CPU copy never gets storage: it failed at creation, or its storage did.
    if (has_storage || !cpu_copy)
        return;
    // GL refuses zero-sized storage; one zero byte keeps an empty buffer valid to bind and delete.
    const GLsizeiptr storage_bytes = std::max<GLsizeiptr>(size, 1);
    static const uint8_t zero_byte = 0;
    const void* initial = size == 0 ? &zero_byte : has_data ? cpu_copy : nullptr;
    glNamedBufferStorage(id, storage_bytes, initial, storage_flags);
    GLint64 made = 0;
    glGetNamedBufferParameteri64v(id, GL_BUFFER_SIZE, &made);
    has_storage = made == storage_bytes;
    if (!has_storage) {
        LOG_ERROR("Buffer \"{}\": the driver has no storage of {} bytes", name, size);
        std::free(cpu_copy);
        cpu_copy = nullptr;
        return;
    }
    // Storage made without data is undefined by GL; zero it on the GPU rather than copying
    // a zeroed CPU block of the same size.
    if (!initial)
        clear();
}

void GpuBuffer::upload(const void* data, int32_t byte_count, int32_t offset) const
{
    glNamedBufferSubData(id, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(byte_count), data);
}

void GpuBuffer::clear() const
{
    const int8_t zero = 0;
    glClearNamedBufferSubData(id, GL_R8I, 0, size, GL_RED_INTEGER, GL_BYTE, &zero);
}

void GpuBuffer::bind_storage(uint32_t index) const
{
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, id);
}

void GpuBuffer::bind_uniform(uint32_t index, uint32_t bytes) const
{
    glBindBufferRange(GL_UNIFORM_BUFFER, index, id, 0, static_cast<GLsizeiptr>(std::min(bytes, size)));
}

void GpuBuffer::bind_draw_indirect() const
{
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, id);
}

void GpuBuffer::bind_parameter() const
{
    glBindBuffer(GL_PARAMETER_BUFFER_ARB, id);
}

void GpuBuffer::bind_dispatch_indirect() const
{
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, id);
}

void GpuBuffer::set_name(std::string_view new_name)
{
    name = new_name;
    glObjectLabel(GL_BUFFER, id, static_cast<GLsizei>(name.size()), name.data());
}

void release_gpu_buffer(GpuBuffer*& buffer)
{
    if (!buffer)
        return;
    std::free(buffer->cpu_copy);
    buffer->cpu_copy = nullptr;
    buffer->destroy();
    delete buffer;
    buffer = nullptr;
}

void GpuBuffer::destroy()
{
    GLint is_mapped = GL_FALSE;
    glGetNamedBufferParameteriv(id, GL_BUFFER_MAPPED, &is_mapped);
    if (is_mapped)
        glUnmapNamedBuffer(id);
    unregister_buffer(this);
    glDeleteBuffers(1, &id);
    std::erase(g_engine->gpu_buffers, this);
}
