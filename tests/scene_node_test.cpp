#include "engine/WorkerPool.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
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
    std::vector<std::unique_ptr<aiMesh>> imported_meshes; // the meshes as the importer would hold them

    ~NodeTree()
    {
        for (Mesh* mesh : model.meshes)
            delete mesh;
    }

    // Mesh index of a new mesh with these corners (x, y, z each) and triangle indices.
    unsigned add_mesh(std::initializer_list<float> corners, std::initializer_list<uint32_t> indices = {})
    {
        aiMesh imported;
        auto* mesh = new Mesh(&imported, model, 0, 0, 0, 0);
        std::vector<float> xyz(corners);
        for (size_t i = 0; i < xyz.size(); i += 3)
            mesh->vertices.insert(mesh->vertices.end(), {xyz[i], xyz[i + 1], xyz[i + 2], 0.0f});
        mesh->indices = indices;
        model.meshes.push_back(mesh);
        auto& copy = imported_meshes.emplace_back(std::make_unique<aiMesh>());
        copy->mNumVertices = static_cast<unsigned>(xyz.size() / 3);
        copy->mVertices = new aiVector3D[copy->mNumVertices];
        for (unsigned v = 0; v < copy->mNumVertices; ++v)
            copy->mVertices[v] = {xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]};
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

    SceneNode& walk(const NodeSpec& root_spec, WorkerPool* helpers = nullptr)
    {
        file_root.reset(make_node(root_spec));
        model.nodes.emplace_back(file_root.get(), model);
        model.root = &model.nodes.front();
        // A scene that only lends its root and meshes: it owns neither.
        std::vector<aiMesh*> meshes;
        for (const auto& mesh : imported_meshes)
            meshes.push_back(mesh.get());
        aiScene scene;
        scene.mRootNode = file_root.get();
        scene.mNumMeshes = static_cast<unsigned>(meshes.size());
        scene.mMeshes = meshes.data();
        {
            ColliderHulls hulls(scene, helpers);
            model.walk_nodes(file_root.get(), model.root, &hulls);
        }
        scene.mRootNode = nullptr;
        scene.mNumMeshes = 0;
        scene.mMeshes = nullptr;
        return *model.root;
    }
};

// The node directly below the root, by name.
SceneNode& child(SceneNode& parent, const std::string& name)
{
    auto it = parent.child_by_name.find(name);
    EXPECT_NE(it, parent.child_by_name.end()) << name;
    return *it->second;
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
    struct Case {
        const char* label;
        std::string collider;
        bool flat_source; // the collider's source mesh is the flat square, else a three-point triangle
        std::string printed;
    };
    const Case cases[] = {
        {"flat hull", "_ColFlat", true, "Mesh Shape Creation Error \n"},
        {"hull of three points", "_ColThree", false, "Mesh Shape Creation Error \n"},
        {"flat triangle mesh is fine", "_NonconvMeshCol", true, ""},
        {"triangle mesh without triangles", "_NonconvMeshCol", false, "Mesh Shape Creation Error \n"},
    };
    WorkerPool pool(2);
    for (const Case& c : cases) {
        for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
            SCOPED_TRACE(std::string(c.label) + (helpers ? ", hulls built ahead" : ""));
            NodeTree tree;
            const unsigned cube = tree.add_cube(1.0f);
            const unsigned source = c.flat_source ? tree.add_square() : tree.add_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0});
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
    SceneNode& root = tree.walk({"root", {}, {}, {{"P", {}, {}, {{"_Col", {}, {}, {}}, {"_MeshCol", {}, {}, {}}, {"_NonconvMeshCol", {}, {}, {}}}}}});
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
