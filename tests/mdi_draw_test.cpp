/*
 * Tests multi-draw-indirect drawing. mdi_draw_uniforms and mdi_draw_command turn an entity and a
 * mesh into a 224-byte per-draw record and an indirect command. MdiBuffers::add_draw appends them
 * and collects the albedo textures those records index. upload sends the records, commands and
 * draw count to GPU buffers, and multi_draw draws them all in one call. The cases check the record
 * offsets and matrices, the record layout as GLSL reads it, full or unallocated buffers, and real
 * drawing into a 12 × 6 target. That drawing is compared against WEntity::draw's single-draw path,
 * including its shadow variant. Test shaders are written to a ShaderFolder set up after the
 * engine.
 */
#include "engine/MdiBuffers.h"
#include "engine/MdiDrawRecords.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"
#include "support/LogCapture.h"
#include "support/ShaderFolder.h"

#include <GL/glew.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The .glb fixtures are looked up under the working directory, so the tests must run from the
// folder that holds "tests".
const std::filesystem::path fixtures = std::filesystem::current_path() / "tests" / "data" / "models";

using Pixel = std::array<uint8_t, 4>;

// World x in [-3, 3] and z in [-1.5, 1.5] fill the target, seen from above.
mat4 top_view()
{
    // World x is scaled by 1/3 and world z by 1/1.5 into clip y, so x in [−3, 3] and z in [−1.5,
    // 1.5] both map to [−1, 1]. For example, x = −1.5 gives clip −0.5, which is window x 3 of 12.
    mat4 m;
    m[0] = {1.0f / 3.0f, 0.0f, 0.0f, 0.0f};
    m[2] = {0.0f, 1.0f / 1.5f, 0.0f, 0.0f};
    m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

// A 12 x 6 colour target; entities at x = -1.5 and 1.5 cover pixels (3, 2) and (8, 2).
struct Target {
    static constexpr int width = 12;
    static constexpr int height = 6;
    Texture* texture = nullptr;
    GLuint framebuffer = 0;

    explicit Target(Engine& engine)
    {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.internal_format = GL_RGBA8;
        // The texture comes from the engine's pool, so the pool owns it and the destructor deletes
        // only the framebuffer.
        texture = engine.textures->create(desc).element;
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture->id, 0);
        // Binding here makes every later draw in the test render into this target.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        // With culling, depth test and blending off, each covered pixel takes the fragment colour
        // exactly as written. That is why grey_alpha keeps its alpha of 150.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        const float clear[4] = {0, 0, 0, 0};
        // Clearing to zeros makes every pixel no draw touched equal blank.
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
    }
    ~Target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }

    Pixel pixel(int x, int y) const
    {
        // Each call reads back the whole texture at 4 bytes per pixel and then picks out the
        // wanted pixel.
        std::vector<uint8_t> texels(4 * width * height);
        glGetTextureImage(texture->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                          texels.data());
        const uint8_t* p = &texels[static_cast<size_t>((y * width + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }
};

class MdiDrawTest : public EngineTest {
protected:
    std::optional<ShaderFolder> shader_folder;

    void SetUp() override
    {
        EngineTest::SetUp();
        shader_folder.emplace(); // after the engine, which builds its own shaders from the real root
    }

    Model* load(const char* file) { return engine->models->create(file, fixtures).element; }

    WEntity* entity_at(SceneNode* node, ShaderProgram* program, vec3 position)
    {
        // update_transform is called after set_position, so the entity's matrices already hold the
        // position when it is drawn or recorded.
        WEntity* entity = engine->entity_pool->create(node, program, std::nullopt).get();
        entity->set_position(position);
        entity->update_transform();
        return entity;
    }

    ShaderProgram* program(const char* vertex_path, const std::string& vertex, const char* fragment_path,
                           const std::string& fragment)
    {
        shader_folder->write(vertex_path, vertex);
        shader_folder->write(fragment_path, fragment);
        // Shader paths are names within the ShaderFolder just written to. The two null entries
        // leave the remaining stages empty.
        return new ShaderProgram({new Shader(vertex_path, ShaderDefines()), new Shader(fragment_path, ShaderDefines()),
                                  nullptr, nullptr},
                                 false);
    }
};

// Pulls each vertex through record gl_DrawIDARB and colours it with the record's albedo slot.
const char* mdi_vertex_shader = R"(
BUFFER_BLOCK(mdi_uniforms_buff, MdiDrawUniforms);
uniform mat4 view_proj;
layout(location = 0) out vec2 uv;
layout(location = 1) flat out int albedo_slot;
layout(location = 2) flat out int has_albedo;
void main() {
    MdiDrawUniforms record = mdi_uniforms_buff_data[gl_DrawIDARB];
    uint index = model_index(record.buff_vert_indices_offs, gl_VertexID);
    uv = model_texcoord(record.buff_tex_coords_offs, index);
    albedo_slot = record.tex_albedo;
    has_albedo = record.has_albedo_tex;
    gl_Position = view_proj * record.mat * vec4(model_vertex(record.buff_verts_offs, index), 1.0);
}
)";

// Magenta marks a draw whose record said it has no albedo texture.
const char* mdi_fragment_shader = R"(
SLOT_TEXTURES
layout(location = 0) in vec2 uv;
layout(location = 1) flat in int albedo_slot;
layout(location = 2) flat in int has_albedo;
layout(location = 0) out vec4 colour;
void main() { colour = has_albedo != 0 ? slot_texture(albedo_slot, uv) : vec4(1.0, 0.0, 1.0, 1.0); }
)";

