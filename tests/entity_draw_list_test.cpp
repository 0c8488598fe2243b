/*
 * Checks write_entity_draws and set_listed_records on a headless engine. The fixture loads a model
 * with named nodes, and entity() makes pooled entities from a node and a program. The tests fill
 * either the engine's MdiBuffers or a small private one, then compare the first command and record
 * byte for byte with what mdi_draw_command and mdi_draw_uniforms build for the same mesh. They
 * also read the storage-buffer binding back to see how much of the record buffer a program is
 * shown.
 */
#include "engine/MdiBuffers.h"
#include "engine/MdiDrawRecords.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "game/EntityDrawList.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// Resolved against the working directory, so the tests must run from the folder that holds
// tests/data/models.
const std::filesystem::path fixtures = std::filesystem::current_path() / "tests" / "data" / "models";

class EntityDrawListTest : public EngineTest {
protected:
    Model* model = nullptr;
    // Two programs the list tells apart by identity; neither draws here.
    ShaderProgram* drawn = nullptr;
    ShaderProgram* other = nullptr;

    void SetUp() override
    {
        EngineTest::SetUp();
        // A failed load leaves model null, so each test asserts on it first, because entity()
        // dereferences model->root.
        model = engine->models->create("images.glb", fixtures).element;
        drawn = engine->clean_dbg_program;
        other = engine->gif_program;
    }

    // A null node gives an entity without a scene node, which the list must skip; child_by_name.at
    // throws if the model lacks the name.
    WEntity* entity(const char* node, ShaderProgram* program)
    {
        SceneNode* scene_node = node ? model->root->child_by_name.at(node) : nullptr;
        WEntity* e = engine->entity_pool->create(scene_node, program, std::nullopt).element;
        // The transform is updated here so the entity's matrices are set before any record is
        // built from it.
        e->update_transform();
        return e;
    }
};

} // namespace

TEST_F(EntityDrawListTest, OnlyEntitiesOfTheProgramWithANodeAreListed)
{
    ASSERT_NE(model, nullptr);
    // Only this entity has both a node and the drawn program; each of the other three lacks
    // exactly one of the two.
    WEntity* listed = entity("rgb", drawn);
    entity("grey", nullptr); // the player: never drawn
    entity("grey", other);
    entity(nullptr, drawn);

    MdiBuffers& mdi = *engine->mdi;
    // The engine's buffers are shared across tests, so the count is zeroed to start the list at
    // the first slot.
    mdi.count = 0;
    EXPECT_EQ(write_entity_draws(mdi, engine->entities, drawn), 1u);
    EXPECT_EQ(mdi.count, 1u);

    const Mesh& mesh = *model->root->child_by_name.at("rgb")->meshes[0];
    const MdiDrawCommand command = mdi_draw_command(mesh);
    const MdiDrawUniforms record = mdi_draw_uniforms(*listed, mesh);
    // With one draw at slot 0, the buffers must hold exactly what the builders make for the rgb
    // node's first mesh.
    EXPECT_EQ(std::memcmp(mdi.commands->cpu_copy, &command, sizeof(command)), 0);
    EXPECT_EQ(std::memcmp(mdi.uniforms->cpu_copy, &record, sizeof(record)), 0);
    EXPECT_EQ(record.has_albedo_tex, 1);
    EXPECT_EQ(record.tex_albedo, mesh.diffuse_textures[0]->slot);

    EXPECT_EQ(write_entity_draws(mdi, engine->entities, nullptr), 0u); // no program draws nothing
}

TEST_F(EntityDrawListTest, TheSmallerBufferBoundsTheDraws)
{
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < 4; ++i)
        entity("rgb", drawn);
    // 448 bytes: 27 commands fit, but only two 224-byte records.
    MdiBuffers small(448);
    // The result and draw_limit() agree, so the limit follows the record buffer, not the command
    // buffer.
    EXPECT_EQ(write_entity_draws(small, engine->entities, drawn), 2u);
    EXPECT_EQ(small.count, small.draw_limit());
}

TEST_F(EntityDrawListTest, RecordBufferIsBoundOverTheListedDrawsOnly)
{
    ASSERT_NE(model, nullptr);
    OwnedShaders owned;
    ShaderProgram& game_entities = *owned.program({owned.shader("thing.vert"), owned.shader("thing.frag"), nullptr, nullptr});
    ASSERT_TRUE(game_entities.linked);
    entity("rgb", &game_entities);
    entity("grey", &game_entities);
    MdiBuffers& mdi = *engine->mdi;
    mdi.count = 0;
    ASSERT_EQ(write_entity_draws(mdi, engine->entities, &game_entities), 2u);
    // The find result is dereferenced without a check, so the thing shaders must declare
    // mdi_uniforms_buff.
    const GLuint point = game_entities.bindings.find("mdi_uniforms_buff")->point;
    // Gives the bound size only when the record buffer itself sits at the point, and -1 otherwise,
    // so a cleared or foreign binding fails the check.
    auto bound_bytes = [&] {
        GLint bound = 0;
        GLint64 size = 0;
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, point, &bound);
        glGetInteger64i_v(GL_SHADER_STORAGE_BUFFER_SIZE, point, &size);
        return static_cast<GLuint>(bound) == mdi.uniforms->id ? size : -1;
    };

    ASSERT_TRUE(set_listed_records(game_entities, mdi));
    // Clearing the point first shows that use() itself rebinds the listed range set by
    // set_listed_records.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, point, 0);
    game_entities.use();
    EXPECT_EQ(bound_bytes(), 2 * 224);
    game_entities.set_buffer("mdi_uniforms_buff", mdi.uniforms); // the pass sets it again
    EXPECT_EQ(bound_bytes(), 2 * 224);

    mdi.count = 0; // an empty list still binds one record
    ASSERT_TRUE(set_listed_records(game_entities, mdi));
    EXPECT_EQ(bound_bytes(), 224);
    EXPECT_FALSE(set_listed_records(*drawn, mdi)); // a program without the block
}
