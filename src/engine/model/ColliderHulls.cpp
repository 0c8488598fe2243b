#include "engine/model/ColliderHulls.h"

#include "engine/Logger.h"
#include "engine/WorkerPool.h"

#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

bool is_collider_child(std::string_view name)
{
    return name.starts_with("_Col") || name.starts_with("_MeshCol") || name.starts_with("_NonconvMeshCol");
}

// The scale a hull collider made from `source`'s mesh takes: the one its own transform holds.
PhysicsVec3 hull_scale(const aiNode& source)
{
    aiVector3D scale, position;
    aiQuaternion rotation;
    source.mTransformation.Decompose(scale, rotation, position);
    return {scale.x, scale.y, scale.z};
}

struct PointBits {
    uint32_t x, y, z;
    bool operator==(const PointBits&) const = default;
};

struct PointBitsHash {
    size_t operator()(const PointBits& p) const
    {
        uint64_t h = (uint64_t{p.x} << 32 | p.y) * 0x9E3779B97F4A7C15u;
        h ^= (h >> 29) + uint64_t{p.z} * 0xBF58476D1CE4E5B9u;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// Null with fewer than four points, or for a hull without volume (all points in one plane) or too
// large for its mass to be a float: it cannot be a body's shape.
ShapeRef make_hull_collider(std::span<const PhysicsVec3> points, MakeHull make_hull)
{
    if (points.size() < 4)
        return nullptr;
    ConvexHullDesc desc;
    desc.density = 1000.0f;
    desc.convex_radius = 0.04f;
    ShapeRef hull = make_hull(points, desc);
    if (!hull || !(shape_mass(*hull) > 0.0f && std::isfinite(shape_mass(*hull))))
        return nullptr;
    return hull;
}

} // namespace

std::vector<PhysicsVec3> distinct_points(const ColliderMesh& mesh, uint64_t max_points)
{
    std::vector<PhysicsVec3> points;
    std::unordered_set<PointBits, PointBitsHash> seen;
    for (size_t v = 0; v + 4 <= mesh.vertices.size() && points.size() <= max_points; v += 4) {
        // Adding zero makes -0 and +0 one coordinate.
        const PhysicsVec3 p{mesh.vertices[v] + 0.0f, mesh.vertices[v + 1] + 0.0f, mesh.vertices[v + 2] + 0.0f};
        const PointBits bits{std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y), std::bit_cast<uint32_t>(p.z)};
        if (seen.insert(bits).second)
            points.push_back(p);
    }
    return points;
}

ColliderHulls::ColliderHulls(const aiScene& scene, std::vector<ColliderMesh> meshes_by_index, WorkerPool* helpers,
                             uint64_t max_points, ColliderMakers makers)
    : scene(scene), geometry(std::move(meshes_by_index)), max_points(max_points), makers(makers),
      hulls(geometry.size()), meshes(geometry.size()), hull_task(geometry.size(), no_task)
{
    if (!helpers || !scene.mRootNode)
        return;
    list_ahead(*scene.mRootNode);
    if (task_mesh.empty())
        return;
    batch = std::make_shared<TaskBatch>(task_mesh.size(),
                                        [this](size_t task) { build_hull(task_mesh[task], this->max_points); });
    helpers->share(batch, static_cast<int32_t>(task_mesh.size()));
}

ColliderHulls::~ColliderHulls()
{
    if (!batch)
        return;
    // A helper still building reads the scene's mesh and writes into `hulls`.
    batch->abandon();
    for (size_t task = 0; task < task_mesh.size(); ++task)
        batch->finish(task);
}

std::vector<ColliderHulls::Candidate> ColliderHulls::candidates(const aiNode& node) const
{
    std::vector<Candidate> found;
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
        const aiNode* child = node.mChildren[c];
        const std::string_view name = child->mName.C_Str();
        if (!is_collider_child(name))
            continue;
        Candidate candidate;
        candidate.child = child;
        candidate.kind = name.starts_with("_NonconvMeshCol") ? Kind::mesh : Kind::hull;
        // "_Col" is made from its own mesh, the others from their parent's.
        candidate.source = name.starts_with("_Col") ? child : &node;
        const bool has_mesh = candidate.source->mNumMeshes > 0 && candidate.source->mMeshes[0] < geometry.size();
        candidate.mesh = has_mesh ? candidate.source->mMeshes[0] : no_mesh;
        found.push_back(candidate);
    }
    return found;
}

