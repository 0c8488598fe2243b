// The engine's record of one node of an imported scene file: name, children, meshes, decomposed
// transform, and the physics settings (collider, dynamic flag, rotation locks) that specially named
// child nodes give it. Built by Model::walk_nodes and kept in the model's node list until the next
// load; other records hold pointers to nodes, never copies.
#pragma once

#include "engine/Math.h"
#include "engine/PhysicsShape.h"
#include "engine/SmallVector.h"

#include <string>
#include <unordered_map>

struct Mesh;
struct Model;
struct aiNode;

struct SceneNode {
    std::string name;
    SmallVector<SceneNode*, 100> children; // file order, "_Col" children left out
    std::unordered_map<std::string, SceneNode*> child_by_name = make_child_map();
    bool dynamic = false;
    bool lock_rotation[3] = {true, true, true}; // x, y, z
    vec3 position;
    quat rotation;
    vec3 scale;
    ShapeRef shape; // null without a collider child
    SmallVector<Mesh*, 100> meshes;
    mat4 transform = mat4_identity();     // parent's local transform x this node's (set by the walk)
    mat4 own_transform = mat4_identity(); // the file's local transform, then a copy of `transform`

    SceneNode() = default;
    // Name, own transform and meshes of the file node; position, rotation and scale are left for
    // the walk to set.
    SceneNode(const aiNode* node, const Model& model);

private:
    static std::unordered_map<std::string, SceneNode*> make_child_map();
};
