#include "engine/PhysicsShape.h"
#include "engine/WorkerPool.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct NodeSpec {
    std::string name;
    std::vector<unsigned> meshes;
    aiMatrix4x4 transform;
    std::vector<NodeSpec> children;
};

aiNode* make_node(const NodeSpec& spec)
{
    auto* node = new aiNode(spec.name);
    node->mTransformation = spec.transform;
    node->mNumMeshes = static_cast<unsigned>(spec.meshes.size());
    if (!spec.meshes.empty()) {
        node->mMeshes = new unsigned[spec.meshes.size()];
        std::copy(spec.meshes.begin(), spec.meshes.end(), node->mMeshes);
    }
    std::vector<aiNode*> children;
    for (const NodeSpec& child : spec.children)
        children.push_back(make_node(child));
    if (!children.empty())
        node->addChildren(static_cast<unsigned>(children.size()), children.data());
    return node;
}

aiMatrix4x4 translation_x(float x)
{
    aiMatrix4x4 m;
    return aiMatrix4x4::Translation(aiVector3D(x, 0, 0), m);
}

aiMatrix4x4 uniform_scale(float s)
{
    aiMatrix4x4 m;
    return aiMatrix4x4::Scaling(aiVector3D(s, s, s), m);
}

// A model without a file whose meshes are set by hand; the tree is walked as a load would, with
// hull colliders built ahead by helpers when it is given them.
struct NodeTree {
    Model model;
    std::unique_ptr<aiNode> file_root;
    // Only lends the root: it does not own it.
    aiScene scene;

    ~NodeTree()
    {
        scene.mRootNode = nullptr;
        for (Mesh* mesh : model.meshes)
            delete mesh;
    }

    // Mesh index of a new mesh with these corners (x, y, z each) and triangle indices.
    unsigned add_mesh(const std::vector<float>& xyz, const std::vector<uint32_t>& indices = {})
    {
        aiMesh imported;
        auto* mesh = new Mesh(&imported, model, 0, 0, 0, 0);
        for (size_t i = 0; i < xyz.size(); i += 3)
            mesh->vertices.insert(mesh->vertices.end(), {xyz[i], xyz[i + 1], xyz[i + 2], 0.0f});
        mesh->indices = indices;
        model.meshes.push_back(mesh);
        return static_cast<unsigned>(model.meshes.size() - 1);
    }

    unsigned add_cube(float side)
    {
        const float h = side / 2;
        return add_mesh({-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, h, h, h, -h, h, h},
                        {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                         3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5});
    }

    // Four corners in the plane y = 0, two triangles.
    unsigned add_square()
    {
        return add_mesh({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1}, {0, 2, 1, 0, 3, 2});
    }

    // A thousand vertices at the origin and four more: (1, 0, 0), (0, 1, 0), (0, 0, 1) and (1, 1, 1),
    // whose hull with the origin has a volume of 1/2, so a mass of 500. Five distinct points.
    unsigned add_zeros_and_four_points()
    {
        std::vector<float> xyz(3000, 0.0f);
        xyz.insert(xyz.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
        return add_mesh(xyz);
    }

    // The file scene of `root_spec`.
    const aiScene& make_scene(const NodeSpec& root_spec)
    {
        file_root.reset(make_node(root_spec));
        scene.mRootNode = file_root.get();
        return scene;
    }

    // The meshes added so far, as colliders read them.
    std::vector<ColliderMesh> collider_meshes() const
    {
        std::vector<ColliderMesh> views;
        for (const Mesh* mesh : model.meshes)
            views.push_back({mesh->vertices, mesh->indices});
        return views;
    }

    // Walks the scene made last, taking colliders from `colliders`.
    SceneNode& walk(ColliderHulls& colliders)
    {
        model.nodes.emplace_back(file_root.get(), model);
        model.root = &model.nodes.front();
        model.walk_nodes(file_root.get(), model.root, colliders);
        return *model.root;
    }

    SceneNode& walk(const NodeSpec& root_spec, WorkerPool* helpers = nullptr, uint64_t max_points = 1'000'000,
                    ColliderMakers makers = {})
    {
        ColliderHulls colliders(make_scene(root_spec), collider_meshes(), helpers, max_points, makers);
        return walk(colliders);
    }
};

// The node directly below the root, by name.
SceneNode& child(SceneNode& parent, const std::string& name)
{
    auto it = parent.child_by_name.find(name);
    EXPECT_NE(it, parent.child_by_name.end()) << name;
    return *it->second;
}

// The error lines printed on standard error, each without its "[file:line] " location.
std::vector<std::string> printed_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t location_end = line.find("] ");
        lines.push_back(location_end == std::string::npos ? line : line.substr(location_end + 2));
    }
    return lines;
}

