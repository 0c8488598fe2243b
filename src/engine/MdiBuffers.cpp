#include "engine/MdiBuffers.h"

#include "engine/Logger.h"
#include "engine/MdiDrawRecords.h"
#include "engine/model/Mesh.h"
#include "gl/GpuBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

GpuBuffer* make_engine_buffer(uint32_t size, const char* name, bool defer_storage)
{
    GpuBufferDesc desc;
    desc.size = size;
    desc.gpu_read = true;
    desc.name = name;
    desc.defer_storage = defer_storage;
    return new GpuBuffer(desc);
}

} // namespace

MdiBuffers::MdiBuffers(uint32_t buffer_bytes)
    : capacity(buffer_bytes / 16 - 1)
{
    // The two large buffers get their storage with the first upload: a program that never
    // multi-draws (the built demo) never pays for 400 MiB.
    commands = make_engine_buffer(buffer_bytes, "MDI buff", true);
    uniforms = make_engine_buffer(buffer_bytes, "MDI uniforms buff", true);
    params = make_engine_buffer(16, "MDI Param buff", false);
    commands->bind_draw_indirect();
    params->bind_parameter();
}

MdiBuffers::~MdiBuffers()
{
    release_gpu_buffer(commands);
    release_gpu_buffer(uniforms);
    release_gpu_buffer(params);
}

uint32_t MdiBuffers::draw_limit() const
{
    return std::min(capacity, static_cast<uint32_t>(uniforms->size / sizeof(MdiDrawUniforms)));
}

bool MdiBuffers::add_draw(const WEntity& entity, const Mesh& mesh)
{
    if (count == 0)
        albedo_textures.clear();
    // Without the memory for its CPU copy or the driver's storage a buffer has nothing to write
    // into; the buffer has said so already.
    if (!commands->cpu_copy || !uniforms->cpu_copy)
        return false;
    if (count >= draw_limit()) {
        static bool reported = false;
        if (!reported)
            LOG_ERROR("\"{}\" is full at {} draws: the remaining meshes are not drawn", uniforms->name, count);
        reported = true;
        return false;
    }
    const MdiDrawCommand command = mdi_draw_command(mesh);
    const MdiDrawUniforms record = mdi_draw_uniforms(entity, mesh);
    std::memcpy(commands->cpu_copy + size_t{count} * sizeof(MdiDrawCommand), &command, sizeof(command));
    std::memcpy(uniforms->cpu_copy + size_t{count} * sizeof(MdiDrawUniforms), &record, sizeof(record));
    if (record.has_albedo_tex) {
        const Texture* albedo = mesh.diffuse_textures[0];
        if (std::find(albedo_textures.begin(), albedo_textures.end(), albedo) == albedo_textures.end())
            albedo_textures.push_back(albedo);
    }
    count += 1;
    return true;
}

void MdiBuffers::upload() const
{
    commands->make_storage();
    uniforms->make_storage();
    params->upload(&count, sizeof(count), 0);
    if (!commands->has_storage || !uniforms->has_storage)
        return;
    commands->upload(commands->cpu_copy, static_cast<int32_t>(count * sizeof(MdiDrawCommand)), 0);
    uniforms->upload(uniforms->cpu_copy, static_cast<int32_t>(count * sizeof(MdiDrawUniforms)), 0);
}

void MdiBuffers::multi_draw() const
{
    // Before the first upload there is nothing to draw, and the storage is not made for nothing.
    if (!commands->has_storage || !uniforms->has_storage)
        return;
    // Bound again each time: a single entity draw leaves both targets unbound.
    commands->bind_draw_indirect();
    params->bind_parameter();
    glMultiDrawArraysIndirectCountARB(GL_TRIANGLES, nullptr, 0, static_cast<GLsizei>(capacity), 0);
}
