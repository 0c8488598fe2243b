#include "engine/PhysicsShape.h"
#include "engine/WAlloc.h"
#include "engine/model/EmbeddedImage.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/ModelImport.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"
#include "support/GlbBytes.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path fixtures = std::filesystem::current_path() / "tests" / "data" / "models";

template <typename T>
std::vector<T> buffer_contents(const GpuBuffer& buffer)
{
    std::vector<T> out(buffer.size / sizeof(T));
    std::memcpy(out.data(), buffer.cpu_copy, buffer.size);
    return out;
}

// The model the engine builds when the importer reads `file` itself, with the load's flags: what the
// records of a load are compared with. Null, with a failure, when the importer refuses the file.
Model* built_from_the_original(Engine& engine, const std::string& file)
{
    Assimp::Importer importer;
    const aiScene* original = importer.ReadFile(file, model_import_flags);
    if (!original) {
        ADD_FAILURE() << importer.GetErrorString();
        return nullptr;
    }
    Model& direct = *engine.models->create().element;
    direct.build(*original, [&](unsigned index) { return decode_embedded_image(*original->mTextures[index]); });
    return &direct;
}

GLuint bound_storage(uint32_t binding)
{
    GLint id = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, binding, &id);
    return static_cast<GLuint>(id);
}

std::atomic<int32_t> fake_now = 0;
int32_t fake_clock()
{
    return fake_now;
}

// A model's file with a part the engine reads made unreadable: its first index past the vertices.
std::vector<uint8_t> index_past_the_vertices()
{
    std::vector<uint8_t> bytes = file_bytes(fixtures / "three_meshes.glb");
    const uint32_t scene_length = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t{bytes[15]} << 24;
    // The third mesh's indices start 36 bytes into the second view, at 128 in the binary chunk.
    bytes[20 + scene_length + 8 + 128 + 36] = 5;
    return bytes;
}