// Makers that note what each build was given (the hull maker on helper threads too) and build as the
// physics library does.
std::mutex built_mutex;
std::vector<size_t> hull_builds; // points of each hull built
std::vector<size_t> mesh_builds; // triangles of each triangle mesh built

ShapeRef counted_hull(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc)
{
    {
        std::lock_guard lock(built_mutex);
        hull_builds.push_back(points.size());
    }
    return try_convex_hull_shape(points, desc);
}

ShapeRef counted_mesh(std::span<const PhysicsTriangle> triangles)
{
    {
        std::lock_guard lock(built_mutex);
        mesh_builds.push_back(triangles.size());
    }
    return make_mesh_shape(triangles);
}


} // namespace

TEST(SceneNode, TransformCoversTheParentsLocalTransformOnly)
{
    NodeTree tree;
    SceneNode& root = tree.walk({"root", {}, {}, {{"A", {}, translation_x(1), {{"B", {}, translation_x(2), {{"C", {}, translation_x(4), {}}}}}}}});

    SceneNode& a = child(root, "A");
    SceneNode& b = child(a, "B");
    SceneNode& c = child(b, "C");
    EXPECT_FLOAT_EQ(a.position.x, 1.0f);
    EXPECT_FLOAT_EQ(b.position.x, 3.0f);
    EXPECT_FLOAT_EQ(c.position.x, 6.0f);
    EXPECT_FLOAT_EQ(c.transform[3].x, 6.0f);
    EXPECT_EQ(c.own_transform, c.transform);
    EXPECT_EQ(c.scale, (vec3{1, 1, 1}));
    EXPECT_EQ(c.rotation, (quat{1, 0, 0, 0}));
}

TEST(SceneNode, ChildrenKeepFileOrderAndTheNameMapTheLaterTwin)
{
    NodeTree tree;
    SceneNode& root = tree.walk({"root", {}, {}, {{"Twin", {}, translation_x(1), {{"Inner", {}, {}, {}}}}, {"Other", {}, {}, {}}, {"Twin", {}, translation_x(2), {}}}});

    ASSERT_EQ(root.children.count, 3u);
    EXPECT_EQ(root.children[0]->name, "Twin");
    EXPECT_EQ(root.children[1]->name, "Other");
    EXPECT_EQ(root.children[2]->name, "Twin");
    EXPECT_EQ(root.child_by_name.size(), 2u);
    EXPECT_EQ(root.child_by_name.at("Twin"), root.children[2]);
    EXPECT_FLOAT_EQ(root.child_by_name.at("Twin")->position.x, 2.0f);

    // Root first, then depth-first walk order.
    std::vector<std::string> order;
    for (const SceneNode& node : tree.model.nodes)
        order.push_back(node.name);
    EXPECT_EQ(order, (std::vector<std::string>{"root", "Twin", "Inner", "Other", "Twin"}));
    EXPECT_EQ(tree.model.nodes[1].children[0], &tree.model.nodes[2]);
}

