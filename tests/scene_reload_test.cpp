// The end of the frame: queued entities leave the physics world, the maps and the pool; a scene
// reload (asked on the main thread or from another one) releases entities, lights, shadow maps and
// model textures, keeps the scene's own textures, loads the model again and sets `reinit`. A model
// file that is refused on a reload keeps the model in memory.
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"
#include "support/GlbBytes.h"
#include "support/HeadlessEngine.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fixture that makes entities on its own scene nodes and loads the game model, so each test can
// set a reload flag, call end_frame and then check what the engine released or kept.
class SceneReloadTest : public EngineTest {
protected:
    // A deque because emplace_back never moves existing elements, so the SceneNode pointers passed
    // to entity_pool->create stay valid as more entities are made.
    std::deque<SceneNode> nodes;

    // Only with_body gives the node a shape, a sphere of radius 0.5; the tests use such entities
    // where a physics body is expected.
    WEntity* make(bool with_body)
    {
        SceneNode& n = nodes.emplace_back();
        if (with_body)
            n.shape = make_sphere_shape(0.5f);
        n.scale = {1, 1, 1};
        // The handle is dropped after get(), so a test that must check a handle after a reload
        // calls create itself.
        WEntity* entity = engine->entity_pool->create(&n, nullptr, std::nullopt).get();
        EXPECT_NE(entity, nullptr);
        return entity;
    }

    Model* load_game_model()
    {
        // Sets engine->model, which a reload imports again; tests that skip this call reload with
        // engine->model null.
        engine->model = engine->models->create("assets/models/cube3.glb").element;
        EXPECT_NE(engine->model, nullptr);
        return engine->model;
    }

    bool registered(const Framebuffer* framebuffer) const
    {
        // Linear search of the engine's framebuffer list; a shadow framebuffer counts as released
        // once it is no longer found here.
        return std::find(engine->framebuffers.begin(), engine->framebuffers.end(), framebuffer) !=
               engine->framebuffers.end();
    }
};

} // namespace

TEST_F(SceneReloadTest, QueuedEntitiesAreDestroyedAtTheEndOfTheFrame)
{
    WEntity* solid = make(true);
    WEntity* ghost = make(false);
    WEntity* kept = make(true);
    const BodyId solid_body = solid->body_id;
    solid->queue_destroy();
    ghost->queue_destroy();
    solid->queue_destroy(); // queued twice: destroyed once

    // Queueing alone removes nothing: all three entities stay in the map and the body stays in the
    // physics world until end_frame.
    EXPECT_EQ(engine->entities.size(), 3u);
    EXPECT_TRUE(engine->physics.is_added(solid_body));
    engine->end_frame();

    EXPECT_TRUE(engine->pending_destroy.empty());
    EXPECT_EQ(engine->entities.size(), 1u);
    EXPECT_EQ(engine->entities.at(kept->id), kept);
    EXPECT_EQ(engine->bodies.size(), 1u);
    EXPECT_FALSE(engine->bodies.contains(solid_body));
    EXPECT_EQ(engine->physics.body_count(), 1u);
    EXPECT_EQ(engine->entity_pool->count, 1);
    // live_slot is negative for a pointer whose pool slot no longer holds a live entity.
    EXPECT_LT(engine->entity_pool->live_slot(solid), 0);
    EXPECT_LT(engine->entity_pool->live_slot(ghost), 0);
    EXPECT_EQ(engine->reinit, 1);
}