// The single-draw form: the same values as uniforms.
const char* uniform_vertex_shader = R"(
uniform int buff_normals_offs;
uniform int buff_tex_coords_offs;
uniform int buff_vert_indices_offs;
uniform int buff_verts_offs;
uniform bool has_texcoords;
uniform mat4 mat;
uniform mat4 view_proj;
layout(location = 0) out vec2 uv;
void main() {
    uint index = model_index(buff_vert_indices_offs, gl_VertexID);
    uv = has_texcoords ? model_texcoord(buff_tex_coords_offs, index) : vec2(0.0);
    gl_Position = view_proj * mat * vec4(model_vertex(buff_verts_offs, index), 1.0);
}
)";

// Blue, rather than the multi-draw shader's magenta, marks a single draw that had no albedo
// texture.
const char* uniform_fragment_shader = R"(
uniform sampler2D tex_albedo;
uniform bool has_albedo_tex;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = has_albedo_tex ? texture(tex_albedo, uv) : vec4(0.0, 0.0, 1.0, 1.0); }
)";

// Used as the shadow variant, so a green pixel shows that the variant drew instead of the program.
const char* green_fragment_shader = R"(
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }
)";

// Equal to the target's clear colour, so it marks a pixel that no draw reached.
const Pixel blank{0, 0, 0, 0};
// The flat embedded images of images.glb used by the nodes "grey" and "grey_alpha".
const Pixel grey{200, 200, 200, 255};
const Pixel grey_alpha{150, 150, 150, 150};

} // namespace