TEST(SceneNode, NamePrefixesActOnTheParent)
{
    struct Case {
        std::string child_name;
        bool collider_mesh; // the child carries a mesh of its own
        bool dynamic;
        bool unlocked;
        bool shape;
        uint64_t node_children; // SceneNode children of the parent
    };
    const Case cases[] = {
        {"_Col", true, false, false, true, 0},
        {"_ColBody", true, false, false, true, 0},
        {"_Co", true, false, false, false, 1},
        {"_MeshCol", false, false, false, true, 1},
        {"_MeshColWall", false, false, false, true, 1},
        {"_NonconvMeshCol", false, false, false, true, 1},
        {"_NonconvMeshColX", false, false, false, true, 1},
        {"_Dynamic", false, true, false, false, 1},
        {"_DynamicBody", false, true, false, false, 1},
        {"_Dynami", false, false, false, false, 1},
        {"_UnlockRot", false, false, true, false, 1},
        {"_UnlockRotY", false, false, true, false, 1},
        {"_UnlockRo", false, false, false, false, 1},
        {"Ordinary", true, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child_name);
        NodeTree tree;
        const unsigned parent_mesh = tree.add_cube(2.0f);
        const unsigned child_mesh = tree.add_cube(1.0f);
        std::vector<unsigned> child_meshes;
        if (c.collider_mesh)
            child_meshes.push_back(child_mesh);
        SceneNode& root = tree.walk({"root", {}, {}, {{"P", {parent_mesh}, {}, {{c.child_name, child_meshes, {}, {}}}}}});
        SceneNode& parent = child(root, "P");
        EXPECT_EQ(parent.dynamic, c.dynamic);
        for (bool locked : parent.lock_rotation)
            EXPECT_EQ(locked, !c.unlocked);
        EXPECT_EQ(parent.shape != nullptr, c.shape);
        EXPECT_EQ(parent.children.count, c.node_children);
    }
}

TEST(SceneNode, ColliderShapesTakeTheirSourceMeshAndScaleAndTheLastOneWins)
{
    // Hull masses are 1000 x volume: they tell which mesh and which scale made the shape.
    struct Case {
        const char* label;
        aiMatrix4x4 parent_transform;
        std::vector<std::string> colliders;
        aiMatrix4x4 col_transform;
        float mass;
    };
    const Case cases[] = {
        {"mesh col from the parent's cube", {}, {"_MeshCol"}, {}, 8000.0f},
        {"col from its own cube", {}, {"_Col"}, {}, 1000.0f},
        {"col scaled by its own scale", {}, {"_Col"}, uniform_scale(2.0f), 8000.0f},
        {"mesh col scaled by the parent's scale", uniform_scale(0.5f), {"_MeshCol"}, {}, 1000.0f},
        {"col after mesh col wins", {}, {"_MeshCol", "_Col"}, {}, 1000.0f},
        {"mesh col after col wins", {}, {"_Col", "_MeshCol"}, {}, 8000.0f},
    };
    WorkerPool pool(2);
    for (const Case& c : cases) {
        for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
            SCOPED_TRACE(std::string(c.label) + (helpers ? ", hulls built ahead" : ""));
            NodeTree tree;
            const unsigned parent_mesh = tree.add_cube(2.0f);
            const unsigned col_mesh = tree.add_cube(1.0f);
            NodeSpec parent{"P", {parent_mesh}, c.parent_transform, {}};
            for (const std::string& name : c.colliders)
                parent.children.push_back({name, name == "_Col" ? std::vector<unsigned>{col_mesh} : std::vector<unsigned>{},
                                           name == "_Col" ? c.col_transform : aiMatrix4x4(), {}});
            SceneNode& root = tree.walk({"root", {}, {}, {parent}}, helpers);
            const SceneNode& p = child(root, "P");
            ASSERT_NE(p.shape, nullptr);
            EXPECT_NEAR(shape_mass(*p.shape), c.mass, c.mass * 1e-3f);
        }
    }
}

