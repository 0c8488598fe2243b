// Convex hull colliders of an imported scene, built by helper threads while the loading thread makes
// the model's textures and buffers, and taken by the walk over the scene's nodes. A hull that could
// not be built there, or that a helper is still building when the walk needs it, is built by the
// walk, which reports why it fails.
#pragma once

#include "engine/Math.h"
#include "engine/PhysicsShape.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TaskBatch;
class WorkerPool;
struct aiNode;
struct aiScene;

enum class ColliderKind : uint8_t { none, hull, mesh };

// The collider a child of `node` asks for by its name, and the node whose first mesh it is made
// from: the child itself for "_Col", `node` for "_MeshCol" and "_NonconvMeshCol".
struct ColliderRequest {
    ColliderKind kind = ColliderKind::none;
    const aiNode* source = nullptr;
};
ColliderRequest collider_request(const aiNode* node, const aiNode* child);

// The scale of a hull collider made from `source`'s mesh: the one its transform holds.
vec3 hull_scale(const aiNode& source);

// A hull collider around `points` (the mesh's own coordinates: no node transform is applied), made
// by `make_hull` and scaled by `scale`. Null with fewer than four points or a hull without volume.
using MakeHull = ShapeRef (*)(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc);
ShapeRef make_hull_collider(std::span<const PhysicsVec3> points, vec3 scale, MakeHull make_hull);

class ColliderHulls {
public:
    // Starts on `helpers` every hull collider the walk from the scene's root asks for; without
    // helpers nothing is built ahead.
    ColliderHulls(const aiScene& scene, WorkerPool* helpers);
    ~ColliderHulls();
    ColliderHulls(const ColliderHulls&) = delete;
    ColliderHulls& operator=(const ColliderHulls&) = delete;

    // The hull built for the collider child `child`; null when none was built for it, it could not
    // be built, or a helper is still building it.
    ShapeRef take(const aiNode* child);

private:
    struct Hull {
        const aiNode* child = nullptr;
        std::vector<PhysicsVec3> points; // copied, so a helper still building needs no scene
        vec3 scale;
        ShapeRef shape;
    };
    // Shared with the tasks: a helper still building when the load moves on keeps them.
    std::shared_ptr<std::vector<Hull>> hulls = std::make_shared<std::vector<Hull>>();
    std::shared_ptr<TaskBatch> batch;

    void list(const aiScene& scene, const aiNode* node);
};
