// Plain values that cross the physics world's interface: vectors, rotations and body ids.
// They hold no physics-library type, so any module (scenes included) may use them.
#pragma once

#include <cstdint>

struct PhysicsVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A rotation quaternion, (1, 0, 0, 0) being no rotation.
struct PhysicsQuat {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Names one body of the physics world for the whole run; ids are never reused.
struct BodyId {
    static constexpr uint32_t invalid_value = 0xFFFFFFFFu;

    uint32_t value = invalid_value;

    bool is_invalid() const { return value == invalid_value; }
    friend bool operator==(BodyId, BodyId) = default;
};