TEST_F(MdiDrawTest, RecordsFollowTheMeshOffsetsAndTheEntityMatrices)
{
    Model* model = load("three_meshes.glb");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 3u);
    WEntity* entity = entity_at(model->root->child_by_name.at("Four"), nullptr, {1, 2, 3});
    entity->set_rotation({0.8f, 0.6f, 0.0f, 0.0f});
    entity->set_position({4, 5, 6});
    entity->update_transform();
    // The second update moves the entity again, so mat and prev_mat differ and the record checks
    // below cannot pass with the two swapped.
    ASSERT_NE(entity->mat, entity->prev_mat);

    struct Expected {
        int32_t tex_coords, verts, indices, normals;
        uint32_t count;
    };
    // The middle mesh has no texture coordinates, so the last one's pairs fall behind its vertices.
    const Expected expected[] = {{0, 0, 0, 0, 6}, {4, 4, 6, 4, 3}, {4, 7, 9, 7, 9}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Mesh& mesh = *model->meshes[i];
        const MdiDrawUniforms record = mdi_draw_uniforms(*entity, mesh);
        EXPECT_EQ(record.buff_tex_coords_offs, expected[i].tex_coords);
        EXPECT_EQ(record.buff_verts_offs, expected[i].verts);
        EXPECT_EQ(record.buff_vert_indices_offs, expected[i].indices);
        EXPECT_EQ(record.buff_normals_offs, expected[i].normals);
        // These meshes have no diffuse texture, so the slot is 0 and the albedo flag is 0.
        EXPECT_EQ(record.tex_albedo, 0);
        EXPECT_EQ(record.has_albedo_tex, 0);
        EXPECT_EQ(record.rot_mat, entity->rot_mat);
        EXPECT_EQ(record.mat, entity->mat);
        EXPECT_EQ(record.prev_mat, entity->prev_mat);
        EXPECT_EQ(record.reserved[0], 0);
        EXPECT_EQ(record.reserved[1], 0);

        const MdiDrawCommand command = mdi_draw_command(mesh);
        EXPECT_EQ(command.count, expected[i].count);
        // The command's count is the mesh's index count, since the shader pulls vertices by index
        // from gl_VertexID. Each command draws one instance from 0.
        EXPECT_EQ(command.count, mesh.indices.size());
        EXPECT_EQ(command.instance_count, 1u);
        EXPECT_EQ(command.first, 0u);
        EXPECT_EQ(command.base_instance, 0u);
    }
}

TEST_F(MdiDrawTest, AlbedoIsTheFirstDiffuseTexturesSlotAndIsHandedToTheSlotArray)
{
    Model* model = load("images.glb");
    ASSERT_NE(model, nullptr);
    WEntity* entity = entity_at(model->root, nullptr, {0, 0, 0});
    MdiBuffers& mdi = *engine->mdi;

    // grey is added twice, yet the albedo list must hold it once, in the order each texture was
    // first seen.
    for (const char* name : {"grey", "rgb", "grey"}) {
        const Mesh& mesh = *model->root->child_by_name.at(name)->meshes[0];
        ASSERT_TRUE(mdi.add_draw(*entity, mesh));
    }
    const Texture* grey_texture = model->root->child_by_name.at("grey")->meshes[0]->diffuse_textures[0];
    const Texture* rgb_texture = model->root->child_by_name.at("rgb")->meshes[0]->diffuse_textures[0];
    ASSERT_NE(grey_texture->slot, rgb_texture->slot);
    MdiDrawUniforms records[3];
    // The records are read from the uniforms buffer's CPU copy, which add_draw fills before any
    // upload.
    std::memcpy(records, mdi.uniforms->cpu_copy, sizeof(records));
    EXPECT_EQ(records[0].tex_albedo, grey_texture->slot);
    EXPECT_EQ(records[1].tex_albedo, rgb_texture->slot);
    EXPECT_EQ(records[2].tex_albedo, grey_texture->slot);
    for (const MdiDrawUniforms& record : records)
        EXPECT_EQ(record.has_albedo_tex, 1);
    EXPECT_EQ(mdi.albedo_textures, (std::vector<const Texture*>{grey_texture, rgb_texture}));

    // A new frame's list starts empty once the count is back at 0.
    mdi.count = 0;
    ASSERT_TRUE(mdi.add_draw(*entity, *model->root->child_by_name.at("rgb")->meshes[0]));
    EXPECT_EQ(mdi.albedo_textures, (std::vector<const Texture*>{rgb_texture}));
}