// In the walk's order, so that helpers begin with what the walk needs first: the children's
// subtrees ("_Col" ones make no nodes), then the collider that ends on this node.
void ColliderHulls::list_ahead(const aiNode& node)
{
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        if (!std::string_view(node.mChildren[c]->mName.C_Str()).starts_with("_Col"))
            list_ahead(*node.mChildren[c]);
    const std::vector<Candidate> found = candidates(node);
    const auto last = std::find_if(found.rbegin(), found.rend(), [](const Candidate& c) { return c.mesh != no_mesh; });
    if (last == found.rend() || last->kind != Kind::hull || hull_task[last->mesh] != no_task)
        return;
    // What a hull takes while it is built grows with its points, of which there are no more than
    // the mesh's vertices: the hulls built ahead take no more than the limit together.
    const uint64_t vertices = geometry[last->mesh].vertices.size() / 4;
    if (vertices > max_points - points_ahead)
        return;
    points_ahead += vertices;
    hull_task[last->mesh] = task_mesh.size();
    task_mesh.push_back(last->mesh);
}

void ColliderHulls::build_hull(unsigned mesh, uint64_t points_left)
{
    Built& built = hulls[mesh];
    const std::vector<PhysicsVec3> points = distinct_points(geometry[mesh], points_left);
    built.points = points.size();
    built.past = built.points > points_left;
    if (!built.past)
        built.shape = make_hull_collider(points, makers.hull);
    built.done = true;
}

ColliderHulls::Built& ColliderHulls::hull(unsigned mesh)
{
    if (hull_task[mesh] != no_task)
        batch->finish(hull_task[mesh]);
    if (!hulls[mesh].done)
        build_hull(mesh, max_points - points_taken);
    return hulls[mesh];
}

// One triangle per three consecutive face indices, as the mesh's index list holds them.
ColliderHulls::Built& ColliderHulls::triangle_mesh(unsigned mesh)
{
    Built& built = meshes[mesh];
    if (built.done)
        return built;
    built.done = true;
    const ColliderMesh& source = geometry[mesh];
    built.points = source.indices.size() / 3 * 3;
    built.past = built.points > max_points - points_taken;
    if (built.past)
        return built;
    const size_t vertex_count = source.vertices.size() / 4;
    std::vector<PhysicsTriangle> triangles(source.indices.size() / 3);
    for (size_t corner = 0; corner < built.points; ++corner) {
        const size_t v = source.indices[corner];
        if (v >= vertex_count)
            return built;
        triangles[corner / 3].corners[corner % 3] = {source.vertices[4 * v], source.vertices[4 * v + 1],
                                                     source.vertices[4 * v + 2]};
    }
    built.shape = makers.mesh(triangles);
    return built;
}

ShapeRef ColliderHulls::collider(const aiNode& node)
{
    const std::vector<Candidate> found = candidates(node);
    for (const Candidate& c : found)
        if (c.mesh == no_mesh)
            LOG_ERROR("Collider \"{}\" of \"{}\" skipped: \"{}\" has no mesh", c.child->mName.C_Str(),
                      node.mName.C_Str(), c.source->mName.C_Str());
    // The last collider child wins; an earlier one is built only when every later one fails. A shape
    // that failed once fails again: another child asking for it is passed over without a second line.
    std::vector<std::pair<Kind, unsigned>> failed;
    for (auto c = found.rbegin(); c != found.rend(); ++c) {
        if (c->mesh == no_mesh || std::ranges::find(failed, std::pair{c->kind, c->mesh}) != failed.end())
            continue;
        Built& built = c->kind == Kind::hull ? hull(c->mesh) : triangle_mesh(c->mesh);
        // A hull built ahead counted its points against the whole limit, not what the walk has left.
        if (built.shape && !built.counted && built.points > max_points - points_taken) {
            built.shape = nullptr;
            built.past = true;
        }
        if (built.shape) {
            if (!built.counted) {
                points_taken += built.points;
                built.counted = true;
            }
            return c->kind == Kind::hull ? make_scaled_shape(built.shape, hull_scale(*c->source)) : built.shape;
        }
        failed.emplace_back(c->kind, c->mesh);
        if (!built.past)
            std::printf("Mesh Shape Creation Error \n");
        else if (built.points <= max_points)
            LOG_ERROR("Collider \"{}\" of \"{}\" left out: with it the model's colliders would hold more than {} "
                      "points, past the limit of {} (max_collider_points)",
                      c->child->mName.C_Str(), node.mName.C_Str(), max_points, max_points);
        else if (c->kind == Kind::hull)
            LOG_ERROR("Collider \"{}\" of \"{}\" left out: its mesh has more than {} distinct points, past the "
                      "limit of {} (max_collider_points)",
                      c->child->mName.C_Str(), node.mName.C_Str(), max_points, max_points);
        else
            LOG_ERROR("Collider \"{}\" of \"{}\" left out: its mesh has {} triangle corners, past the limit of {} "
                      "(max_collider_points)",
                      c->child->mName.C_Str(), node.mName.C_Str(), built.points, max_points);
    }
    return nullptr;
}
