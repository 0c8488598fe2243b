// The physics library's side of the physics world and its shapes, for engine .cpp files only: no
// header that scenes include may include this one. Bodies are Bullet rigid bodies whose user index
// holds their BodyId and whose user pointer holds their PhysicsBody record.
#pragma once

#include "engine/KeyIndex.h"
#include "engine/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <unordered_map>
#include <vector>

enum class ShapeKind : uint8_t { Sphere, ConvexHull, Mesh };

// Triangle data shared by a mesh shape and all its scaled copies; never moves once made, since the
// Bullet shapes point into it.
struct PhysicsMeshData {
    std::vector<btVector3> corners;
    btTriangleMesh triangles;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
};

struct PhysicsShape {
    ShapeKind kind = ShapeKind::Sphere;
    std::unique_ptr<btCollisionShape> collision;
    // Scale applied to the unscaled source below.
    btVector3 scale{1, 1, 1};
    float mass = 0.0f;
    // Unscaled sources, kept to make scaled copies.
    float radius = 0.0f;
    float unscaled_mass = 0.0f;
    // A hull's corners: its Bullet shape, and those of all its scaled copies, point into them.
    std::shared_ptr<const std::vector<btVector3>> hull_points;
    float convex_radius = 0.0f;
    std::shared_ptr<PhysicsMeshData> mesh;
};

struct PhysicsBody {
    BodyId id;
    std::unique_ptr<btRigidBody> body;
    ShapeRef shape;
    MotionType motion_type = MotionType::Dynamic;
    ObjectLayer layer = Layers::NON_MOVING;
    float gravity_factor = 1.0f;
    float max_linear_velocity = 0.0f;
    float max_angular_velocity = 0.0f;
    bool added = false;
};

// A manifold with contact points and the body-id pair it belongs to (lower id in the high half).
struct TouchingManifold {
    uint64_t pair = 0;
    const btPersistentManifold* manifold = nullptr;
};

struct PhysicsWorldImpl {
    btDefaultCollisionConfiguration collision_configuration;
    btCollisionDispatcher dispatcher{&collision_configuration};
    btDbvtBroadphase broad_phase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broad_phase, &solver, &collision_configuration};
    // Node-based, so records keep their address for the bodies' user pointers.
    std::unordered_map<uint32_t, PhysicsBody> bodies;
    uint32_t next_body_id = 0;
    // Body-id pairs touching after the last step and after the one before: a pair touching now but
    // not then is a new contact. With the step's list of touching manifolds, kept to reuse its room.
    KeyIndex touching_pairs;
    KeyIndex previous_pairs;
    std::vector<TouchingManifold> touching_manifolds;

    PhysicsWorldImpl();
    ~PhysicsWorldImpl();

    PhysicsBody* find(BodyId id);
    const PhysicsBody* find(BodyId id) const;
};

inline btVector3 to_bt(PhysicsVec3 v)
{
    return {v.x, v.y, v.z};
}

inline PhysicsVec3 from_bt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

inline btQuaternion to_bt(PhysicsQuat q)
{
    return {q.x, q.y, q.z, q.w};
}

inline PhysicsQuat from_bt(const btQuaternion& q)
{
    return {q.w(), q.x(), q.y(), q.z()};
}

// The BodyId a collision object of the world carries.
inline BodyId body_id_of(const btCollisionObject& object)
{
    return BodyId{static_cast<uint32_t>(object.getUserIndex())};
}