std::vector<uint8_t> texels_of(const Texture& texture)
{
    std::vector<uint8_t> texels(size_t(texture.width) * size_t(texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
    return texels;
}

// Where `element` lies in `list`, or -1.
template <typename T>
ptrdiff_t place_of(const std::vector<T*>& list, const T* element)
{
    const auto found = std::find(list.begin(), list.end(), element);
    return found == list.end() ? -1 : found - list.begin();
}

void expect_same_picture(const Texture& a, const Texture& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.internal_format, b.internal_format);
    EXPECT_TRUE(texels_of(a) == texels_of(b));
}

// Gives `model` back to the pool, emptied as a reload empties the engine's model.
void release_model(Engine& engine, Model& model)
{
    engine.model = &model;
    engine.release_scene();
    engine.models->free(&model);
    engine.model = nullptr;
}

// The textures of `model` that a mesh draws with, in the model's order.
std::vector<Texture*> drawn_textures(const Model& model)
{
    const auto draws = [](const Mesh* mesh, const Texture* texture) {
        for (uint64_t d = 0; d < mesh->diffuse_textures.count; ++d)
            if (mesh->diffuse_textures[d] == texture)
                return true;
        return false;
    };
    std::vector<Texture*> drawn;
    for (Texture* texture : model.textures)
        if (std::ranges::any_of(model.meshes, [&](const Mesh* mesh) { return draws(mesh, texture); }))
            drawn.push_back(texture);
    return drawn;
}

// `got` is loaded through the normal form, `expected` from the original handed straight to the
// importer, which also makes textures of the images that only other maps (normal, occlusion) use.
// The normal form points only base colours at images, so its textures are the ones the meshes draw.
void expect_same_records(const Model& got, const Model& expected)
{
    EXPECT_EQ(buffer_contents<uint8_t>(*got.vertex_buffer), buffer_contents<uint8_t>(*expected.vertex_buffer));
    EXPECT_EQ(buffer_contents<uint8_t>(*got.normal_buffer), buffer_contents<uint8_t>(*expected.normal_buffer));
    EXPECT_EQ(buffer_contents<uint8_t>(*got.texcoord_buffer), buffer_contents<uint8_t>(*expected.texcoord_buffer));
    EXPECT_EQ(buffer_contents<uint8_t>(*got.index_buffer), buffer_contents<uint8_t>(*expected.index_buffer));

    const std::vector<Texture*> drawn = drawn_textures(expected);
    ASSERT_EQ(got.textures, drawn_textures(got));
    ASSERT_EQ(got.textures.size(), drawn.size());
    for (size_t t = 0; t < got.textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        expect_same_picture(*got.textures[t], *drawn[t]);
    }

    ASSERT_EQ(got.meshes.size(), expected.meshes.size());
    for (size_t m = 0; m < got.meshes.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const Mesh& a = *got.meshes[m];
        const Mesh& b = *expected.meshes[m];
        EXPECT_EQ(a.vertices, b.vertices);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.texcoords, b.texcoords);
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(std::tie(a.vertex_float_offset, a.normal_float_offset, a.texcoord_float_offset, a.index_offset),
                  std::tie(b.vertex_float_offset, b.normal_float_offset, b.texcoord_float_offset, b.index_offset));
        EXPECT_EQ(std::tie(a.vertex_count, a.face_count, a.index_count),
                  std::tie(b.vertex_count, b.face_count, b.index_count));
        // What the mesh draws with.
        ASSERT_EQ(a.diffuse_textures.count, b.diffuse_textures.count);
        for (uint32_t d = 0; d < a.diffuse_textures.count; ++d) {
            expect_same_picture(*a.diffuse_textures[d], *b.diffuse_textures[d]);
            EXPECT_EQ(place_of(got.textures, a.diffuse_textures[d]), place_of(drawn, b.diffuse_textures[d]));
        }
    }

    ASSERT_EQ(got.lights.size(), expected.lights.size());
    for (size_t l = 0; l < got.lights.size(); ++l) {
        const ModelLight& a = got.lights[l];
        const ModelLight& b = expected.lights[l];
        EXPECT_EQ(std::tie(a.name, a.type, a.position, a.direction, a.up, a.colour_diffuse, a.colour_specular,
                           a.colour_ambient, a.size),
                  std::tie(b.name, b.type, b.position, b.direction, b.up, b.colour_diffuse, b.colour_specular,
                           b.colour_ambient, b.size));
        EXPECT_EQ(std::tie(a.attenuation_constant, a.attenuation_linear, a.attenuation_quadratic, a.angle_inner_cone,
                           a.angle_outer_cone),
                  std::tie(b.attenuation_constant, b.attenuation_linear, b.attenuation_quadratic, b.angle_inner_cone,
                           b.angle_outer_cone));
    }

    ASSERT_EQ(got.nodes.size(), expected.nodes.size());
    for (size_t n = 0; n < got.nodes.size(); ++n) {
        const SceneNode& a = got.nodes[n];
        const SceneNode& b = expected.nodes[n];
        SCOPED_TRACE("node " + a.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.transform, b.transform);
        EXPECT_EQ(a.own_transform, b.own_transform);
        EXPECT_EQ(std::tie(a.position, a.rotation, a.scale), std::tie(b.position, b.rotation, b.scale));
        EXPECT_EQ(a.dynamic, b.dynamic);
        EXPECT_TRUE(std::equal(a.lock_rotation, a.lock_rotation + 3, b.lock_rotation));
        ASSERT_EQ(a.children.count, b.children.count);
        for (uint32_t c = 0; c < a.children.count; ++c)
            EXPECT_EQ(a.children[c]->name, b.children[c]->name);
        ASSERT_EQ(a.meshes.count, b.meshes.count);
        for (uint32_t m = 0; m < a.meshes.count; ++m)
            EXPECT_EQ(place_of(got.meshes, a.meshes[m]), place_of(expected.meshes, b.meshes[m]));
        ASSERT_EQ(a.shape != nullptr, b.shape != nullptr);
        if (a.shape) {
            EXPECT_EQ(shape_mass(*a.shape), shape_mass(*b.shape));
        }
    }
}

} // namespace