TEST_F(SceneReloadTest, ReloadReleasesTheSceneAndLoadsTheModelAgain)
{
    Model* model = load_game_model();
    const size_t mesh_count = model->meshes.size();
    const size_t node_count = model->nodes.size();
    const size_t texture_count = model->textures.size();
    const uint32_t vertex_bytes = model->vertex_buffer->size;
    // Recorded to show the vertex buffer is made again: after the reload the GPU address must
    // differ while the byte size stays the same.
    const uint64_t old_vertices = model->vertex_buffer->gpu_address;
    ASSERT_GT(texture_count, 0u);
    ASSERT_GT(mesh_count, 0u);

    // Kept as a handle so that, after the reload, it can be shown to resolve to null even though a
    // new entity takes slot 0.
    WHandle<WEntity> old_entity = engine->entity_pool->create(&nodes.emplace_back(), nullptr, std::nullopt);
    make(true);
    LightDesc light_desc;
    light_desc.width = 16;
    light_desc.height = 16;
    Light* light = engine->lights->create(light_desc).get();
    ASSERT_NE(light, nullptr);
    // Both pointers are kept to check after the reload that the framebuffer left the engine's list
    // and the texture's id became 0.
    Framebuffer* shadow = light->shadow;
    Texture* shadow_map = light->shadow_texture();
    ASSERT_TRUE(registered(shadow));
    TextureDesc scene_desc;
    scene_desc.width = 4;
    scene_desc.height = 4;
    scene_desc.depth = 1;
    scene_desc.internal_format = GL_RGBA8;
    // A texture the scene made itself, outside the model; it must keep its GL id and stay a live
    // texture through the reload.
    Texture* scene_texture = engine->textures->create(scene_desc).element;
    const GLuint scene_texture_id = scene_texture->id;
    const int32_t textures_before = engine->textures->count;
    const uint32_t next_id = engine->next_entity_id;

    // Reset so the check below can only pass if this end_frame sets it.
    engine->reinit = 0;
    engine->reload_pending = true;
    engine->end_frame();

    EXPECT_EQ(engine->reinit, 1);
    EXPECT_FALSE(engine->reload_pending);
    EXPECT_TRUE(engine->entities.empty());
    EXPECT_TRUE(engine->bodies.empty());
    EXPECT_EQ(engine->physics.body_count(), 0u);
    EXPECT_EQ(engine->entity_pool->count, 0);
    EXPECT_EQ(engine->lights->count, 0);
    EXPECT_FALSE(registered(shadow));
    EXPECT_EQ(shadow_map->id, 0u);
    engine->upload_frame_data();
    int32_t uploaded_lights = -1;
    // The light count is read from the first four bytes of the buffer's CPU copy; -1 beforehand
    // makes an upload that writes nothing fail.
    std::memcpy(&uploaded_lights, engine->light_buffer->cpu_copy, sizeof uploaded_lights);
    EXPECT_EQ(uploaded_lights, 0);

    // The scene's own texture survives; the model's are made again and the shadow map is gone.
    EXPECT_EQ(scene_texture->id, scene_texture_id);
    EXPECT_TRUE(glIsTexture(scene_texture_id));
    // One fewer than before: the shadow map's texture is gone, the model's textures are replaced
    // one for one, and the scene texture stays.
    EXPECT_EQ(engine->textures->count, textures_before - 1);
    ASSERT_EQ(model->textures.size(), texture_count);
    for (const Texture* texture : model->textures) {
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->model_owned);
        EXPECT_NE(texture->id, 0u);
    }
    EXPECT_EQ(model->meshes.size(), mesh_count);
    EXPECT_EQ(model->nodes.size(), node_count);
    ASSERT_NE(model->root, nullptr);
    ASSERT_NE(model->vertex_buffer, nullptr);
    EXPECT_NE(model->vertex_buffer->gpu_address, old_vertices);
    EXPECT_EQ(model->vertex_buffer->size, vertex_bytes);

    // Handles from before the reload do not reach what takes their slots; ids keep counting.
    WEntity* after = make(false);
    // The new entity takes slot 0 while the old handle resolves to null, and its id continues from
    // the counter's value before the reload.
    EXPECT_EQ(after->pool_slot, 0);
    EXPECT_EQ(old_entity.get(), nullptr);
    EXPECT_EQ(after->id, next_id);
}