TEST_F(MdiDrawTest, UploadedRecordsLieAtTheirStridesAndReadTheSameInGlsl)
{
    Model* model = load("three_meshes.glb");
    ASSERT_NE(model, nullptr);
    WEntity* entity = entity_at(model->root->child_by_name.at("Five"), nullptr, {0, 0, 0});
    MdiBuffers& mdi = *engine->mdi;

    std::vector<MdiDrawUniforms> expected;
    std::vector<MdiDrawCommand> commands;
    for (int k = 0; k < 4; ++k) {
        entity->set_rotation({0.96f, 0.28f, 0.0f, 0.0f});
        entity->set_position({float(k), 2.0f * float(k), -1.0f});
        entity->update_transform();
        // For k = 0 to 3 this picks meshes 2, 1, 0, 2.
        const Mesh& mesh = *model->meshes[static_cast<size_t>(2 - k % 3)];
        ASSERT_TRUE(mdi.add_draw(*entity, mesh));
        expected.push_back(mdi_draw_uniforms(*entity, mesh));
        commands.push_back(mdi_draw_command(mesh));
    }
    EXPECT_EQ(mdi.count, 4u);
    mdi.upload();

    // The parameter buffer's first word is the draw count that multi_draw will use.
    EXPECT_EQ(read_buffer<uint32_t>(*mdi.params, 0, 1)[0], 4u);
    // Each command is four uint32 words, 16 bytes, so command 3 starts at byte 48, word 12.
    const std::vector<uint32_t> command_3 = read_buffer<uint32_t>(*mdi.commands, 48 / 4, 4);
    EXPECT_EQ(command_3, (std::vector<uint32_t>{commands[3].count, 1, 0, 0}));
    // Each record is three mat4 (192 bytes) and eight 32-bit fields (32 bytes), 224 in all, so
    // record 3 starts at byte 3 × 224 = 672.
    const std::vector<uint8_t> record_3 = read_buffer<uint8_t>(*mdi.uniforms, 672, 224);
    EXPECT_EQ(std::memcmp(record_3.data(), &expected[3], 224), 0);

    // The prelude's declaration reads every field of record 3 where the engine wrote it.
    shader_folder->write("read_record.comp", R"(
layout(local_size_x = 1) in;
BUFFER_BLOCK(mdi_uniforms_buff, MdiDrawUniforms);
BUFFER_BLOCK(result, uint);
void main() {
    MdiDrawUniforms record = mdi_uniforms_buff_data[3];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            result_data[c * 4 + r] = floatBitsToUint(record.rot_mat[c][r]);
            result_data[16 + c * 4 + r] = floatBitsToUint(record.mat[c][r]);
            result_data[32 + c * 4 + r] = floatBitsToUint(record.prev_mat[c][r]);
        }
    result_data[48] = uint(record.buff_tex_coords_offs);
    result_data[49] = uint(record.buff_verts_offs);
    result_data[50] = uint(record.buff_vert_indices_offs);
    result_data[51] = uint(record.buff_normals_offs);
    result_data[52] = uint(record.tex_albedo);
    result_data[53] = uint(record.has_albedo_tex);
    result_data[54] = uint(record.reserved0);
    result_data[55] = uint(record.reserved1);
    result_data[56] = uint(mdi_uniforms_buff_data.length());
}
)");
    OwnedShaders owned;
    ShaderProgram* reader = owned.compute("read_record.comp");
    ASSERT_TRUE(reader->linked);
    GpuBufferDesc desc;
    // 48 words for the three matrices, 8 for the integer fields, and one for the array length.
    desc.size = 57 * 4;
    desc.gpu_read = true;
    desc.gpu_write = true;
    GpuBuffer result(desc);
    reader->set_buffer("mdi_uniforms_buff", mdi.uniforms);
    reader->set_buffer("result", &result);
    reader->use();
    reader->dispatch(1, 1, 1, false);

    const std::vector<uint32_t> read = read_buffer<uint32_t>(result, 0, 57);
    result.destroy();
    std::free(result.cpu_copy);
    std::vector<uint32_t> written(56);
    std::memcpy(written.data(), &expected[3], 224);
    // The shader's words are compared bit for bit against the engine's bytes, so any field at a
    // different offset in GLSL fails the check.
    EXPECT_EQ(std::vector<uint32_t>(read.begin(), read.begin() + 56), written);
    // The length GLSL gives the runtime array times 224 must equal the buffer size, which shows
    // the array stride is 224.
    EXPECT_EQ(read[56], mdi.uniforms->size / 224) << "array stride";
}

