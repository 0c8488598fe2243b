// The per-frame GPU data: `FrameGlobals` after the texture handle table in "Buff shared", and
// "Buff lights" (live light count, the shadow-map slots of the first 64 pool slots, one
// `PackedLight` per live light). Both are staged in their buffers' CPU copies and uploaded once per
// frame, paused or not, each with one sub-data call that carries everything from word 0.
#pragma once

#include "engine/Math.h"

#include <cstdint>

struct Engine;
struct GpuBuffer;

// Words 1024 to 1155 of "Buff shared"; the shader prelude declares the same record.
struct FrameGlobals {
    mat4 view;
    mat4 projection; // sub-pixel jitter included
    mat4 prev_view;
    mat4 prev_projection;
    mat4 inv_view;
    mat4 inv_projection;
    vec3 camera_position;
    float dt = 0.0f;
    vec3 camera_forward;
    float fov = 0.0f;
    vec2 jitter;
    vec2 prev_jitter;
    float width = 0.0f;
    float height = 0.0f;
    vec2 mouse_ndc; // y up
    vec2 mouse_uv;  // 0 to 1, y down
    float time = 0.0f;
    float camera_near = 0.0f;
    float camera_far = 0.0f;
    float ambient_light = 0.0f;
    int32_t frame = 0;
    int32_t left_down = 0;
    int32_t left_pressed = 0;
    int32_t right_down = 0;
    int32_t right_pressed = 0;
    int32_t middle_pressed = 0;
    // GPU addresses of the loaded model's merged geometry; written only while a model is loaded.
    uint64_t indices_address = 0;
    uint64_t verts_address = 0;
    uint64_t normals_address = 0;
    uint64_t texcoords_address = 0;
};
static_assert(sizeof(FrameGlobals) == 132 * 4);

// Byte offsets in "Buff shared" and word counts in "Buff lights".
inline constexpr uint32_t frame_globals_offset = 4096;
inline constexpr int32_t shadow_table_slots = 64;
inline constexpr uint32_t light_header_words = 4 + shadow_table_slots;
// "Buff lights" is also uniform block 2, up to its record of this many lights: fragment stages that
// loop over lights read it much faster there, and 16 records stay within the 16 KiB block every
// driver takes.
inline constexpr uint32_t uniform_light_records = 16;
// Written into the shadow-map table for a pool slot without a live light.
inline constexpr int32_t no_shadow_map = -1;

// The loaded model's four merged geometry buffers.
struct ModelGeometry {
    const GpuBuffer* indices = nullptr;
    const GpuBuffer* verts = nullptr;
    const GpuBuffer* normals = nullptr;
    const GpuBuffer* texcoords = nullptr;
};

// Bytes uploaded from word 0 of each buffer.
struct FrameUpload {
    int32_t shared_bytes = 0;
    int32_t light_bytes = 0;
};

// Recomputes every live light, writes both CPU copies and uploads them. `geometry` is null while
// no model is loaded; its address words are then neither written nor uploaded.
FrameUpload upload_frame_data(Engine& engine, const ModelGeometry* geometry);
