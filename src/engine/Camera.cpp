/*
 * Turns the camera's fields into this frame's orientation, matrices and jitter. tick advances the
 * jitter burst timer by the engine's dt and then runs update. update reads g_engine's input,
 * render size and frame counter, so both need the engine to exist. update keeps the previous view,
 * projection and jitter before overwriting them, and raises moved when the position or right
 * vector changed.
 */
#include "engine/Camera.h"

#include "engine/Engine.h"
#include "engine/Input.h"

#include <algorithm>
#include <numbers>

// Base-3 values rounded to six decimals.
const std::array<std::array<float, 2>, 16> camera_jitter_table = {{
    {-1.0f, -1.0f},
    {0.0f, -0.333333f},
    {-0.5f, 0.333333f},
    {0.5f, -0.777778f},
    {-0.75f, -0.111111f},
    {0.25f, 0.555556f},
    {-0.25f, -0.555556f},
    {0.75f, 0.111111f},
    {-0.875f, 0.777778f},
    {0.125f, -0.925926f},
    {-0.375f, -0.259259f},
    {0.625f, 0.407407f},
    {-0.625f, -0.703704f},
    {0.375f, -0.037037f},
    {-0.125f, 0.62963f},
    {0.875f, -0.481481f},
}};

vec3 camera_forward(float pitch, float yaw)
{
    // Half-turns to radians: pitch 0 and yaw 0 give (0, 0, 1), and yaw 0.5 gives (−1, 0, 0) up to
    // rounding.
    float p = std::numbers::pi_v<float> * pitch;
    float y = std::numbers::pi_v<float> * yaw;
    return {-std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y)};
}

namespace {

float smoothstep01(float x)
{
    // This is 3x² − 2x³, mapping 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends.
    return (3.0f - 2.0f * x) * x * x;
}

// Half a pixel normally; right after a restart it rises to 50.5 pixels within 0.02 s, holds until
// 0.2 s and falls back by 0.5 s.
float jitter_amplitude(float timer, float base)
{
    // At a timer of 0.35 s, fall is 0.5 and rise is 1, giving 0.5 × 50 + 0.5 = 25.5 pixels with
    // the default base.
    float fall = std::clamp((timer - 0.2f) / 0.3f, 0.0f, 1.0f);
    float rise = std::clamp(timer / 0.02f, 0.0f, 1.0f);
    return (1.0f - smoothstep01(fall)) * smoothstep01(rise) * 50.0f + base;
}

} // namespace

void Camera::tick()
{
    jitter_timer += static_cast<float>(g_engine->dt);
    update();
}

void Camera::update()
{
    prev_jitter = jitter;
    const Input& input = *g_engine->input;
    if (input.captured) {
        pitch += input.mouse_delta.y;
        yaw += input.mouse_delta.x;
        // The limit stays short of ±0.5, where forward would be parallel to world_up and the cross
        // product for right would be zero.
        pitch = std::clamp(pitch, -0.49f, 0.49f);
    }

    forward = orbit ? vec3_normalize(target - position) : camera_forward(pitch, yaw);
    right = vec3_normalize(cross(forward, world_up));
    up = vec3_normalize(cross(forward, right));

    prev_view = view;
    prev_proj = proj;
    view = look_at(position, position + forward, {0.0f, 1.0f, 0.0f});

    float width = static_cast<float>(g_engine->width);
    float height = static_cast<float>(g_engine->height);
    proj = perspective(fov, width / height, near, far);

    float amplitude = jitter_amplitude(jitter_timer, jitter_base);
    uint32_t n = static_cast<uint32_t>(g_engine->frame);
    // An amplitude of 0.5 pixels with a table entry of −0.5 at width 1000 gives −0.00025; the y
    // axis reads the same first column one row on.
    jitter.x = amplitude * camera_jitter_table[n % 16][0] / width;
    jitter.y = amplitude * camera_jitter_table[(n + 1) % 16][0] / height;
    applied_offset = offset;
    proj[2].x = jitter.x + offset.x / width;
    proj[2].y = jitter.y + offset.y / height;

    inv_proj = mat4_inverse(proj);
    inv_view = mat4_inverse(view);

    // Written as != so that a NaN counts as a change.
    bool position_changed = position.x != prev_position.x || position.y != prev_position.y ||
                            position.z != prev_position.z;
    bool right_changed = right.x != prev_right.x || right.y != prev_right.y || right.z != prev_right.z;
    // Only ever raised here; Engine::end_frame clears it after the scene has run.
    if (position_changed || right_changed)
        moved = 1;
    prev_position = position;
    prev_right = right;
}

vec3 Camera::world_to_screen(vec3 point) const
{
    vec4 v = view * vec4_from(point, 1.0f);
    vec4 c = proj * v;
    return {c.x / c.w, c.y / c.w, v.z};
}