// However many collider children ask for a mesh's shape, it is built once: a hull from the mesh's
// distinct points, shared by every child and scaled for each by its own scale, and a triangle mesh
// shared as it is. Of a node's collider children only the last is built.
TEST(SceneNode, EachMeshShapeIsBuiltOnceFromItsDistinctPointsForTheLastColliderChild)
{
    WorkerPool pool(2);
    for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
        SCOPED_TRACE(helpers ? "hulls built ahead" : "hulls built by the walk");
        NodeTree tree;
        const unsigned points = tree.add_zeros_and_four_points();
        const unsigned cube = tree.add_cube(1.0f);
        const unsigned wall = tree.add_cube(2.0f);
        NodeSpec root{"root", {}, {}, {}};
        root.children.push_back({"A", {points}, {}, {{"_ColCube", {cube}, {}, {}}, {"_MeshCol0", {}, {}, {}},
                                                     {"_MeshCol1", {}, {}, {}}, {"_MeshCol2", {}, {}, {}}}});
        root.children.push_back({"B", {points}, uniform_scale(2.0f), {{"_MeshCol", {}, {}, {}}}});
        root.children.push_back({"C", {}, {}, {{"_ColHalf", {points}, uniform_scale(0.5f), {}}}});
        root.children.push_back({"D", {wall}, {}, {{"_NonconvMeshCol0", {}, {}, {}}, {"_NonconvMeshCol1", {}, {}, {}}}});
        root.children.push_back({"E", {wall}, uniform_scale(3.0f), {{"_NonconvMeshCol", {}, {}, {}}}});
        hull_builds.clear();
        mesh_builds.clear();
        SceneNode& walked = tree.walk(root, helpers, 1'000'000, {&counted_hull, &counted_mesh});

        EXPECT_EQ(hull_builds, std::vector<size_t>{5}) << "one hull, of the five distinct points; the cube never";
        EXPECT_EQ(mesh_builds, std::vector<size_t>{12});
        const struct {
            const char* node;
            float mass;
        } expected[] = {{"A", 500.0f}, {"B", 4000.0f}, {"C", 62.5f}, {"D", 0.0f}, {"E", 0.0f}};
        for (const auto& e : expected) {
            SCOPED_TRACE(e.node);
            const SceneNode& node = child(walked, e.node);
            ASSERT_NE(node.shape, nullptr);
            EXPECT_NEAR(shape_mass(*node.shape), e.mass, e.mass * 1e-3f);
        }
        EXPECT_EQ(child(walked, "D").shape, child(walked, "E").shape) << "the triangle mesh is not scaled";
    }
}

// A hull a helper is building when the walk needs it is waited for, not built a second time on the
// loading thread.
TEST(SceneNode, HullAHelperIsBuildingIsWaitedForNotBuiltAgain)
{
    static std::thread::id loading_thread;
    static std::atomic<bool> helper_started, helper_may_end;
    loading_thread = std::this_thread::get_id();
    helper_started = false;
    helper_may_end = false;
    const MakeHull held_on_helpers = [](std::span<const PhysicsVec3> points, const ConvexHullDesc& desc) {
        if (std::this_thread::get_id() != loading_thread) {
            helper_started = true;
            while (!helper_may_end)
                std::this_thread::yield();
        }
        return counted_hull(points, desc);
    };
    WorkerPool pool(1);
    NodeTree tree;
    const unsigned cube = tree.add_cube(2.0f);
    hull_builds.clear();
    ColliderHulls colliders(tree.make_scene({"root", {}, {}, {{"P", {cube}, {}, {{"_MeshCol", {}, {}, {}}}}}}),
                            tree.collider_meshes(), &pool, 1'000'000, {held_on_helpers, &counted_mesh});
    // The bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!helper_started && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_TRUE(helper_started);
    // Lets the helper end a while after the walk has begun waiting for it.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        helper_may_end = true;
    });
    SceneNode& walked = tree.walk(colliders);
    release.join();
    EXPECT_EQ(hull_builds, std::vector<size_t>{8});
    ASSERT_NE(child(walked, "P").shape, nullptr);
    EXPECT_NEAR(shape_mass(*child(walked, "P").shape), 8000.0f, 8.0f);
}