TEST_F(SceneReloadTest, RequestsFromBothSidesMakeOneReload)
{
    Model* model = load_game_model();
    // Both request flags at once must give a single reload that clears both.
    engine->reload_pending = true;
    engine->reload_requested = true;
    engine->end_frame();
    EXPECT_FALSE(engine->reload_pending);
    EXPECT_FALSE(engine->reload_requested);

    // If the second end_frame reloaded again, this address would change and reinit would be set
    // again.
    const uint64_t reloaded = model->vertex_buffer->gpu_address;
    engine->reinit = 0;
    engine->end_frame();
    EXPECT_EQ(model->vertex_buffer->gpu_address, reloaded);
    EXPECT_EQ(engine->reinit, 0);
}

TEST_F(SceneReloadTest, RequestFromAnotherThreadIsServedAtTheEndOfTheFrame)
{
    Model* model = load_game_model();
    const uint64_t old_vertices = model->vertex_buffer->gpu_address;
    make(true);
    engine->reinit = 0;
    // The flag is set on another thread and joined before end_frame, so the request is already
    // visible when the frame ends.
    std::thread watcher([this] { engine->reload_requested = true; });
    watcher.join();

    // Still one entity: the request waits for end_frame.
    EXPECT_EQ(engine->entities.size(), 1u);
    engine->end_frame();
    EXPECT_FALSE(engine->reload_requested);
    EXPECT_EQ(engine->reinit, 1);
    EXPECT_TRUE(engine->entities.empty());
    EXPECT_NE(model->vertex_buffer->gpu_address, old_vertices);
}

TEST_F(SceneReloadTest, ReloadWithoutModelStillReleasesTheScene)
{
    // engine->model is never set here, so the reload clears entities and lights and leaves the
    // model null.
    make(true);
    LightDesc light_desc;
    light_desc.width = 16;
    light_desc.height = 16;
    engine->lights->create(light_desc);
    engine->reinit = 0;
    engine->reload_pending = true;
    engine->end_frame();
    EXPECT_EQ(engine->reinit, 1);
    EXPECT_TRUE(engine->entities.empty());
    EXPECT_EQ(engine->lights->count, 0);
    EXPECT_EQ(engine->model, nullptr);
}

