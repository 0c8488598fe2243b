#include "engine/MdiBuffers.h"

#include "gl/GpuBuffer.h"

namespace {

GpuBuffer* make_engine_buffer(uint32_t size, const char* name)
{
    GpuBufferDesc desc;
    desc.size = size;
    desc.gpu_read = true;
    desc.name = name;
    return new GpuBuffer(desc);
}

} // namespace

MdiBuffers::MdiBuffers(uint32_t buffer_bytes)
    : capacity(buffer_bytes / 16 - 1)
{
    commands = make_engine_buffer(buffer_bytes, "MDI buff");
    uniforms = make_engine_buffer(buffer_bytes, "MDI uniforms buff");
    params = make_engine_buffer(16, "MDI Param buff");
    commands->bind_draw_indirect();
    params->bind_parameter();
}
