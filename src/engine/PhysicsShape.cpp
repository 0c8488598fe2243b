/*
 * Builds the physics shapes behind ShapeRef: each creator checks its input, fills a PhysicsShape
 * with its kind, unscaled sources and mass, and makes the Bullet collision shape over them. Scaled
 * copies share a hull's corner list or a mesh's triangle tree with their source through shared
 * pointers and make only a new collision shape and mass. Mass is density times volume, fixed at
 * creation; triangle meshes keep mass 0.
 */
#include "engine/PhysicsShape.h"

#include "engine/Logger.h"
#include "engine/PhysicsInternal.h"

#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

float sphere_volume(float radius)
{
    return 4.0f / 3.0f * std::numbers::pi_v<float> * radius * radius * radius;
}

// Bullet's hull computer and triangle-mesh tree turn coordinates into integers across the points'
// span: beyond this the span overflows a float and the conversion is undefined.
constexpr float coordinate_reach = 1e30f;

bool within_reach(const PhysicsVec3& p)
{
    return std::abs(p.x) <= coordinate_reach && std::abs(p.y) <= coordinate_reach && std::abs(p.z) <= coordinate_reach;
}

// Sums the tetrahedra from the origin to each face, fanned out from the face's first corner.
float hull_volume(const btConvexHullComputer& hull)
{
    // Accumulated in double: each fan triangle adds a signed term, and a large hull adds many of
    // them.
    double volume = 0.0;
    for (int face = 0; face < hull.faces.size(); ++face) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[face]];
        const btVector3& a = hull.vertices[first->getSourceVertex()];
        // Walks the face's edges after the first and stops at the edge that returns to the first
        // corner, so a face of n corners gives n−2 tetrahedra; a square face gives two.
        for (const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
             edge->getTargetVertex() != first->getSourceVertex(); edge = edge->getNextEdgeOfFace()) {
            const btVector3& b = hull.vertices[edge->getSourceVertex()];
            const btVector3& c = hull.vertices[edge->getTargetVertex()];
            volume += a.dot(b.cross(c)) / 6.0;
        }
    }
    // The sign depends on which way the faces wind, so only the magnitude is kept.
    return static_cast<float>(std::abs(volume));
}

float scale_volume_factor(const btVector3& scale)
{
    // Absolute, so a mirroring scale with a negative axis still gives a positive mass.
    return std::abs(scale.x() * scale.y() * scale.z());
}

// Over the hull's own corners, which every scaled copy shares: a copy costs nothing however many
// points the hull has. The library only reads them.
std::unique_ptr<btCollisionShape> make_hull_collision(const std::vector<btVector3>& points, float convex_radius,
                                                      const btVector3& scale)
{
    auto hull = std::make_unique<btConvexPointCloudShape>(const_cast<btVector3*>(points.data()),
                                                          static_cast<int>(points.size()), btVector3(1, 1, 1), false);
    hull->setMargin(convex_radius);
    hull->setLocalScaling(scale);
    return hull;
}

} // namespace

ShapeRef make_sphere_shape(float radius, float density)
{
    auto shape = std::make_shared<PhysicsShape>();
    shape->kind = ShapeKind::Sphere;
    shape->radius = radius;
    // For example, radius 0.5 at density 1000 gives 4/3·π·0.125·1000 ≈ 523.6 kg.
    shape->unscaled_mass = density * sphere_volume(radius);
    shape->mass = shape->unscaled_mass;
    shape->collision = std::make_unique<btSphereShape>(radius);
    return shape;
}

ShapeRef make_convex_hull_shape(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc)
{
    ShapeRef shape = try_convex_hull_shape(points, desc);
    if (!shape)
        LOG_ERROR("Convex hull of {} points spans no area or has a point beyond {}", points.size(), coordinate_reach);
    return shape;
}