TEST(TextureReference, ResolvesByNumberOrByFileName)
{
    const std::vector<std::string> seven = {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png"};
    const std::vector<std::string> named = {"C:\\art\\stone.png", "textures/wood.png", "plain.png", "dir\\sub/x.png"};
    struct Case {
        const char* path;
        const std::vector<std::string>* names;
        int32_t expected;
    };
    const Case cases[] = {
        {"*0", &seven, 0},
        {"*6", &seven, 6},
        {"*7", &seven, -1},
        {"*-1", &seven, -1},
        {"*", &seven, -1},
        {"models/stone.png", &named, 0},       // forward-slash folder against a backslash one
        {"C:\\other\\wood.png", &named, 1},    // backslash folder against a forward-slash one
        {"plain.png", &named, 2},
        {"x.png", &named, 3},                  // the name after the last "/" even when a "\" precedes it
        {"Plain.png", &named, -1},             // byte for byte
        {"missing.png", &named, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_texture_reference(c.path, *c.names), c.expected) << c.path;
}

using ModelTest = EngineTest;

TEST_F(ModelTest, MeshesMergeWithRunningOffsets)
{
    Model* model = engine->models->create("three_meshes.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 3u);

    struct Expected {
        uint32_t vertices;
        int32_t vertex_offset, normal_offset, texcoord_offset, index_offset;
    };
    const Expected expected[] = {{4, 0, 0, 0, 0}, {3, 16, 16, 8, 6}, {5, 28, 28, 8, 9}};
    std::vector<float> verts, normals, texcoords;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < 3; ++i) {
        const Mesh& mesh = *model->meshes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(mesh.vertex_count, expected[i].vertices);
        EXPECT_EQ(mesh.vertex_float_offset, expected[i].vertex_offset);
        EXPECT_EQ(mesh.normal_float_offset, expected[i].normal_offset);
        EXPECT_EQ(mesh.texcoord_float_offset, expected[i].texcoord_offset);
        EXPECT_EQ(mesh.index_offset, expected[i].index_offset);
        EXPECT_EQ(mesh.index_count, 3 * mesh.face_count);
        verts.insert(verts.end(), mesh.vertices.begin(), mesh.vertices.end());
        normals.insert(normals.end(), mesh.normals.begin(), mesh.normals.end());
        texcoords.insert(texcoords.end(), mesh.texcoords.begin(), mesh.texcoords.end());
        indices.insert(indices.end(), mesh.indices.begin(), mesh.indices.end());
    }
    EXPECT_TRUE(model->meshes[1]->texcoords.empty());

    EXPECT_EQ(model->vertex_buffer->size, 192u);
    EXPECT_EQ(model->normal_buffer->size, 192u);
    EXPECT_EQ(model->texcoord_buffer->size, 72u);
    EXPECT_EQ(model->index_buffer->size, 72u);
    EXPECT_EQ(buffer_contents<float>(*model->vertex_buffer), verts);
    EXPECT_EQ(buffer_contents<float>(*model->normal_buffer), normals);
    EXPECT_EQ(buffer_contents<float>(*model->texcoord_buffer), texcoords);
    EXPECT_EQ(buffer_contents<uint32_t>(*model->index_buffer), indices);
    EXPECT_EQ(model->vertex_buffer->name, "Buff Verts");

    EXPECT_EQ(bound_storage(model_index_binding), model->index_buffer->id);
    EXPECT_EQ(bound_storage(model_vertex_binding), model->vertex_buffer->id);
    EXPECT_EQ(bound_storage(model_normal_binding), model->normal_buffer->id);
    EXPECT_EQ(bound_storage(model_texcoord_binding), model->texcoord_buffer->id);
}

TEST_F(ModelTest, SceneWithCamerasLoadsAndLightsTakeRootChildPositions)
{
    Model* model = engine->models->create("three_meshes.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->scene, nullptr);
    EXPECT_TRUE(model->root->child_by_name.contains("Eye"));

    ASSERT_EQ(model->lights.size(), 2u);
    EXPECT_EQ(model->lights[0].name, "Lamp");
    EXPECT_EQ(model->lights[0].position, (vec3{1, 2, 3}));
    // A grandchild of the root is not searched: the light keeps the position stored in the file.
    EXPECT_EQ(model->lights[1].name, "Deep");
    EXPECT_EQ(model->lights[1].position, (vec3{0, 0, 0}));
}

// Exporters write linked duplicates of a lamp as several nodes placing one light: each placement is a
// light at its node, named after it.
TEST_F(ModelTest, LightPlacedBySeveralNodesIsALightAtEach)
{
    const std::string json = R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_lights_punctual"],
        "extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","name":"Bulb","color":[1,0.5,0.25]}]}},
        "nodes":[{"name":"Left","translation":[-4,1,0],"extensions":{"KHR_lights_punctual":{"light":0}}},
                 {"name":"Middle","translation":[0,2,0],"extensions":{"KHR_lights_punctual":{"light":0}}},
                 {"name":"Right","translation":[4,3,0],"extensions":{"KHR_lights_punctual":{"light":0}}}],
        "scenes":[{"nodes":[0,1,2]}],"scene":0})";
    TempDir dir;
    const std::vector<uint8_t> bytes = glb_of(json, {});
    dir.write("lamps.glb", std::string(bytes.begin(), bytes.end()));
    Model* model = engine->models->create("lamps.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->lights.size(), 3u);
    std::map<std::string, vec3> placed;
    for (const ModelLight& light : model->lights) {
        placed[light.name] = light.position;
        EXPECT_EQ(light.colour_diffuse, (vec3{1, 0.5f, 0.25f}));
    }
    EXPECT_EQ(placed, (std::map<std::string, vec3>{{"Left", {-4, 1, 0}}, {"Middle", {0, 2, 0}}, {"Right", {4, 3, 0}}}));
}

