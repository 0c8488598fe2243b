// One contact that began during a physics step, as handed to an entity's collision hook: the entity
// it is for, the entity it touched, the estimated collision response and the contact point. Plain
// data copied by value; the entity pointers name pool entities the event does not own.
#pragma once

#include "engine/Math.h"

#include <cstdint>

struct WEntity;

struct ContactImpulse {
    float contact = 0.0f;
    float friction1 = 0.0f;
    float friction2 = 0.0f;
};

// Velocities of the pair's two bodies and the impulses the solver is expected to apply.
struct CollisionEstimate {
    static constexpr int32_t max_impulses = 64;

    vec3 linear_velocity1;
    vec3 angular_velocity1;
    vec3 linear_velocity2;
    vec3 angular_velocity2;
    vec3 tangent1;
    vec3 tangent2;
    int32_t impulse_count = 0;
    ContactImpulse impulses[max_impulses];
};

struct ContactEvent {
    WEntity* self = nullptr;
    WEntity* other = nullptr;
    CollisionEstimate estimate;
    vec3 point;
};
