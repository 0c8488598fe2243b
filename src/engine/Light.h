// Directional and point lights with their shadow maps. Lights live in the engine's light pool
// (`Engine::lights`), made by `WAlloc::create` from a `LightDesc`; each owns a depth texture from the
// texture pool (a cube for point lights) and its "Light FB" framebuffer. The engine recomputes every
// live light's matrices and packs it into "Buff lights" once per frame (`Engine::upload_frame_data`).
#pragma once

#include "engine/Math.h"

#include <array>
#include <cstdint>
#include <cstring>

struct Framebuffer;
struct Texture;

enum LightType : int32_t {
    light_directional = 0,
    light_point = 1,
};

struct LightDesc {
    int32_t width = 0;  // shadow-map texels
    int32_t height = 0;
    int32_t type = light_directional;
    float intensity = 0.0f; // multiplies the colour
    float param = 0.0f;     // handed to the shaders unchanged
    vec3 colour;
    vec3 position;  // point lights
    vec3 target;    // directional lights: the point looked at
    vec3 direction; // directional lights: from the target towards the light
};

// Appends 32-bit words to a buffer's CPU copy; `cursor` counts words from the start of the copy.
// The caller sizes the copy for everything it writes ("Buff lights" holds a full light pool).
struct WordWriter {
    uint8_t* base = nullptr;
    uint32_t cursor = 0;

    template <typename T>
    void write(const T& value)
    {
        static_assert(sizeof(T) % 4 == 0, "the writer appends whole words");
        std::memcpy(base + static_cast<size_t>(cursor) * 4, &value, sizeof(T));
        cursor += sizeof(T) / 4;
    }
};

// One light in "Buff lights": 144 words. The pads and, for other than point lights, the face
// views carry no meaning for the shaders.
struct PackedLight {
    vec3 position;
    int32_t type = 0;
    float near = 0.0f;
    float far = 0.0f;
    float param = 0.0f;
    float pad0 = 0.0f;
    vec3 colour; // colour × intensity
    float pad1 = 0.0f;
    vec3 direction;
    float pad2 = 0.0f;
    mat4 view;
    mat4 projection;
    std::array<mat4, 6> face_views; // point lights: +X, −X, +Y, −Y, +Z, −Z
};
static_assert(sizeof(PackedLight) == 144 * 4);

struct Light {
    static constexpr int32_t pool_capacity = 10000;

    int32_t type = light_directional;
    Framebuffer* shadow = nullptr; // "Light FB"; its depth texture is the shadow map
    int32_t generation = 0;
    float intensity = 0.0f;
    vec3 colour;
    vec3 target;
    vec3 position; // directional lights: recomputed by `update`
    vec3 direction;
    float param = 0.0f;
    float near = 0.2f;
    float far = 45.0f;
    int32_t pool_slot = -1;
    mat4 light_space; // projection × view, directional lights only
    mat4 projection;
    mat4 view; // directional lights only
    std::array<mat4, 6> face_views; // point lights only, in `PackedLight` face order

    // Creates the shadow map through the texture pool and its framebuffer.
    explicit Light(LightDesc desc);

    Texture* shadow_texture() const;
    // Recomputes the matrices of a directional or point light; other types are left alone.
    void update();
    void pack(WordWriter& writer) const;
};