TEST_F(ModelTest, EmbeddedImagesBecomeModelTexturesInFileOrder)
{
    Model* model = engine->models->create("images.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->textures.size(), 5u);

    struct Expected {
        uint32_t format;
        int32_t size;
        uint8_t first_texel[4];
    };
    // Grey images are expanded to four channels; the PNG that does not decode is a 1 x 1 stand-in. The
    // image that only a normal map uses is no texture.
    const Expected expected[] = {
        {GL_RGBA8, 2, {200, 200, 200, 255}},
        {GL_RGBA8, 2, {150, 150, 150, 150}},
        {GL_SRGB8, 2, {100, 100, 100, 255}},
        {GL_SRGB8_ALPHA8, 2, {50, 50, 50, 50}},
        {GL_RGBA8, 1, {0, 0, 0, 0}},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Texture* texture = model->textures[i];
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->model_owned);
        EXPECT_EQ(texture->internal_format, expected[i].format);
        EXPECT_EQ(texture->width, expected[i].size);
        EXPECT_EQ(texture->height, expected[i].size);
        EXPECT_EQ(texture->desc.wrap_s, GL_MIRRORED_REPEAT);
        EXPECT_EQ(texture->desc.min_filter, GL_LINEAR_MIPMAP_LINEAR);
        // The sRGB formats read back decoded, so only the linear ones are compared by value.
        if (expected[i].format == GL_RGBA8) {
            std::vector<uint8_t> texels(4 * expected[i].size * expected[i].size);
            glGetTextureImage(texture->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                              texels.data());
            EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4),
                      std::vector<uint8_t>(expected[i].first_texel, expected[i].first_texel + 4));
        }
        // Mesh i's material names image i ("*i"): the stand-in keeps the numbering.
        ASSERT_EQ(model->meshes[i]->diffuse_textures.count, 1u);
        EXPECT_EQ(model->meshes[i]->diffuse_textures[0], texture);
    }
}