TEST_F(MdiDrawTest, FullRecordBufferRefusesFurtherDrawsAndSaysSoOnce)
{
    Model* model = load("three_meshes.glb");
    ASSERT_NE(model, nullptr);
    WEntity* entity = entity_at(model->root, nullptr, {0, 0, 0});
    // Room for two records, while 27 commands would fit.
    MdiBuffers small(2 * sizeof(MdiDrawUniforms));
    EXPECT_EQ(small.capacity, 27u);
    // The draw limit follows the room for records, 2, rather than the room for commands, 27.
    EXPECT_EQ(small.draw_limit(), 2u);

    LogCapture log;
    const bool added[4] = {small.add_draw(*entity, *model->meshes[0]), small.add_draw(*entity, *model->meshes[1]),
                           small.add_draw(*entity, *model->meshes[2]), small.add_draw(*entity, *model->meshes[0])};
    EXPECT_TRUE(added[0]);
    EXPECT_TRUE(added[1]);
    EXPECT_FALSE(added[2]);
    EXPECT_FALSE(added[3]);
    EXPECT_EQ(small.count, 2u);
    const std::string logged = log.text();
    EXPECT_NE(logged.find("\"MDI uniforms buff\" is full at 2 draws"), std::string::npos) << logged;
    // find and rfind meet only when "is full" appears once, although two draws were refused.
    EXPECT_EQ(logged.find("is full"), logged.rfind("is full")) << logged;
}

// Drawing before anything was uploaded neither errs nor pays for the large buffers' storage.
TEST_F(MdiDrawTest, MultiDrawBeforeTheFirstUploadDrawsNothingAndMakesNoStorage)
{
    MdiBuffers& mdi = *engine->mdi;
    // With nothing uploaded, multi_draw returns without giving either large buffer GPU storage.
    // upload is what creates it.
    mdi.multi_draw();
    EXPECT_FALSE(mdi.commands->has_storage);
    EXPECT_FALSE(mdi.uniforms->has_storage);
    mdi.upload();
    EXPECT_TRUE(mdi.commands->has_storage);
    EXPECT_TRUE(mdi.uniforms->has_storage);
}

// Buffers that could not be had take no draws, so nothing writes through their missing CPU copies,
// and uploading and drawing them leave no GL error.
TEST_F(MdiDrawTest, BuffersWithoutMemoryRefuseDrawsAndDrawNothing)
{
    Model* model = load("three_meshes.glb");
    ASSERT_NE(model, nullptr);
    WEntity* entity = entity_at(model->root, nullptr, {0, 0, 0});
    std::optional<MdiBuffers> starved;
    {
        LogCapture log;
        // A 1 GiB record buffer cannot be had under a 256 MiB address-space limit. The limit and
        // the log capture end with the block, so the rest of the test runs normally.
        AddressSpaceLimit limit(256u << 20);
        starved.emplace(1u << 30);
    }
    // A null CPU copy is what shows the allocation failed.
    ASSERT_EQ(starved->commands->cpu_copy, nullptr);
    EXPECT_FALSE(starved->add_draw(*entity, *model->meshes[0]));
    EXPECT_EQ(starved->count, 0u);
    starved->upload();
    starved->multi_draw();
    EXPECT_FALSE(starved->commands->has_storage);
}

