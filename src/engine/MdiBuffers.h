// The engine's multi-draw-indirect buffers: draw commands, per-draw records and the draw count.
// The engine builds its own once at start-up and keeps them, bound as the draw-indirect and
// parameter buffers; others (smaller ones in tests) release their buffers when they go. Each
// frame the game adds one command and record per mesh into the CPU copies, uploads them once and
// multi-draws them in every pass, then sets `count` back to 0.
#pragma once

#include <cstdint>
#include <vector>

struct GpuBuffer;
struct Mesh;
struct Texture;
struct WEntity;

struct MdiBuffers {
    static constexpr uint32_t default_buffer_bytes = 209'715'200; // 200 MiB each for commands and records

    GpuBuffer* commands = nullptr; // "MDI buff"
    GpuBuffer* params = nullptr;   // "MDI Param buff": the draw count
    GpuBuffer* uniforms = nullptr; // "MDI uniforms buff"
    uint32_t count = 0;
    // One less than the 16-byte commands that fit in "MDI buff": 13,107,199 at the default size.
    uint32_t capacity = 0;
    // The albedo textures the records written since `count` was last 0 refer to, each once, for the
    // drawing program's slot-texture array (`ShaderProgram::use_slot_textures`).
    std::vector<const Texture*> albedo_textures;

    explicit MdiBuffers(uint32_t buffer_bytes = default_buffer_bytes);
    ~MdiBuffers();
    MdiBuffers(const MdiBuffers&) = delete;
    MdiBuffers& operator=(const MdiBuffers&) = delete;

    // Draws that fit: the records run out long before the commands do.
    uint32_t draw_limit() const;
    // Writes command and record number `count` for one mesh of the entity into the CPU copies and
    // counts it. False, with one error log per run, when no record fits any more; false when the
    // buffers could not be had.
    bool add_draw(const WEntity& entity, const Mesh& mesh);
    // The draw count, then `count` commands and records, each from offset 0. The first upload
    // makes the storage of the two large buffers; nothing may read them before it.
    void upload() const;
    // Draws every uploaded command as triangles, the GPU reading the draw count from "MDI Param buff";
    // nothing before the first upload. The program must be in use.
    void multi_draw() const;
};