TEST_F(ModelTest, GameModelHoldsEveryObjectWithTexturesAndColliders)
{
    testing::internal::CaptureStdout();
    Model* model = engine->models->create("assets/models/cube3.glb").element;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->root, nullptr);

    struct Expected {
        const char* name;
        bool collider;
        bool dynamic;
        bool unlocked;
    };
    const Expected objects[] = {
        {"_Player", true, true, false},          {"_Wall", true, false, false},
        {"_Door", false, false, false},          {"_Torch", false, false, false},
        {"_EnemyBababooey", true, false, false}, {"_EnemyHuhcat", true, false, false},
        {"_EnemyPipefalling", true, false, false}, {"_EnemyVineboom", true, false, true},
        {"Floor", true, false, false},
    };
    for (const Expected& e : objects) {
        SCOPED_TRACE(e.name);
        auto it = model->root->child_by_name.find(e.name);
        ASSERT_NE(it, model->root->child_by_name.end());
        const SceneNode& node = *it->second;
        ASSERT_GE(node.meshes.count, 1u);
        ASSERT_EQ(node.meshes[0]->diffuse_textures.count, 1u);
        EXPECT_TRUE(node.meshes[0]->diffuse_textures[0]->model_owned);
        EXPECT_FALSE(node.meshes[0]->texcoords.empty());
        EXPECT_EQ(node.shape != nullptr, e.collider);
        EXPECT_EQ(node.dynamic, e.dynamic);
        EXPECT_EQ(!node.lock_rotation[0], e.unlocked);
        EXPECT_EQ(node.position, (vec3{0, 0, 0}));
    }
    // A wall fills one 2-unit cell.
    const Mesh& wall = *model->root->child_by_name.at("_Wall")->meshes[0];
    for (size_t v = 0; v < wall.vertices.size(); v += 4)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(std::abs(wall.vertices[v + k]), 1.0f);
    EXPECT_EQ(model->textures.size(), 9u);
}

// The importer is handed the loader's own normal form of a file, never the file itself; the records
// the engine builds from it are those it builds when the importer reads the original, which for these
// files it reads soundly. This is what keeps the normal form from leaving out or changing anything the
// engine uses. The one difference: the original gives textures of images that only normal maps use
// (images.glb has one), which no mesh draws.
TEST_F(ModelTest, NormalFormGivesTheRecordsOfTheOriginalFile)
{
    struct File {
        std::filesystem::path path;
        size_t textures_no_mesh_draws; // from the original
    };
    const File files[] = {{std::filesystem::current_path() / "src/assets/models/cube3.glb", 0},
                          {fixtures / "images.glb", 1},
                          {fixtures / "three_meshes.glb", 0}};
    for (const auto& [file, textures_no_mesh_draws] : files) {
        SCOPED_TRACE(file.filename().string());
        Model& normal = *engine->models->create().element;
        normal.path = file.string();
        ASSERT_TRUE(normal.load());
        Model* const built = built_from_the_original(*engine, file.string());
        ASSERT_NE(built, nullptr);
        Model& direct = *built;
        expect_same_records(normal, direct);
        EXPECT_EQ(direct.textures.size() - drawn_textures(direct).size(), textures_no_mesh_draws);
        release_model(*engine, normal);
        release_model(*engine, direct);
    }
}

