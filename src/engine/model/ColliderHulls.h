// Collider shapes of an imported scene, each built once per mesh and kind however many collider
// children ask for it: a convex hull from the mesh's distinct points, or a triangle mesh. The walk
// over the scene's nodes asks for the collider that ends on each node, and only that one is built:
// the node's last collider child, or the one before it when that one gives no shape. All the shapes
// the walk takes are held to one number of points together, counted in the walk's order, each shape
// once: what a hull is built from and what a triangle mesh holds grow with it. The shapes are made
// of the meshes' geometry as the model's `Mesh` records hold it, so the importer's copy of it may go
// first. The hulls the walk will ask for are built by helper threads, as many as fit in that number
// by their meshes' vertices, while the loading thread makes the model's buffers; a hull a helper is
// still building when the walk needs it is waited for. The scene's nodes and the meshes' lists must
// outlive this object, which waits for its helpers when it goes.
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
    // Starts on `helpers` the hulls that end on nodes of the scene, while their meshes' vertices fit
    // in `max_points`; without helpers nothing is built ahead. `meshes` are the scene's meshes by
    // index. The shapes the walk takes hold at most `max_points` points together: distinct points of
    // each hull's mesh, triangle corners of each triangle mesh.
    ColliderHulls(const aiScene& scene, std::vector<ColliderMesh> meshes, WorkerPool* helpers, uint64_t max_points,
                  ColliderMakers makers = {});
    ~ColliderHulls();
    ColliderHulls(const ColliderHulls&) = delete;
    ColliderHulls& operator=(const ColliderHulls&) = delete;

    // The collider of the node made from `node`, or null when it has none. Every collider child that
    // gives none says why: "Mesh Shape Creation Error \n" on standard output for a shape the physics
    // library cannot build, an error line for a child without a source mesh, or one whose shape is
    // past the limit on its own or with the shapes taken before it.
    ShapeRef collider(const aiNode& node);

private:
    enum class Kind : uint8_t { hull, mesh };
    // One mesh's shape of one kind, unscaled; `points` counts what it is built from. `past`: none was
    // built, for more points than were left when it was asked for (a hull's count then stops at one
    // past them). `counted`: its points are among those the walk has taken.
    struct Built {
        ShapeRef shape;
        uint64_t points = 0;
        bool past = false;
        bool done = false;
        bool counted = false;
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
    uint64_t points_taken = 0; // by the shapes the walk has taken
    uint64_t points_ahead = 0; // the vertices of the meshes whose hulls helpers build
    ColliderMakers makers;
    // By mesh index. A helper writes only the hull of its own task's mesh.
    std::vector<Built> hulls;
    std::vector<Built> meshes;
    std::vector<size_t> hull_task;
    std::vector<unsigned> task_mesh; // by task
    std::shared_ptr<TaskBatch> batch;

    std::vector<Candidate> candidates(const aiNode& node) const;
    void list_ahead(const aiNode& node);
    void build_hull(unsigned mesh, uint64_t points_left);
    Built& hull(unsigned mesh);
    Built& triangle_mesh(unsigned mesh);
};