// A hull of more distinct points, or a triangle mesh of more corners, than the limit is left out with
// one line naming the collider and its node (however many children ask for it), and the node keeps
// the collider before it; the hull maker is never handed more points than the limit.
TEST(SceneNode, ShapesPastThePointLimitAreLeftOutWithALine)
{
    struct Case {
        const char* label;
        std::vector<std::string> colliders; // children of P, whose mesh is the five distinct points
        uint64_t limit;
        float mass; // of P's collider; negative for none
        std::vector<std::string> lines;
    };
    const std::string hull_past_four = "its mesh has more than 4 distinct points, past the limit of 4 (max_collider_points)";
    const std::string mesh_past_five = "its mesh has 6 triangle corners, past the limit of 5 (max_collider_points)";
    const Case cases[] = {
        {"hull at the limit", {"_MeshCol"}, 5, 500.0f, {}},
        {"hull past the limit", {"_MeshCol"}, 4, -1.0f, {"Collider \"_MeshCol\" of \"P\" left out: " + hull_past_four}},
        {"triangle mesh at the limit", {"_NonconvMeshCol"}, 6, 0.0f, {}},
        {"eight triangle meshes past the limit", {"_NonconvMeshCol0", "_NonconvMeshCol1", "_NonconvMeshCol2", "_NonconvMeshCol3",
         "_NonconvMeshCol4", "_NonconvMeshCol5", "_NonconvMeshCol6", "_NonconvMeshCol7"}, 5, -1.0f,
         {"Collider \"_NonconvMeshCol7\" of \"P\" left out: " + mesh_past_five}},
        {"hull past the limit after one within it", {"_ColTetra", "_MeshCol"}, 4, 4000.0f / 3.0f,
         {"Collider \"_MeshCol\" of \"P\" left out: " + hull_past_four}},
    };
    WorkerPool pool(2);
    for (const Case& c : cases) {
        for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
            SCOPED_TRACE(std::string(c.label) + (helpers ? ", hulls built ahead" : ""));
            NodeTree tree;
            // Five distinct points in two triangles (six corners); a tetrahedron of four.
            const unsigned points = tree.add_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 2, 0, 3, 4});
            const unsigned tetra = tree.add_mesh({0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2});
            NodeSpec parent{"P", {points}, {}, {}};
            for (const std::string& name : c.colliders)
                parent.children.push_back({name, name == "_ColTetra" ? std::vector<unsigned>{tetra} : std::vector<unsigned>{}, {}, {}});
            hull_builds.clear();
            mesh_builds.clear();
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            SceneNode& root = tree.walk({"root", {}, {}, {parent}}, helpers, c.limit, {&counted_hull, &counted_mesh});
            EXPECT_EQ(printed_lines(testing::internal::GetCapturedStderr()), c.lines);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            const SceneNode& p = child(root, "P");
            if (c.mass < 0.0f) {
                EXPECT_EQ(p.shape, nullptr);
            } else {
                ASSERT_NE(p.shape, nullptr);
                EXPECT_NEAR(shape_mass(*p.shape), c.mass, c.mass * 1e-3f);
            }
            for (size_t handed : hull_builds)
                EXPECT_LE(handed, c.limit);
        }
    }
}