// A model file that is refused on a reload (being written, emptied, replaced by something else) keeps
// everything as it is when the file's change asked for the reload, and still lets a level change
// rebuild the scene on the model in memory; the next good file reloads.
TEST_F(SceneReloadTest, RefusedModelFileKeepsTheModelAndTheRunningScene)
{
    Model* model = load_game_model();
    // The model's own bytes, used to build the bad variants and to restore a good file at the end.
    const std::vector<uint8_t> good = file_bytes(model->path);
    TempDir dir;
    // Points the model at a file in a temporary directory, so each case can overwrite it without
    // touching the asset.
    model->path = (dir.path / "cube3.glb").string();
    std::string noise(65536, '\0');
    // A linear congruential step per byte from a fixed seed, keeping the top eight bits, so every
    // run writes the same 64 KiB of noise.
    uint32_t state = 12345;
    for (char& byte : noise)
        byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    // why is extra text the refusal line must contain; left empty, the reason check in
    // expect_one_refusal passes for any message.
    struct Case {
        const char* name;
        std::string bytes; // what the file holds; a link to /dev/zero when null
        bool link_to_zero;
        const char* why = ""; // in the refusal line
    };
    // A model the engine imports, without a node the scene builds from.
    model->required_root_nodes = {"_Player", "_Wall"};
    std::string without_player(good.begin(), good.end());
    const size_t player = without_player.find("\"_Player\"");
    ASSERT_NE(player, std::string::npos);
    // The replacement has the same length as the quoted name, nine bytes, so the file keeps its
    // byte layout and still imports, but it has no root node named _Player.
    without_player.replace(player, 9, "\"_Plaxer\"");
    const Case cases[] = {
        {"emptied", "", false},
        {"first half written", std::string(good.begin(), good.begin() + good.size() / 2), false},
        {"noise", noise, false},
        {"link to /dev/zero", "", true},
        {"without a root node the scene needs", without_player, false,
         "(it has no root node \"_Player\", which the scene needs)"},
    };
    // Snapshots of the model's pointers and texture ids; a refused reload must leave each one
    // identical, not merely equal in count.
    const std::vector<Mesh*> meshes = model->meshes;
    const std::vector<Texture*> textures = model->textures;
    std::vector<GLuint> texture_ids;
    for (const Texture* texture : textures)
        texture_ids.push_back(texture->id);
    const GpuBuffer* vertices = model->vertex_buffer;
    const SceneNode* root = model->root;
    const uint32_t root_children = root->children.count;
    const auto expect_model_kept = [&] {
        EXPECT_EQ(model->meshes, meshes);
        EXPECT_EQ(model->textures, textures);
        for (size_t t = 0; t < textures.size(); ++t) {
            EXPECT_EQ(textures[t]->id, texture_ids[t]);
            EXPECT_TRUE(glIsTexture(texture_ids[t]));
        }
        EXPECT_EQ(model->vertex_buffer, vertices);
        EXPECT_EQ(model->root, root);
    };
    // One line names the file; nothing else is printed.
    const auto expect_one_refusal = [&](const std::string& error, const char* why) {
        const std::string line = "Model file could not be imported: " + model->path + " (";
        EXPECT_NE(error.find(line), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // The only newline is the last character, so stderr holds exactly one line.
        EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first because create_symlink fails when the path exists, and so the previous
        // case's link is gone before the next write.
        std::filesystem::remove(model->path);
        if (c.link_to_zero)
            std::filesystem::create_symlink("/dev/zero", model->path);
        else
            dir.write("cube3.glb", c.bytes);
        // A fresh entity and light for each case, which the refused reload must leave in place.
        WEntity* entity = make(true);
        LightDesc light_desc;
        light_desc.width = 16;
        light_desc.height = 16;
        Light* light = engine->lights->create(light_desc).get();
        ASSERT_NE(light, nullptr);
        const int32_t texture_count = engine->textures->count;

        engine->reinit = 0;
        // Set as a file change would set it; because the file is refused, reinit stays 0 and the
        // running scene is untouched.
        engine->reload_requested = true;
        testing::internal::CaptureStderr();
        engine->end_frame();
        expect_one_refusal(testing::internal::GetCapturedStderr(), c.why);
        EXPECT_EQ(engine->reinit, 0);
        EXPECT_GE(engine->entity_pool->live_slot(entity), 0);
        EXPECT_TRUE(engine->physics.is_added(entity->body_id));
        EXPECT_EQ(engine->lights->count, 1);
        EXPECT_TRUE(registered(light->shadow));
        // Unchanged count: no model texture is released or made again when the file is refused.
        EXPECT_EQ(engine->textures->count, texture_count);
        expect_model_kept();

        // A level change: the scene's entities and lights go, the model stays for it to rebuild on.
        engine->reload_pending = true;
        testing::internal::CaptureStderr();
        engine->end_frame();
        expect_one_refusal(testing::internal::GetCapturedStderr(), c.why);
        // The level change still runs, so reinit becomes 1 and entities and lights go, while the
        // model in memory is kept for the scene to rebuild on.
        EXPECT_EQ(engine->reinit, 1);
        EXPECT_FALSE(engine->reload_pending);
        EXPECT_TRUE(engine->entities.empty());
        EXPECT_EQ(engine->physics.body_count(), 0u);
        EXPECT_EQ(engine->lights->count, 0);
        expect_model_kept();
    }

    std::filesystem::remove(model->path);
    // A good file again: the reload prints nothing and rebuilds the model with the same mesh and
    // texture counts and the same number of root children.
    dir.write("cube3.glb", std::string(good.begin(), good.end()));
    engine->reinit = 0;
    engine->reload_requested = true;
    testing::internal::CaptureStderr();
    engine->end_frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(engine->reinit, 1);
    EXPECT_EQ(model->meshes.size(), meshes.size());
    ASSERT_EQ(model->textures.size(), textures.size());
    for (const Texture* texture : model->textures)
        EXPECT_TRUE(texture->model_owned && glIsTexture(texture->id));
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->root->children.count, root_children);
}
