/*
 * Turns the importer's node tree into SceneNode records: each child gets its name, meshes and
 * decomposed transform, and marker children set the physics flags and collider of their parent.
 */
#include "engine/model/SceneNode.h"

#include "engine/Logger.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/Model.h"

#include <assimp/scene.h>

#include <string_view>

namespace {

mat4 to_mat4(const aiMatrix4x4& m)
{
    mat4 out;
    for (unsigned c = 0; c < 4; ++c)
        out[static_cast<int>(c)] = {m[0][c], m[1][c], m[2][c], m[3][c]};
    return out;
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
        // A mesh index the model lacks is logged and left out; it does not stop the load.
        if (index < model.meshes.size())
            meshes.append(model.meshes[index]);
        else
            LOG_ERROR("Node \"{}\" names mesh {}, which the model does not have", name, index);
    }
}

void Model::walk_nodes(const aiNode* node, SceneNode* parent, ColliderHulls& colliders)
{
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        // Collider children get no record; every other child does, marker children included.
        if (std::string_view(child->mName.C_Str()).starts_with("_Col"))
            continue;
        // Pointers to `made` are kept while more nodes are added, so `nodes` must keep its
        // elements in place.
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
        // The recursion runs before the name entry; a later child with the same name replaces an
        // earlier one in child_by_name, while `children` keeps both.
        walk_nodes(child, &made, colliders);
        parent->child_by_name[made.name] = &made;
    }

    // `parent` is the record of `node`, so these flags and the collider land on the node whose
    // children carry the markers.
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const std::string_view child_name = node->mChildren[c]->mName.C_Str();
        if (child_name.starts_with("_UnlockRot"))
            parent->lock_rotation[0] = parent->lock_rotation[1] = parent->lock_rotation[2] = false;
        if (child_name.starts_with("_Dynamic"))
            parent->dynamic = true;
    }
    if (ShapeRef shape = colliders.collider(*node))
        parent->shape = std::move(shape);
}
