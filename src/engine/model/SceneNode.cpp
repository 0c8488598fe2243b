#include "engine/model/SceneNode.h"

#include "engine/Logger.h"
#include "engine/model/ColliderHulls.h"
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

ShapeRef make_hull_collider(const Mesh& mesh, vec3 scale)
{
    std::vector<PhysicsVec3> points(mesh.vertices.size() / 4);
    for (size_t v = 0; v < points.size(); ++v)
        points[v] = {mesh.vertices[4 * v], mesh.vertices[4 * v + 1], mesh.vertices[4 * v + 2]};
    return make_hull_collider(points, scale, &make_convex_hull_shape);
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

void Model::walk_nodes(const aiNode* node, SceneNode* parent, ColliderHulls* hulls)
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
        walk_nodes(child, &made, hulls);
        parent->child_by_name[made.name] = &made;
    }

    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        const std::string_view child_name = child->mName.C_Str();
        if (child_name.starts_with("_UnlockRot"))
            parent->lock_rotation[0] = parent->lock_rotation[1] = parent->lock_rotation[2] = false;
        if (child_name.starts_with("_Dynamic"))
            parent->dynamic = true;

        const auto [kind, source] = collider_request(node, child);
        if (kind == ColliderKind::none)
            continue;
        if (source->mNumMeshes == 0 || source->mMeshes[0] >= meshes.size()) {
            LOG_ERROR("Collider \"{}\" of \"{}\" skipped: \"{}\" has no mesh", child_name, parent->name,
                      source->mName.C_Str());
            continue;
        }
        const Mesh& mesh = *meshes[source->mMeshes[0]];
        ShapeRef shape;
        if (kind == ColliderKind::mesh) {
            shape = make_mesh_collider(mesh);
        } else {
            // Built ahead by a helper where it could be; tried here otherwise, where a failure is told.
            if (hulls)
                shape = hulls->take(child);
            if (!shape)
                shape = make_hull_collider(mesh, hull_scale(*source));
        }
        if (!shape) {
            std::printf("Mesh Shape Creation Error \n");
            continue;
        }
        parent->shape = std::move(shape);
    }
}
