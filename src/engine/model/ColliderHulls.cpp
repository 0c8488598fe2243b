#include "engine/model/ColliderHulls.h"

#include "engine/WorkerPool.h"

#include <assimp/scene.h>

#include <string_view>

ColliderRequest collider_request(const aiNode* node, const aiNode* child)
{
    const std::string_view name = child->mName.C_Str();
    if (name.starts_with("_Col"))
        return {ColliderKind::hull, child};
    if (name.starts_with("_MeshCol"))
        return {ColliderKind::hull, node};
    if (name.starts_with("_NonconvMeshCol"))
        return {ColliderKind::mesh, node};
    return {};
}

vec3 hull_scale(const aiNode& source)
{
    aiVector3D scale, position;
    aiQuaternion rotation;
    source.mTransformation.Decompose(scale, rotation, position);
    return {scale.x, scale.y, scale.z};
}

ShapeRef make_hull_collider(std::span<const PhysicsVec3> points, vec3 scale, MakeHull make_hull)
{
    if (points.size() < 4)
        return nullptr;
    ConvexHullDesc desc;
    desc.density = 1000.0f;
    desc.convex_radius = 0.04f;
    ShapeRef hull = make_hull(points, desc);
    // A hull without volume (all points in one plane) has no mass and cannot be a body's shape.
    if (!hull || shape_mass(*hull) <= 0.0f)
        return nullptr;
    return make_scaled_shape(hull, {scale.x, scale.y, scale.z});
}

ColliderHulls::ColliderHulls(const aiScene& scene, WorkerPool* helpers)
{
    if (!helpers || !scene.mRootNode)
        return;
    list(scene, scene.mRootNode);
    if (hulls->empty())
        return;
    batch = std::make_shared<TaskBatch>(hulls->size(), [hulls = hulls](size_t index) {
        Hull& hull = (*hulls)[index];
        hull.shape = make_hull_collider(hull.points, hull.scale, &try_convex_hull_shape);
    });
    helpers->share(batch, static_cast<int32_t>(hulls->size()));
}

ColliderHulls::~ColliderHulls()
{
    if (batch)
        batch->abandon();
}

// In the walk's order: the children's subtrees first, then this node's collider children.
void ColliderHulls::list(const aiScene& scene, const aiNode* node)
{
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        if (!std::string_view(node->mChildren[c]->mName.C_Str()).starts_with("_Col"))
            list(scene, node->mChildren[c]);
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        const aiNode* child = node->mChildren[c];
        const ColliderRequest request = collider_request(node, child);
        if (request.kind != ColliderKind::hull || request.source->mNumMeshes == 0 ||
            request.source->mMeshes[0] >= scene.mNumMeshes)
            continue;
        const aiMesh& mesh = *scene.mMeshes[request.source->mMeshes[0]];
        std::vector<PhysicsVec3> points(mesh.mNumVertices);
        for (size_t v = 0; v < points.size(); ++v)
            points[v] = {mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z};
        hulls->push_back({child, std::move(points), hull_scale(*request.source), nullptr});
    }
}

ShapeRef ColliderHulls::take(const aiNode* child)
{
    for (size_t index = 0; index < hulls->size(); ++index)
        if ((*hulls)[index].child == child)
            return batch->take(index) ? std::move((*hulls)[index].shape) : nullptr;
    return nullptr;
}