// Images of the same bytes are one image, so a file whose materials show one picture through two of
// its images has fewer textures than the importer makes of it on its own; every mesh still draws the
// pictures it draws then.
TEST_F(ModelTest, ImagesOfTheSameBytesBecomeOneTextureAndEveryMeshKeepsItsPicture)
{
    // The materials of meshes 0 and 1 show copies of the "rgb" and "rgba" pictures: image 6 on the rgb
    // picture's view (3), image 7 a data URI of the rgba picture's bytes (71 bytes from 840 in the chunk).
    GlbChunks chunks = chunks_of(file_bytes(fixtures / "images.glb"));
    const std::string textures = R"("textures":[{"source":1,"sampler":0},{"source":2,"sampler":0},)";
    const size_t at = chunks.json.find(textures);
    ASSERT_NE(at, std::string::npos);
    chunks.json.replace(at, textures.size(), R"("textures":[{"source":6,"sampler":0},{"source":7,"sampler":0},)");
    const std::string images_end = R"("bufferView":5}])";
    const std::vector<uint8_t> rgba(chunks.binary.begin() + 840, chunks.binary.begin() + 840 + 71);
    chunks.json.insert(chunks.json.find(images_end) + images_end.size() - 1,
                       R"(,{"mimeType":"image/png","bufferView":3},)"
                       R"({"mimeType":"image/png","uri":"data:image/png;base64,)" + base64_of(rgba) + R"("})");
    TempDir dir;
    const std::vector<uint8_t> bytes = glb_of(chunks.json, chunks.binary);
    const std::filesystem::path file = dir.write("copies.glb", std::string(bytes.begin(), bytes.end()));

    Model& normal = *engine->models->create().element;
    normal.path = file.string();
    ASSERT_TRUE(normal.load());
    Model* const built = built_from_the_original(*engine, file.string());
    ASSERT_NE(built, nullptr);
    Model& direct = *built;
    // The importer on its own also makes a texture of the image only the rgb mesh's normal map uses.
    EXPECT_EQ(direct.textures.size(), 6u);
    EXPECT_EQ(normal.textures.size(), 3u);
    ASSERT_EQ(normal.meshes.size(), direct.meshes.size());
    for (size_t m = 0; m < normal.meshes.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const Mesh& a = *normal.meshes[m];
        const Mesh& b = *direct.meshes[m];
        ASSERT_EQ(a.diffuse_textures.count, 1u);
        ASSERT_EQ(b.diffuse_textures.count, 1u);
        expect_same_picture(*a.diffuse_textures[0], *b.diffuse_textures[0]);
    }
    EXPECT_EQ(normal.meshes[0]->diffuse_textures[0], normal.meshes[2]->diffuse_textures[0]);
    EXPECT_EQ(normal.meshes[1]->diffuse_textures[0], normal.meshes[3]->diffuse_textures[0]);
    release_model(*engine, normal);
    release_model(*engine, direct);
}

// Building the model from an import lets the importer's copies go as the model takes them: each
// embedded image's bytes once its texture is made, each mesh's vertices, normals, texture coordinates
// and faces once its Mesh holds them; the records are those a build from the scene as it was makes.
TEST_F(ModelTest, BuildingLetsTheImportersCopiesGo)
{
    Model& model = *engine->models->create().element;
    model.path = (fixtures / "images.glb").string();
    std::unique_ptr<ModelImport> import = model.import_file(1);
    ASSERT_NE(import, nullptr);
    const aiScene& scene = *import->scene();
    ASSERT_GT(scene.mNumTextures, 0u);
    ASSERT_GT(scene.mNumMeshes, 0u);
    EXPECT_NE(scene.mMeshes[0]->mVertices, nullptr);
    model.build(*import);
    for (unsigned t = 0; t < scene.mNumTextures; ++t)
        EXPECT_EQ(scene.mTextures[t]->pcData, nullptr) << t;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        SCOPED_TRACE(m);
        const aiMesh& mesh = *scene.mMeshes[m];
        EXPECT_EQ(mesh.mVertices, nullptr);
        EXPECT_EQ(mesh.mNormals, nullptr);
        EXPECT_EQ(mesh.mTextureCoords[0], nullptr);
        EXPECT_EQ(mesh.mFaces, nullptr);
        EXPECT_FALSE(model.meshes[m]->vertices.empty());
        EXPECT_FALSE(model.meshes[m]->indices.empty());
    }
    Model* const built = built_from_the_original(*engine, model.path);
    ASSERT_NE(built, nullptr);
    Model& direct = *built;
    EXPECT_EQ(buffer_contents<uint8_t>(*model.vertex_buffer), buffer_contents<uint8_t>(*direct.vertex_buffer));
    EXPECT_EQ(buffer_contents<uint8_t>(*model.index_buffer), buffer_contents<uint8_t>(*direct.index_buffer));
    release_model(*engine, model);
    release_model(*engine, direct);
}