ShapeRef try_convex_hull_shape(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc)
{
    if (!std::ranges::all_of(points, within_reach))
        return nullptr;
    btConvexHullComputer hull;
    // With fewer than three points the computer never runs, leaves no vertices, and the test below
    // returns null.
    if (points.size() >= 3)
        hull.compute(&points[0].x, static_cast<int>(sizeof(PhysicsVec3)), static_cast<int>(points.size()), 0.0f,
                     0.0f);
    if (hull.vertices.size() < 3)
        return nullptr;
    auto shape = std::make_shared<PhysicsShape>();
    shape->kind = ShapeKind::ConvexHull;
    // Only the hull's corners: every further point would slow each support query.
    shape->hull_points =
        std::make_shared<const std::vector<btVector3>>(&hull.vertices[0], &hull.vertices[0] + hull.vertices.size());
    shape->convex_radius = desc.convex_radius;
    shape->unscaled_mass = desc.density * hull_volume(hull);
    shape->mass = shape->unscaled_mass;
    shape->collision = make_hull_collision(*shape->hull_points, shape->convex_radius, shape->scale);
    return shape;
}

ShapeRef make_mesh_shape(std::span<const PhysicsTriangle> triangles)
{
    if (triangles.empty()) {
        LOG_ERROR("Mesh shape without triangles");
        return nullptr;
    }
    // Every corner is checked before any is copied, so a bad triangle leaves nothing half built.
    for (const PhysicsTriangle& triangle : triangles) {
        if (!std::ranges::all_of(triangle.corners, within_reach)) {
            LOG_ERROR("Mesh shape with a corner beyond {}", coordinate_reach);
            return nullptr;
        }
    }
    auto mesh = std::make_shared<PhysicsMeshData>();
    mesh->corners.reserve(triangles.size() * 3);
    for (const PhysicsTriangle& triangle : triangles) {
        btVector3 a = to_bt(triangle.corners[0]);
        btVector3 b = to_bt(triangle.corners[1]);
        btVector3 c = to_bt(triangle.corners[2]);
        mesh->corners.insert(mesh->corners.end(), {a, b, c});
        mesh->triangles.addTriangle(a, b, c, false);
    }
    // The triangle mesh and tree live in the shared PhysicsMeshData, which every shape made from
    // it keeps alive for the Bullet shapes that point into it.
    mesh->bvh = std::make_unique<btBvhTriangleMeshShape>(&mesh->triangles, true);

    auto shape = std::make_shared<PhysicsShape>();
    shape->kind = ShapeKind::Mesh;
    shape->mesh = mesh;
    // The mesh kind leaves unscaled_mass and mass at 0, so shape_mass reports 0.
    shape->collision = std::make_unique<btScaledBvhTriangleMeshShape>(mesh->bvh.get(), shape->scale);
    return shape;
}

ShapeRef make_scaled_shape(const ShapeRef& shape, PhysicsVec3 scale)
{
    auto scaled = std::make_shared<PhysicsShape>();
    scaled->kind = shape->kind;
    // Scales compose: a copy at 3 of a copy at 2 is scaled by 6 from the unscaled source.
    scaled->scale = shape->scale * to_bt(scale);
    scaled->radius = shape->radius;
    scaled->unscaled_mass = shape->unscaled_mass;
    // Taken from the unscaled mass: the 523.6 kg sphere scaled by (2,2,2) weighs 8 × 523.6 ≈ 4189
    // kg.
    scaled->mass = shape->unscaled_mass * scale_volume_factor(scaled->scale);
    scaled->hull_points = shape->hull_points;
    scaled->convex_radius = shape->convex_radius;
    scaled->mesh = shape->mesh;
    switch (scaled->kind) {
    case ShapeKind::Sphere:
        // The x scale, made positive, scales the radius; the 0.5 sphere at (2,2,2) gets radius 1.
        scaled->collision = std::make_unique<btSphereShape>(scaled->radius * std::abs(scaled->scale.x()));
        break;
    case ShapeKind::ConvexHull:
        scaled->collision = make_hull_collision(*scaled->hull_points, scaled->convex_radius, scaled->scale);
        break;
    case ShapeKind::Mesh:
        // A new scaled wrapper over the one shared triangle tree.
        scaled->collision = std::make_unique<btScaledBvhTriangleMeshShape>(scaled->mesh->bvh.get(), scaled->scale);
        break;
    }
    return scaled;
}

float shape_mass(const PhysicsShape& shape)
{
    return shape.mass;
}