// The shapes the walk takes hold the limit's points together, in the walk's order: a hull its mesh's
// distinct points, a triangle mesh its corners, each shape once however many nodes take it. One
// that would pass what is left is left out with a line and takes nothing; a later, smaller one may
// still fit. Hulls built ahead on helpers are built only while their meshes' vertices fit in the
// limit together, and give the walk what it gets without them.
TEST(SceneNode, ColliderShapesOfAModelHoldTheLimitsPointsTogether)
{
    // Hulls built on helpers wait for the gate, so that every one built ahead has begun before the
    // walk could build it itself.
    static std::thread::id loading_thread;
    static std::atomic<size_t> ahead_points, ahead_begun;
    static std::atomic<bool> gate;
    loading_thread = std::this_thread::get_id();
    const MakeHull held_on_helpers = [](std::span<const PhysicsVec3> points, const ConvexHullDesc& desc) {
        if (std::this_thread::get_id() != loading_thread) {
            ahead_points += points.size();
            ++ahead_begun;
            while (!gate)
                std::this_thread::yield();
        }
        return try_convex_hull_shape(points, desc);
    };
    const std::string total = "with it the model's colliders would hold more than 12 points, past the limit of 12 "
                              "(max_collider_points)";
    WorkerPool pool(2);
    for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
        SCOPED_TRACE(helpers ? "hulls built ahead" : "hulls built by the walk");
        NodeTree tree;
        const unsigned points = tree.add_zeros_and_four_points(); // five distinct, of 1004 vertices
        const unsigned cube = tree.add_cube(2.0f);                // eight
        const unsigned square = tree.add_square();                // six corners
        const unsigned other_square = tree.add_square();
        NodeSpec root{"root", {}, {}, {}};
        root.children.push_back({"A", {points}, {}, {{"_MeshCol", {}, {}, {}}}});                  // 5
        root.children.push_back({"B", {cube}, {}, {{"_MeshCol", {}, {}, {}}}});                    // 13: out
        root.children.push_back({"C", {points}, uniform_scale(2.0f), {{"_MeshCol", {}, {}, {}}}}); // taken already
        root.children.push_back({"D", {square}, {}, {{"_NonconvMeshCol", {}, {}, {}}}});           // 11
        root.children.push_back({"E", {other_square}, {}, {{"_NonconvMeshCol", {}, {}, {}}}});     // 17: out
        root.children.push_back({"F", {square}, {}, {{"_NonconvMeshCol", {}, {}, {}}}});           // taken already
        ahead_points = 0;
        ahead_begun = 0;
        gate = !helpers;
        ColliderHulls colliders(tree.make_scene(root), tree.collider_meshes(), helpers, 12,
                                {held_on_helpers, &make_mesh_shape});
        if (helpers) {
            // The bound only ends a test that would otherwise hang; the pause lets the second helper
            // begin a second hull, were there one to build ahead.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ahead_begun == 0 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gate = true;
        }
        testing::internal::CaptureStderr();
        SceneNode& walked = tree.walk(colliders);
        EXPECT_EQ(printed_lines(testing::internal::GetCapturedStderr()),
                  (std::vector<std::string>{"Collider \"_MeshCol\" of \"B\" left out: " + total,
                                            "Collider \"_NonconvMeshCol\" of \"E\" left out: " + total}));
        for (const char* name : {"A", "C", "D", "F"})
            EXPECT_NE(child(walked, name).shape, nullptr) << name;
        for (const char* name : {"B", "E"})
            EXPECT_EQ(child(walked, name).shape, nullptr) << name;
        EXPECT_NEAR(shape_mass(*child(walked, "C").shape), 4000.0f, 4.0f);
        // The cube's eight vertices fit the limit ahead; the thousand of the other mesh do not.
        EXPECT_EQ(ahead_points, helpers ? 8u : 0u);
    }
}

// What a hull is built from: each position once, however often the mesh repeats it, and no more than
// one past the limit, so that what is held is bounded by the limit and not by the mesh.
TEST(ColliderHulls, DistinctPointsAreEachPositionOnceUpToOnePastTheLimit)
{
    // x, y, z, 0 for each vertex, as a Mesh holds them.
    const std::vector<float> vertices = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -0.0f, 0, -0.0f, 0, 0, 1, 0, 0,
                                         1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2, 0};
    const ColliderMesh mesh{vertices, {}};
    struct Case {
        uint64_t limit;
        size_t held;
    };
    for (const Case c : {Case{100, 5}, Case{5, 5}, Case{4, 5}, Case{2, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.limit);
        const std::vector<PhysicsVec3> points = distinct_points(mesh, c.limit);
        ASSERT_EQ(points.size(), c.held);
        const PhysicsVec3 first_seen[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};
        for (size_t p = 0; p < points.size(); ++p)
            EXPECT_EQ(std::tie(points[p].x, points[p].y, points[p].z),
                      std::tie(first_seen[p].x, first_seen[p].y, first_seen[p].z));
    }
}

TEST(SceneNode, ColliderSubtreesMakeNoNodes)
{
    NodeTree tree;
    const unsigned cube = tree.add_cube(1.0f);
    SceneNode& root = tree.walk({"root", {}, {}, {{"P", {}, {}, {{"_Col", {cube}, {}, {{"Under", {}, {}, {{"Deeper", {}, {}, {}}}}}}}}}});
    EXPECT_EQ(tree.model.nodes.size(), 2u);
    EXPECT_EQ(child(root, "P").children.count, 0u);
    EXPECT_NE(child(root, "P").shape, nullptr);
}