TEST_F(ModelTest, MissingFileLeavesAnEmptyModel)
{
    TempDir dir;
    Model* model = engine->models->create("missing.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->root->children.count, 0u);
    ASSERT_NE(model->vertex_buffer, nullptr);
    EXPECT_EQ(model->vertex_buffer->size, 0u);
    EXPECT_EQ(bound_storage(model_vertex_binding), model->vertex_buffer->id);
    EXPECT_EQ(model->watcher, nullptr);
}

// A file the loader refuses leaves an empty model, as a missing one does, and says why in one line.
TEST_F(ModelTest, RefusedFileLeavesAnEmptyModel)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = index_past_the_vertices();
    dir.write("bad.glb", std::string(bytes.begin(), bytes.end()));
    LogCapture log;
    Model* model = engine->models->create("bad.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    EXPECT_TRUE(model->textures.empty());
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->root->children.count, 0u);
    const std::string expected = "Model file could not be imported: " + (dir.path / "bad.glb").string() +
                                 " (binary glTF mesh 2 has an index past its vertices)";
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
}

// The importer is never handed a file the check could not read (it would read the path itself, unchecked):
// the load fails with one line that names the file and why.
TEST_F(ModelTest, FileThatCannotBeReadIsReportedAndNotImported)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path / "model.glb");
    LogCapture log;
    Model* model = engine->models->create("model.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    const std::string expected = "Model file could not be imported: " + (dir.path / "model.glb").string() +
                                 " (cannot read the file: Is a directory)";
    EXPECT_NE(log.text().find(expected), std::string::npos) << expected;
}

// Whatever the import step throws refuses the file with the one line that names it, at start-up (an
// empty model, after every try) and on a reload (the model kept, after one try); nothing ends the
// program.
TEST_F(ModelTest, ExceptionOutOfTheImportRefusesTheFile)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string why;
    };
    const Case cases[] = {
        {"library error", [] { throw std::runtime_error("importer gave up"); }, "importer gave up"},
        {"allocation", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not a standard exception", [] { throw 7; }, "an unknown exception"},
    };
    const std::filesystem::path file = fixtures / "three_meshes.glb";
    Model& reloaded = *engine->models->create().element;
    reloaded.path = file.string();
    ASSERT_TRUE(reloaded.load());
    engine->model = &reloaded;
    const std::vector<Mesh*> meshes = reloaded.meshes;
    const GpuBuffer* vertices = reloaded.vertex_buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const ModelImportStep throwing = [&](const std::string&) -> std::unique_ptr<ModelImport> {
            ++calls;
            c.raise();
            return nullptr;
        };
        const std::string line = "Model file could not be imported: " + file.string() + " (" + c.why + ")\n";

        Model& first = *engine->models->create().element;
        first.path = file.string();
        first.import_step = throwing;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(first.load());
        std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(calls, Model::start_up_tries);
        EXPECT_TRUE(error.ends_with(line) && error.find('\n') == error.size() - 1) << error;
        EXPECT_TRUE(first.meshes.empty());
        ASSERT_NE(first.root, nullptr);
        EXPECT_EQ(first.root->children.count, 0u);
        ASSERT_NE(first.vertex_buffer, nullptr);
        EXPECT_EQ(first.vertex_buffer->size, 0u);

        calls = 0;
        reloaded.import_step = throwing;
        engine->reinit = 0;
        engine->reload_requested = true;
        testing::internal::CaptureStderr();
        engine->end_frame();
        error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(error.ends_with(line) && error.find('\n') == error.size() - 1) << error;
        EXPECT_EQ(engine->reinit, 0);
        EXPECT_EQ(reloaded.meshes, meshes);
        EXPECT_EQ(reloaded.vertex_buffer, vertices);
    }
    engine->model = nullptr;
}

struct ModelEventTest : EngineTest {
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = fake_clock;
        return o;
    }
};

