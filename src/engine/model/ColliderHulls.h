// Collider shapes of an imported scene, each built once per mesh and kind however many collider
// children ask for it: a convex hull from the mesh's distinct points, or a triangle mesh. The walk
// over the scene's nodes asks for the collider that ends on each node, and only that one is built:
// the node's last collider child, or the one before it when that one gives no shape. The shapes are
// made of the meshes' geometry as the model's `Mesh` records hold it, so the importer's copy of it
// may go first. The hulls the walk will ask for are built by helper threads while the loading
// thread makes the model's buffers; a hull a helper is still building when the walk needs it is
// waited for. The scene's nodes and the meshes' lists must outlive this object, which waits for its
// helpers when it goes.
#pragma once

#include "engine/PhysicsShape.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TaskBatch;
class WorkerPool;
struct aiNode;
struct aiScene;

// A mesh as colliders read it, in the lists of its `Mesh`: x, y, z, 0 for each vertex, and the
// indices of its faces one after another.
struct ColliderMesh {
    std::span<const float> vertices;
    std::span<const uint32_t> indices;
};

// The mesh's positions without repeats (-0 and +0 are one coordinate), in first-seen order; at most
// `max_points` + 1 of them, so what is held stays bounded by the limit however many vertices the
// mesh has.
std::vector<PhysicsVec3> distinct_points(const ColliderMesh& mesh, uint64_t max_points);

// How collider shapes are made: the physics library's builders, or a test's that counts the builds.
// The hull maker runs on helper threads.
using MakeHull = ShapeRef (*)(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc);
using MakeMesh = ShapeRef (*)(std::span<const PhysicsTriangle> triangles);
struct ColliderMakers {
    MakeHull hull = &try_convex_hull_shape;
    MakeMesh mesh = &make_mesh_shape;
};

class ColliderHulls {
public:
    // Starts on `helpers` every hull that ends on a node of the scene; without helpers nothing is
    // built ahead. `meshes` are the scene's meshes by index. A hull is built from at most
    // `max_points` distinct points, a triangle mesh from at most that many triangle corners.
    ColliderHulls(const aiScene& scene, std::vector<ColliderMesh> meshes, WorkerPool* helpers, uint64_t max_points,
                  ColliderMakers makers = {});
    ~ColliderHulls();
    ColliderHulls(const ColliderHulls&) = delete;
    ColliderHulls& operator=(const ColliderHulls&) = delete;

    // The collider of the node made from `node`, or null when it has none. Every collider child that
    // gives none says why: "Mesh Shape Creation Error \n" on standard output for a shape the physics
    // library cannot build, an error line for a child without a source mesh or one whose mesh is
    // past the limit.
    ShapeRef collider(const aiNode& node);

private:
    enum class Kind : uint8_t { hull, mesh };
    // One mesh's shape of one kind, unscaled; `points` counts what it is built from (past the limit
    // when above it).
    struct Built {
        ShapeRef shape;
        uint64_t points = 0;
        bool done = false;
    };
    // A collider child, the node whose first mesh it asks for, and that mesh (`no_mesh` without one).
    struct Candidate {
        Kind kind = Kind::hull;
        const aiNode* child = nullptr;
        const aiNode* source = nullptr;
        unsigned mesh = 0;
    };
    static constexpr unsigned no_mesh = UINT32_MAX;
    static constexpr size_t no_task = SIZE_MAX;

    const aiScene& scene;
    std::vector<ColliderMesh> geometry; // by mesh index
    uint64_t max_points;
    ColliderMakers makers;
    // By mesh index. A helper writes only the hull of its own task's mesh.
    std::vector<Built> hulls;
    std::vector<Built> meshes;
    std::vector<size_t> hull_task;
    std::vector<unsigned> task_mesh; // by task
    std::shared_ptr<TaskBatch> batch;

    std::vector<Candidate> candidates(const aiNode& node) const;
    void list_ahead(const aiNode& node);
    void build_hull(unsigned mesh);
    const Built& hull(unsigned mesh);
    const Built& triangle_mesh(unsigned mesh);
};
