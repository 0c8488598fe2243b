// The engine's multi-draw-indirect buffers: draw commands, per-draw records and the draw count.
// Built once at start-up, bound as the draw-indirect and parameter buffers, never released.
#pragma once

#include <cstdint>

struct GpuBuffer;

struct MdiBuffers {
    static constexpr uint32_t default_buffer_bytes = 209'715'200; // 200 MiB each for commands and records

    GpuBuffer* commands = nullptr; // "MDI buff"
    GpuBuffer* params = nullptr;   // "MDI Param buff": the draw count
    GpuBuffer* uniforms = nullptr; // "MDI uniforms buff"
    uint32_t count = 0;
    // One less than the 16-byte commands that fit in "MDI buff": 13,107,199 at the default size.
    uint32_t capacity = 0;

    explicit MdiBuffers(uint32_t buffer_bytes = default_buffer_bytes);
};