TEST_F(ModelEventTest, ReloadWaitsUntilGlbEventsHaveBeenQuietForMoreThan150Ms)
{
    Model* model = engine->models->create().element;
    ASSERT_NE(model, nullptr);
    // An event, or with a null name the end of a frame, which reloads or not.
    struct Step {
        int32_t at_ms;
        const wchar_t* name;
        WatchEvent event;
        bool reload;
    };
    const Step steps[] = {
        {1000, L"scene.glb", WatchEvent::modified, false},
        {1100, nullptr, {}, false}, // still being written
        {1120, L"scene.glb", WatchEvent::modified, false},
        {1200, nullptr, {}, false},
        {1270, nullptr, {}, false}, // exactly 150 ms after the last write
        {1271, nullptr, {}, true},  // the last write wins
        {1300, nullptr, {}, false},
        {1400, L"scene.glb", WatchEvent::moved_from, false},
        {1500, L"scene.glb", WatchEvent::added, false}, // pushes the quiet time on
        {1600, nullptr, {}, false},
        {1700, nullptr, {}, true},
        {1800, L"sub/scene.glb", WatchEvent::modified, false},
        {2000, nullptr, {}, true},
        {2100, L"scene.glb", WatchEvent::added, false},
        {2200, L"scene.glb", WatchEvent::removed, false},
        {2300, L"scene.glb", WatchEvent::moved_to, false},
        {2400, L"X.GLB", WatchEvent::modified, false},
        {2500, L"scene.gltf", WatchEvent::modified, false},
        {3000, nullptr, {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        fake_now = step.at_ms;
        if (step.name) {
            model->on_file_event(step.name, step.event);
            EXPECT_EQ(model->last_event_clock.load(), step.at_ms);
            continue;
        }
        engine->reinit = 0;
        engine->end_frame();
        EXPECT_EQ(engine->reinit, step.reload ? 1 : 0);
    }
}

TEST_F(ModelEventTest, SlowlyWrittenModelFileReloadsOnceTheWritesSettle)
{
    TempDir watched, written;
    std::filesystem::copy_file(fixtures / "three_meshes.glb", watched.path / "scene.glb");
    Model* model = engine->models->create("scene.glb", watched.path).element;
    ASSERT_NE(model, nullptr);
    engine->model = model;
    ASSERT_FALSE(model->meshes.empty());
    // Events are delivered by hand for a file the watcher does not see, so none arrive on their own.
    model->path = (written.path / "scene.glb").string();
    std::ifstream whole_file(fixtures / "three_meshes.glb", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(whole_file)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string& bytes) {
        std::ofstream(model->path, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto event_then_frame = [&](int32_t event_ms, int32_t frame_ms) {
        fake_now = event_ms;
        model->on_file_event(L"scene.glb", WatchEvent::modified);
        fake_now = frame_ms;
        engine->end_frame();
    };

    // An exporter writing in pieces, 100 ms apart, with frames in between.
    write(whole.substr(0, 100));
    event_then_frame(1000, 1050);
    write(whole.substr(0, whole.size() / 2));
    event_then_frame(1100, 1150);
    write(whole);
    event_then_frame(1200, 1400);
    EXPECT_FALSE(model->meshes.empty()) << "the reload read the file before its last write";

    // A reload of a broken file is refused and keeps the model as it is; the next change is read again.
    const std::vector<Mesh*> kept = model->meshes;
    const GpuBuffer* kept_vertices = model->vertex_buffer;
    engine->reinit = 0;
    write(whole.substr(0, 100));
    event_then_frame(2000, 2200);
    EXPECT_EQ(model->meshes, kept);
    EXPECT_EQ(model->vertex_buffer, kept_vertices);
    EXPECT_EQ(engine->reinit, 0);
    write(whole);
    event_then_frame(2300, 2500);
    EXPECT_EQ(engine->reinit, 1);
    EXPECT_FALSE(model->meshes.empty());
}

TEST_F(ModelEventTest, WritingTheModelFileRequestsAReload)
{
    fake_now = 10'000;
    TempDir dir;
    std::filesystem::copy_file(fixtures / "three_meshes.glb", dir.path / "scene.glb");
    Model* model = engine->models->create("scene.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->watcher, nullptr);
    EXPECT_TRUE(model->watcher->single_file);
    engine->reload_requested = false;

    std::ofstream(dir.path / "scene.glb", std::ios::binary | std::ios::app) << ' ';
    // The bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!model->change_pending && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(model->change_pending);
    fake_now = 10'200;
    EXPECT_TRUE(model->take_settled_change(engine->clock()));
}
