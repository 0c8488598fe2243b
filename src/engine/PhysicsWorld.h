// The engine's physics world: one rigid-body world with gravity (0, -9.81, 0), the collision layers,
// the body operations game objects use, and a closest-hit ray cast. The engine holds one for the whole
// run and it lives on the main thread only. Bodies are named by BodyId; the caller owns nothing of
// a body but its id and the shape it passed in (shared).
#pragma once

#include "engine/PhysicsLayers.h"
#include "engine/PhysicsShape.h"
#include "engine/PhysicsTypes.h"

#include <cstdint>
#include <memory>
#include <optional>

enum class MotionType : uint8_t { Static = 0, Kinematic = 1, Dynamic = 2 };

enum class MotionQuality : uint8_t {
    Discrete = 0,
    // Swept motion, so fast bodies do not tunnel through thin ones.
    LinearCast = 1,
};

enum class Activation : uint8_t { Activate, DontActivate };

// Degrees of freedom a body may use; a locked axis leaves its bit out.
namespace AllowedDofs {
inline constexpr uint8_t TranslationX = 1;
inline constexpr uint8_t TranslationY = 2;
inline constexpr uint8_t TranslationZ = 4;
inline constexpr uint8_t RotationX = 8;
inline constexpr uint8_t RotationY = 16;
inline constexpr uint8_t RotationZ = 32;
inline constexpr uint8_t All = 63;
}

// Everything a body is made from.
struct BodySettings {
    PhysicsVec3 position;
    PhysicsQuat rotation;
    PhysicsVec3 linear_velocity;
    PhysicsVec3 angular_velocity;
    ObjectLayer layer = Layers::NON_MOVING;
    MotionType motion_type = MotionType::Dynamic;
    uint8_t allowed_dofs = AllowedDofs::All;
    MotionQuality motion_quality = MotionQuality::Discrete;
    bool allow_sleeping = true;
    float friction = 0.2f;
    float restitution = 0.0f;
    // Fractions of velocity lost per second.
    float linear_damping = 0.05f;
    float angular_damping = 0.05f;
    float max_linear_velocity = 500.0f;
    float max_angular_velocity = 0.25f * 3.14159265f * 60.0f;
    // Multiplies the world's gravity for this body.
    float gravity_factor = 1.0f;
    // Mass of a dynamic body; empty takes the shape's own mass.
    std::optional<float> mass;
    ShapeRef shape;
};

struct RayHit {
    bool hit = false;
    // Length of the direction times the hit fraction; no meaning without a hit.
    float distance = 0.0f;
    // origin + fraction x direction; no meaning without a hit.
    PhysicsVec3 point;
    // World-space surface normal of the hit body at the point.
    PhysicsVec3 normal;
    int32_t body_id = -1;
};

// Decides which bodies a ray may hit; the base lets every body through.
class BodyFilter {
public:
    virtual ~BodyFilter() = default;
    virtual bool should_collide(BodyId) const { return true; }
};

class IgnoreSingleBodyFilter : public BodyFilter {
public:
    explicit IgnoreSingleBodyFilter(BodyId ignored) : ignored(ignored) {}
    bool should_collide(BodyId id) const override { return id != ignored; }

private:
    BodyId ignored;
};

struct BodyBounds {
    PhysicsVec3 min;
    PhysicsVec3 max;
};

// Holds the physics library's objects; defined in engine/PhysicsInternal.h.
struct PhysicsWorldImpl;

class PhysicsWorld {
public:
    static constexpr uint32_t max_bodies = 65536;

    // Calls of `step` so far.
    uint32_t step_count = 0;
    BroadPhaseLayerTable layer_table;
    LayerVsBroadPhaseFilter vs_broad_phase_filter;
    LayerPairFilter pair_filter;

    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Advances the world by the engine's frame time, at most 1/60 s, and turns the contacts that began
    // in it into events: each touching entity's impact, the impact notification and sound of the
    // entities that ask for them, and the entities' collision hooks. Main thread; the game calls it
    // once per frame.
    void step();

    // Closest hit along origin .. origin + direction. Rays hit back faces of meshes, and a ray that
    // starts inside a convex body hits it at distance 0.
    RayHit cast_ray(PhysicsVec3 origin, PhysicsVec3 direction, const BodyFilter& filter = BodyFilter()) const;

    // The body exists but takes part in nothing until added. Invalid id (and a log line) without a
    // shape or when max_bodies exist.
    BodyId create_body(const BodySettings& settings);
    void add_body(BodyId id, Activation activation);
    void remove_body(BodyId id);
    // Removes the body first when it is still added.
    void destroy_body(BodyId id);
    bool is_added(BodyId id) const;
    // Number of bodies created and not destroyed, added or not.
    uint32_t body_count() const;

    // The body operations below do nothing (or read zero) for an id that names no body.
    void set_shape(BodyId id, ShapeRef shape, bool update_mass_properties, Activation activation);
    void set_position(BodyId id, PhysicsVec3 position, Activation activation);
    PhysicsVec3 get_position(BodyId id) const;
    void set_rotation(BodyId id, PhysicsQuat rotation, Activation activation);
    PhysicsQuat get_rotation(BodyId id) const;
    void set_linear_velocity(BodyId id, PhysicsVec3 velocity);
    PhysicsVec3 get_linear_velocity(BodyId id) const;
    // World-space bounding box; empty for an id that names no body.
    std::optional<BodyBounds> get_bounds(BodyId id) const;

    // Rebuilds the broad phase's trees; worth it after many bodies were added at once.
    void optimize_broad_phase();

    // For engine code that works with the physics library directly.
    PhysicsWorldImpl& internal() { return *impl; }

private:
    std::unique_ptr<PhysicsWorldImpl> impl;
};
