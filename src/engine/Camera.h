// The engine camera: mouse look (pitch and yaw in half-turns) or orbit towards a target, a
// right-handed view and a perspective projection jittered along a Halton (2, 3) sequence for
// temporal anti-aliasing, last frame's matrices for reprojection, and a moved mark. One instance,
// owned by the engine and ticked once per frame before the scene; scenes write its fields directly.
#pragma once

#include "engine/Math.h"

#include <array>
#include <cstdint>

// Pair i = (2·h2(i) − 1, 2·h3(i) − 1), hn the radical inverse in base n; only .first is used.
extern const std::array<std::array<float, 2>, 16> camera_jitter_table;

// (0, 0, 1) turned by −pitch about x, then by yaw about y; both in half-turns.
vec3 camera_forward(float pitch, float yaw);

struct Camera {
    vec3 prev_position{3.2f, 2.4f, 0.225f};
    vec3 prev_right;
    vec3 position{3.2f, 2.4f, 0.225f};
    vec3 target;
    float pitch = 0.0f;        // half-turns, within ±0.49
    float yaw = -1.5707964f;   // half-turns (the number −π/2, not a quarter turn)
    vec3 forward;
    vec3 right;
    vec3 up;
    vec3 world_up{0.0f, 1.0f, 0.0f};
    mat4 prev_view = mat4_identity();
    mat4 prev_proj = mat4_identity();
    mat4 view = mat4_identity();
    mat4 proj = mat4_identity(); // jitter included
    mat4 inv_view = mat4_identity();
    mat4 inv_proj = mat4_identity();
    uint8_t moved = 0; // position or right vector changed this frame; cleared at the end of the frame
    int32_t orbit = 0; // look from the position towards the target
    float jitter_base = 0.5f; // pixels
    vec2 applied_offset;
    vec2 jitter; // clip units
    vec2 prev_jitter;
    vec2 offset; // extra sub-pixel offset in pixels
    float fov = 0.7f; // half the vertical field of view, radians
    float near = 0.1f;
    float far = 125.0f;
    float jitter_timer = 10000.0f; // seconds since the jitter burst was restarted
    bool locked = false; // the game leaves the camera alone while set

    // jitter_timer += dt, then update.
    void tick();
    // Reads the engine's input capture and mouse delta, render size and frame counter.
    void update();
    void restart_jitter() { jitter_timer = 0.0f; }
    // (clip x / w, clip y / w, view-space z) of a world point.
    vec3 world_to_screen(vec3 point) const;
};
