// Records the compute dispatches, memory barriers, buffer unmaps, indexed buffer bindings
// (glBindBufferBase) and indirect multi-draws a stretch of code makes, in order, by
// routing GLEW's entry points through recorders while the log lives (the calls still reach GL).
// One log at a time.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <vector>

struct GlCall {
    enum Kind {
        dispatch,
        dispatch_indirect,
        memory_barrier,
        texture_barrier,
        unmap_buffer,
        multi_draw_indirect_count,
        bind_buffer_base
    } kind;
    // Group counts of a dispatch; the bits of a memory barrier, the unmapped buffer, or the draw
    // framebuffer a multi-draw went into in x; the target, index and buffer of a binding.
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
};

class GlCallLog {
public:
    GlCallLog();
    ~GlCallLog();
    GlCallLog(const GlCallLog&) = delete;
    GlCallLog& operator=(const GlCallLog&) = delete;

    std::vector<GlCall> calls;

    // True when every dispatch is followed, before the next dispatch or the end, by a memory
    // barrier with all of `bits`.
    bool every_dispatch_followed_by(GLbitfield bits) const;
    // The framebuffers of the recorded multi-draws, in order.
    std::vector<uint32_t> multi_draw_targets() const;
    // For each indirect dispatch, in order, the buffers the log saw bound to these shader-storage
    // indices before it (0 where it saw none).
    std::vector<std::vector<uint32_t>> storage_at_indirect_dispatches(const std::vector<uint32_t>& indices) const;
};
