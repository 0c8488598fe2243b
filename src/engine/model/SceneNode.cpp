#include "engine/model/SceneNode.h"

#include "engine/Logger.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"

#include <assimp/scene.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

mat4 to_mat4(const aiMatrix4x4& m)
{
    mat4 out;
    for (unsigned c = 0; c < 4; ++c)
        out[static_cast<int>(c)] = {m[0][c], m[1][c], m[2][c], m[3][c]};
    return out;
}

vec3 decomposed_scale(const aiMatrix4x4& m)
{
    aiVector3D scale, position;
    aiQuaternion rotation;
    m.Decompose(scale, rotation, position);
    return {scale.x, scale.y, scale.z};
}

enum class ColliderKind : uint8_t { none, hull, mesh };

// Collider points are the mesh's own coordinates: the node transform is not applied to them.
ShapeRef make_hull_collider(const Mesh& mesh, vec3 scale)
{
    const size_t count = mesh.vertices.size() / 4;
    if (count < 4)
        return nullptr;
    std::vector<PhysicsVec3> points(count);
    for (size_t v = 0; v < count; ++v)
        points[v] = {mesh.vertices[4 * v], mesh.vertices[4 * v + 1], mesh.vertices[4 * v + 2]};
    ConvexHullDesc desc;
    desc.density = 1000.0f;
    desc.convex_radius = 0.04f;
    ShapeRef hull = make_convex_hull_shape(points, desc);
    // A hull without volume (all points in one plane) has no mass and cannot be a body's shape.
    if (!hull || shape_mass(*hull) <= 0.0f)
        return nullptr;
    return make_scaled_shape(hull, {scale.x, scale.y, scale.z});
}

ShapeRef make_mesh_collider(const Mesh& mesh)
{
    const size_t vertex_count = mesh.vertices.size() / 4;
    std::vector<PhysicsTriangle> triangles(mesh.indices.size() / 3);
    for (size_t t = 0; t < triangles.size(); ++t) {
        for (size_t corner = 0; corner < 3; ++corner) {
            const uint32_t v = mesh.indices[3 * t + corner];
            if (v >= vertex_count)
                return nullptr;
            triangles[t].corners[corner] = {mesh.vertices[4 * v], mesh.vertices[4 * v + 1], mesh.vertices[4 * v + 2]};
        }
    }
    return make_mesh_shape(triangles);
}

} // namespace

std::unordered_map<std::string, SceneNode*> SceneNode::make_child_map()
{
    std::unordered_map<std::string, SceneNode*> map(8);
    map.max_load_factor(1.0f);
    return map;
}

SceneNode::SceneNode(const aiNode* node, const Model& model)
    : name(node->mName.C_Str()), own_transform(to_mat4(node->mTransformation))
{
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const unsigned index = node->mMeshes[i];
        if (index < model.meshes.size())
            meshes.append(model.meshes[index]);
        else
            LOG_ERROR("Node \"{}\" names mesh {}, which the model does not have", name, index);
    }
}

void Model::walk_nodes(const aiNode* node, SceneNode* parent)
{
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        if (std::string_view(child->mName.C_Str()).starts_with("_Col"))
            continue;
        SceneNode& made = nodes.emplace_back(child, *this);
        // The parent's local transform, not an accumulated one: grandparents do not count.
        const aiMatrix4x4 transform = node->mTransformation * child->mTransformation;
        aiVector3D scale, position;
        aiQuaternion rotation;
        transform.Decompose(scale, rotation, position);
        made.transform = to_mat4(transform);
        made.scale = {scale.x, scale.y, scale.z};
        made.rotation = {rotation.w, rotation.x, rotation.y, rotation.z};
        made.position = {position.x, position.y, position.z};
        made.own_transform = made.transform;
        parent->children.append(&made);
        walk_nodes(child, &made);
        parent->child_by_name[made.name] = &made;
    }

    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        const std::string_view child_name = child->mName.C_Str();
        if (child_name.starts_with("_UnlockRot"))
            parent->lock_rotation[0] = parent->lock_rotation[1] = parent->lock_rotation[2] = false;
        if (child_name.starts_with("_Dynamic"))
            parent->dynamic = true;

        ColliderKind kind = ColliderKind::none;
        const aiNode* source = nullptr; // the node whose first mesh the collider is made from
        if (child_name.starts_with("_Col")) {
            kind = ColliderKind::hull;
            source = child;
        } else if (child_name.starts_with("_MeshCol")) {
            kind = ColliderKind::hull;
            source = node;
        } else if (child_name.starts_with("_NonconvMeshCol")) {
            kind = ColliderKind::mesh;
            source = node;
        }
        if (kind == ColliderKind::none)
            continue;
        if (source->mNumMeshes == 0 || source->mMeshes[0] >= meshes.size()) {
            LOG_ERROR("Collider \"{}\" of \"{}\" skipped: \"{}\" has no mesh", child_name, parent->name,
                      source->mName.C_Str());
            continue;
        }
        const Mesh& mesh = *meshes[source->mMeshes[0]];
        ShapeRef shape = kind == ColliderKind::mesh ? make_mesh_collider(mesh)
                                                    : make_hull_collider(mesh, decomposed_scale(source->mTransformation));
        if (!shape) {
            std::printf("Mesh Shape Creation Error \n");
            continue;
        }
        parent->shape = std::move(shape);
    }
}
