/*
 * Records a chosen set of OpenGL calls by swapping the loaded function pointers for wrappers that
 * append a GlCall to the active log and then forward to the saved real function. The constructor
 * saves the real pointers and installs the wrappers; the destructor puts them back, so a log
 * records only while it lives. The queries scan calls in recorded order.
 */
#include "support/GlCallLog.h"

namespace {

// The log every wrapper writes into; set by the constructor and cleared by the destructor.
GlCallLog* active = nullptr;
PFNGLDISPATCHCOMPUTEPROC real_dispatch = nullptr;
PFNGLDISPATCHCOMPUTEINDIRECTPROC real_dispatch_indirect = nullptr;
PFNGLMEMORYBARRIERPROC real_memory_barrier = nullptr;
PFNGLTEXTUREBARRIERPROC real_texture_barrier = nullptr;
PFNGLUNMAPNAMEDBUFFERPROC real_unmap_buffer = nullptr;
PFNGLMULTIDRAWARRAYSINDIRECTCOUNTARBPROC real_multi_draw = nullptr;
PFNGLBINDBUFFERBASEPROC real_bind_buffer_base = nullptr;

void GLAPIENTRY record_dispatch(GLuint x, GLuint y, GLuint z)
{
    active->calls.push_back({GlCall::dispatch, x, y, z});
    real_dispatch(x, y, z);
}

void GLAPIENTRY record_dispatch_indirect(GLintptr offset)
{
    active->calls.push_back({GlCall::dispatch_indirect, static_cast<uint32_t>(offset), 0, 0});
    real_dispatch_indirect(offset);
}

void GLAPIENTRY record_memory_barrier(GLbitfield bits)
{
    active->calls.push_back({GlCall::memory_barrier, bits, 0, 0});
    real_memory_barrier(bits);
}

void GLAPIENTRY record_texture_barrier()
{
    active->calls.push_back({GlCall::texture_barrier, 0, 0, 0});
    real_texture_barrier();
}

GLboolean GLAPIENTRY record_unmap_buffer(GLuint buffer)
{
    active->calls.push_back({GlCall::unmap_buffer, buffer, 0, 0});
    return real_unmap_buffer(buffer);
}

void GLAPIENTRY record_multi_draw(GLenum mode, const void* indirect, GLintptr drawcount, GLsizei maxdrawcount,
                                  GLsizei stride)
{
    // Instead of the draw arguments, the entry keeps the draw framebuffer bound when the draw was
    // issued, which multi_draw_targets reports.
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    active->calls.push_back({GlCall::multi_draw_indirect_count, static_cast<uint32_t>(target), 0, 0});
    real_multi_draw(mode, indirect, drawcount, maxdrawcount, stride);
}

void GLAPIENTRY record_bind_buffer_base(GLenum target, GLuint index, GLuint buffer)
{
    // Stores target, binding index and buffer name as x, y and z, the fields
    // storage_at_indirect_dispatches matches on.
    active->calls.push_back({GlCall::bind_buffer_base, target, index, buffer});
    real_bind_buffer_base(target, index, buffer);
}

} // namespace

GlCallLog::GlCallLog()
{
    active = this;
    real_dispatch = glDispatchCompute;
    real_dispatch_indirect = glDispatchComputeIndirect;
    real_memory_barrier = glMemoryBarrier;
    real_texture_barrier = glTextureBarrier;
    real_unmap_buffer = glUnmapNamedBuffer;
    real_multi_draw = glMultiDrawArraysIndirectCountARB;
    real_bind_buffer_base = glBindBufferBase;
    glDispatchCompute = record_dispatch;
    glDispatchComputeIndirect = record_dispatch_indirect;
    glMemoryBarrier = record_memory_barrier;
    glTextureBarrier = record_texture_barrier;
    glUnmapNamedBuffer = record_unmap_buffer;
    glMultiDrawArraysIndirectCountARB = record_multi_draw;
    glBindBufferBase = record_bind_buffer_base;
}

GlCallLog::~GlCallLog()
{
    glDispatchCompute = real_dispatch;
    glDispatchComputeIndirect = real_dispatch_indirect;
    glMemoryBarrier = real_memory_barrier;
    glTextureBarrier = real_texture_barrier;
    glUnmapNamedBuffer = real_unmap_buffer;
    glMultiDrawArraysIndirectCountARB = real_multi_draw;
    glBindBufferBase = real_bind_buffer_base;
    active = nullptr;
}

bool GlCallLog::every_dispatch_followed_by(GLbitfield bits) const
{
    // True between a dispatch and a barrier whose bits include every requested bit. A second
    // dispatch in that window fails the check, as does ending while still waiting. For bits A|B, a
    // barrier with only A leaves it waiting. An empty log passes.
    bool waiting = false;
    for (const GlCall& call : calls) {
        const bool is_dispatch = call.kind == GlCall::dispatch || call.kind == GlCall::dispatch_indirect;
        if (is_dispatch && waiting)
            return false;
        if (is_dispatch)
            waiting = true;
        if (call.kind == GlCall::memory_barrier && (call.x & bits) == bits)
            waiting = false;
    }
    return !waiting;
}

std::vector<uint32_t> GlCallLog::multi_draw_targets() const
{
    std::vector<uint32_t> targets;
    for (const GlCall& call : calls)
        if (call.kind == GlCall::multi_draw_indirect_count)
            targets.push_back(call.x);
    return targets;
}

std::vector<std::vector<uint32_t>> GlCallLog::storage_at_indirect_dispatches(const std::vector<uint32_t>& indices) const
{
    // Last buffer bound at each requested storage binding index, 0 until one is bound. A snapshot
    // is pushed at each indirect dispatch, so indices {2, 5} with buffer 7 bound at index 2 give
    // {7, 0}. Plain dispatches take no snapshot.
    std::vector<uint32_t> bound(indices.size(), 0);
    std::vector<std::vector<uint32_t>> seen;
    for (const GlCall& call : calls) {
        if (call.kind == GlCall::dispatch_indirect)
            seen.push_back(bound);
        if (call.kind != GlCall::bind_buffer_base || call.x != GL_SHADER_STORAGE_BUFFER)
            continue;
        for (size_t i = 0; i < indices.size(); ++i)
            if (indices[i] == call.y)
                bound[i] = call.z;
    }
    return seen;
}
