// Collision shapes for physics bodies: spheres, convex hulls, triangle meshes and scaled copies.
// A shape never changes once made and is shared by reference count, since one shape may back several
// bodies; scaling makes a new shape. Creation returns null (and logs) when the input cannot make a shape.
#pragma once

#include "engine/PhysicsTypes.h"

#include <memory>
#include <span>

// Defined where the physics library is known (engine/PhysicsInternal.h).
struct PhysicsShape;
using ShapeRef = std::shared_ptr<const PhysicsShape>;

struct PhysicsTriangle {
    PhysicsVec3 corners[3];
};

struct ConvexHullDesc {
    // Mass per unit volume, kg/m³.
    float density = 1000.0f;
    // The hull is rounded by this radius, grown outward from the points.
    float convex_radius = 0.05f;
};

ShapeRef make_sphere_shape(float radius, float density = 1000.0f);
// Null when fewer than three points span the hull (nothing, one point or a line), or when a
// coordinate lies beyond 1e30 (the physics library's arithmetic would overflow).
ShapeRef make_convex_hull_shape(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc = {});
// The same without the log, so any thread may make one.
ShapeRef try_convex_hull_shape(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc = {});
// A static triangle mesh, hit from both sides; null without triangles or with a coordinate beyond 1e30.
ShapeRef make_mesh_shape(std::span<const PhysicsTriangle> triangles);
// The shape scaled along its own axes; a sphere takes the x scale for its radius.
ShapeRef make_scaled_shape(const ShapeRef& shape, PhysicsVec3 scale);

// Mass of the shape's volume at its density; 0 for triangle meshes.
float shape_mass(const PhysicsShape& shape);