TEST(SceneNode, ShapesThatCannotBeBuiltPrintTheErrorAndKeepTheEarlierShape)
{
    // The collider's source mesh.
    enum class Source { flat_square, three_points, far_cube };
    struct Case {
        const char* label;
        std::string collider;
        Source source;
        std::string printed;
    };
    const Case cases[] = {
        {"flat hull", "_ColFlat", Source::flat_square, "Mesh Shape Creation Error \n"},
        {"hull of three points", "_ColThree", Source::three_points, "Mesh Shape Creation Error \n"},
        {"hull too large for its mass to be a float", "_ColFar", Source::far_cube, "Mesh Shape Creation Error \n"},
        {"flat triangle mesh is fine", "_NonconvMeshCol", Source::flat_square, ""},
        {"triangle mesh without triangles", "_NonconvMeshCol", Source::three_points, "Mesh Shape Creation Error \n"},
    };
    WorkerPool pool(2);
    for (const Case& c : cases) {
        for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
            SCOPED_TRACE(std::string(c.label) + (helpers ? ", hulls built ahead" : ""));
            NodeTree tree;
            const unsigned cube = tree.add_cube(1.0f);
            const unsigned source = c.source == Source::flat_square    ? tree.add_square()
                                    : c.source == Source::three_points ? tree.add_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0})
                                                                       : tree.add_cube(2e20f);
            const bool col = c.collider.starts_with("_Col");
            // The parent's own mesh is the source for "_NonconvMeshCol"; a "_Col" first gives it a shape.
            NodeSpec parent{"P", {col ? cube : source}, {}, {{"_ColFirst", {cube}, {}, {}}}};
            parent.children.push_back({c.collider, col ? std::vector<unsigned>{source} : std::vector<unsigned>{}, {}, {}});

            testing::internal::CaptureStdout();
            SceneNode& root = tree.walk({"root", {}, {}, {parent}}, helpers);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
            const SceneNode& p = child(root, "P");
            ASSERT_NE(p.shape, nullptr);
            if (!c.printed.empty())
                EXPECT_NEAR(shape_mass(*p.shape), 1000.0f, 1.0f); // still the first collider's cube
            else
                EXPECT_EQ(shape_mass(*p.shape), 0.0f); // the triangle mesh replaced it
        }
    }
}

TEST(SceneNode, ColliderWithoutAMeshIsSkipped)
{
    NodeTree tree;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SceneNode& root = tree.walk({"root", {}, {}, {{"P", {}, {}, {{"_Col", {}, {}, {}}, {"_MeshCol", {}, {}, {}}, {"_NonconvMeshCol", {}, {}, {}}}}}});
    EXPECT_EQ(printed_lines(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"Collider \"_Col\" of \"P\" skipped: \"_Col\" has no mesh",
                                        "Collider \"_MeshCol\" of \"P\" skipped: \"P\" has no mesh",
                                        "Collider \"_NonconvMeshCol\" of \"P\" skipped: \"P\" has no mesh"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(child(root, "P").shape, nullptr);
}

TEST(SceneNode, NodeStorageHoldsMoreThanAThousandNodesInPlace)
{
    NodeTree tree;
    NodeSpec root{"root", {}, {}, {}};
    for (int i = 0; i < 1500; ++i)
        root.children.push_back({"N" + std::to_string(i), {}, {}, {{"Leaf", {}, {}, {}}}});
    SceneNode& walked = tree.walk(root);

    ASSERT_EQ(tree.model.nodes.size(), 3001u);
    EXPECT_EQ(tree.model.root, &tree.model.nodes.front());
    ASSERT_EQ(walked.children.count, 1500u);
    for (uint64_t i = 0; i < walked.children.count; ++i) {
        const SceneNode* node = walked.children[i];
        ASSERT_EQ(node, &tree.model.nodes[1 + 2 * i]);
        ASSERT_EQ(node->name, "N" + std::to_string(i));
        ASSERT_EQ(node->children[0]->name, "Leaf");
    }
}