TEST_F(MdiDrawTest, OneMultiDrawDrawsEveryEntityThroughItsRecord)
{
    Model* model = load("images.glb");
    ASSERT_NE(model, nullptr);
    ShaderProgram* drawer = program("mdi.vert", mdi_vertex_shader, "mdi.frag", mdi_fragment_shader);
    ASSERT_TRUE(drawer->linked);
    WEntity* left = entity_at(model->root->child_by_name.at("grey"), drawer, {-1.5f, 0, 0});
    WEntity* right = entity_at(model->root->child_by_name.at("grey_alpha"), drawer, {1.5f, 0, 0});

    MdiBuffers& mdi = *engine->mdi;
    for (WEntity* entity : {left, right})
        for (uint64_t i = 0; i < entity->node->meshes.count; ++i)
            ASSERT_TRUE(mdi.add_draw(*entity, *entity->node->meshes[i]));
    // Each of these nodes has one mesh, so two records are expected.
    ASSERT_EQ(mdi.count, 2u);
    mdi.upload();

    Target target(*engine);
    drawer->set_buffer("mdi_uniforms_buff", mdi.uniforms);
    drawer->set_mat4("view_proj", top_view());
    // The slot texture array is bound from the albedo list, so each record's tex_albedo indexes
    // into it.
    drawer->use_slot_textures("slot_textures", mdi.albedo_textures);
    // A single entity draw first leaves no indirect or parameter buffer bound; the multi-draw binds its own.
    left->draw(0, 0, 0, 0, 0, 0);
    drawer->use();
    mdi.multi_draw();

    // grey must cover pixels (3, 2) and (3, 3), and grey_alpha pixels (8, 2) and (8, 3). The
    // corners and (5, 2), between the two entities, must stay blank.
    EXPECT_EQ(target.pixel(3, 2), grey);
    EXPECT_EQ(target.pixel(3, 3), grey);
    EXPECT_EQ(target.pixel(8, 2), grey_alpha);
    EXPECT_EQ(target.pixel(8, 3), grey_alpha);
    EXPECT_EQ(target.pixel(0, 0), blank);
    EXPECT_EQ(target.pixel(11, 5), blank);
    EXPECT_EQ(target.pixel(5, 2), blank);
}

TEST_F(MdiDrawTest, EntityDrawPassesEachMeshAsUniformsAndPicksTheShadowVariantForShadowPasses)
{
    Model* model = load("images.glb");
    ASSERT_NE(model, nullptr);
    ShaderProgram* drawer = program("single.vert", uniform_vertex_shader, "single.frag", uniform_fragment_shader);
    ShaderProgram* shadow = program("single.vert", uniform_vertex_shader, "green.frag", green_fragment_shader);
    ASSERT_TRUE(drawer->linked);
    ASSERT_TRUE(shadow->linked);
    // The shadow variant differs only in its fragment shader, so green shows which program drew.
    drawer->shadow_variant = shadow;
    for (ShaderProgram* p : {drawer, shadow})
        p->set_mat4("view_proj", top_view());

    WEntity* lit = entity_at(model->root->child_by_name.at("grey"), drawer, {-1.5f, 0, 0});
    WEntity* shadowed = entity_at(model->root->child_by_name.at("grey_alpha"), drawer, {1.5f, 0, 0});
    WEntity* unprogrammed = entity_at(model->root->child_by_name.at("grey"), nullptr, {0, 0, 0});
    // This entity has a program but no node, so it has nothing to draw.
    WEntity* nodeless = engine->entity_pool->create(drawer, std::nullopt).get();

    Target target(*engine);
    lit->draw(0, 0, 0, 0, 0, 0);
    shadowed->draw(0, 0, 0, 0, 0, 1.0f);
    unprogrammed->draw(0, 0, 0, 0, 0, 0);
    nodeless->draw(0, 0, 0, 0, 0, 0);

    EXPECT_EQ(target.pixel(3, 2), grey);            // f = 0: the program itself, despite its variant
    EXPECT_EQ(target.pixel(8, 2), (Pixel{0, 255, 0, 255})); // f > 0: the shadow variant
    EXPECT_EQ(target.pixel(5, 2), blank);           // no program: nothing drawn
    EXPECT_EQ(target.pixel(6, 3), blank);
    // After single draws, no indirect or parameter buffer may stay bound, as the multi-draw test
    // relies on.
    GLint indirect = -1, parameter = -1;
    glGetIntegerv(GL_DRAW_INDIRECT_BUFFER_BINDING, &indirect);
    glGetIntegerv(GL_PARAMETER_BUFFER_BINDING_ARB, &parameter);
    EXPECT_EQ(indirect, 0);
    EXPECT_EQ(parameter, 0);
}
