/*
 * Tests ShaderProgram against a headless engine: how dispatch turns thread or group counts into
 * work groups, how typed setters reach their uniforms through a per-program cache of names, and
 * how failed compiles or links leave the last good GL program in place. They also cover how
 * relinking after a source reload replaces the program and clears what it cached, the shadow
 * option's stage swap, and the engine's list of failed programs. Each test writes its sources into
 * a ShaderFolder before building stages and programs through OwnedShaders or the fixture's
 * helpers. Programs are made current with use() before they are dispatched.
 */
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"
#include "support/LogCapture.h"
#include "support/ShaderFolder.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The engine builds its own shaders from the real root first; test shaders come from a folder.
class ShaderProgramTest : public EngineTest {
protected:
    // Held in an optional so the folder is created in SetUp, after the engine has built its own
    // shaders.
    std::optional<ShaderFolder> shader_folder;
    OwnedShaders owned;

    void SetUp() override
    {
        EngineTest::SetUp();
        shader_folder.emplace();
    }
    // Valid only after SetUp has run.
    ShaderFolder& folder() { return *shader_folder; }

    // Writes the source first, because owned.compute reads the path from the folder.
    ShaderProgram* compute_program(const char* path, const std::string& text)
    {
        folder().write(path, text);
        return owned.compute(path);
    }

    // Returns a GPU-readable and GPU-writable buffer of `size` bytes that the shaders write
    // results into.
    GpuBuffer* storage(uint32_t size)
    {
        GpuBufferDesc desc;
        desc.size = size;
        desc.gpu_read = true;
        desc.gpu_write = true;
        return new GpuBuffer(desc);
    }
};

// A vec2 output at location 0 that draw_fragment reads as a vec2 at the same location, so the two
// stages link.
const char* const draw_vertex = "layout(location = 0) out vec2 v;\n"
                                "void main() { v = vec2(0.5); gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
const char* const draw_fragment = "layout(location = 0) in vec2 v;\n"
                                  "layout(location = 0) out vec4 colour;\n"
                                  "void main() { colour = vec4(v, 0.0, 1.0); }\n";
// Same location, another type: compiles alone, fails to link with the vertex stage above.
const char* const mismatched_fragment = "layout(location = 0) in flat ivec3 v;\n"
                                        "layout(location = 0) out vec4 colour;\n"
                                        "void main() { colour = vec4(v, 1.0); }\n";

} // namespace

TEST_F(ShaderProgramTest, DispatchRoundsThreadCountsUpToWholeGroups)
{
    ShaderProgram* program = compute_program("groups.comp", "layout(local_size_x = 8, local_size_y = 8) in;\n"
                                                            "BUFFER_BLOCK(result, uint);\n"
                                                            "void main() {\n"
                                                            "    if (gl_GlobalInvocationID == uvec3(0)) {\n"
                                                            "        result_data[0] = gl_NumWorkGroups.x;\n"
                                                            "        result_data[1] = gl_NumWorkGroups.y;\n"
                                                            "        result_data[2] = gl_NumWorkGroups.z;\n"
                                                            "    }\n"
                                                            "}\n");
    ASSERT_TRUE(program->linked);
    GpuBuffer* result = storage(16);
    program->use();
    program->set_buffer("result", result);

    // When round_up is true, x, y and z are thread counts divided up into whole groups of the
    // local size. When it is false, they are group counts used as given.
    struct Case {
        int32_t x, y, z;
        bool round_up;
        std::array<uint32_t, 3> groups; // all 0: nothing ran
    };
    // Worked numbers with a local size of 8x8x1: 1921 threads gives 241 groups (240.125 rounded
    // up) and 1081 gives 136. A thread count of 0 in z still runs one group, but 0 groups in z
    // runs nothing, so the buffer keeps its cleared zeros.
    const Case cases[] = {
        {1920, 1080, 1, true, {240, 135, 1}},
        {1921, 1081, 1, true, {241, 136, 1}},
        {1920, 1080, 0, true, {240, 135, 1}},
        {8, 8, 3, true, {1, 1, 3}}, // the local size in z is 1: three threads are three groups
        {3, 2, 1, false, {3, 2, 1}},
        {3, 2, 0, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " x " << c.z << (c.round_up ? " threads" : " groups"));
        // Clearing first means a dispatch that runs nothing reads back zeros instead of the
        // previous case's counts.
        result->clear();
        program->dispatch(c.x, c.y, c.z, c.round_up);
        // Only invocation 0 writes gl_NumWorkGroups, so the first three uints hold the group
        // counts of this dispatch.
        std::vector<uint32_t> groups = read_buffer<uint32_t>(*result, 0, 3);
        EXPECT_EQ(groups[0], c.groups[0]);
        EXPECT_EQ(groups[1], c.groups[1]);
        EXPECT_EQ(groups[2], c.groups[2]);
    }
    // After a dispatch the program has read its local size from the shader: 8, 8 and 1.
    EXPECT_EQ(program->work_group_size[0], 8);
    EXPECT_EQ(program->work_group_size[1], 8);
    EXPECT_EQ(program->work_group_size[2], 1);
}

TEST_F(ShaderProgramTest, DispatchWithoutAWorkGroupSizeRunsNothing)
{
    // `nope` is not valid GLSL, so the compile fails and there is nothing to link.
    folder().write("broken.comp", "layout(local_size_x = 8) in;\nvoid main() { nope }\n");
    ShaderProgram* program = owned.compute("broken.comp");
    take_gl_errors(); // the driver's report of the failed compile
    ASSERT_EQ(program->id, 0u);
    EXPECT_FALSE(program->linked);
    LogCapture log;
    program->use();
    // Without a linked program there is no work-group size. The dispatch logs the shader's path,
    // runs nothing and leaves the size at -1.
    program->dispatch(64, 64, 1, true);
    EXPECT_NE(log.text().find("broken.comp"), std::string::npos);
    EXPECT_EQ(program->work_group_size[0], -1);
}

TEST_F(ShaderProgramTest, EveryTypedSetterReachesItsUniform)
{
    // The shader reads the last component of each vector while the test sets the others to 0. A
    // setter that drops or shifts a component therefore gives a wrong number.
    ShaderProgram* program = compute_program("setters.comp", "layout(local_size_x = 1) in;\n"
                                                             "uniform int i1;\n"
                                                             "uniform float f1;\n"
                                                             "uniform mat4 m;\n"
                                                             "uniform ivec2 i2;\n"
                                                             "uniform vec2 f2;\n"
                                                             "uniform ivec3 i3;\n"
                                                             "uniform vec3 f3;\n"
                                                             "uniform ivec4 i4;\n"
                                                             "uniform vec4 f4;\n"
                                                             "uniform bool b;\n"
                                                             "uniform int tex_slot;\n"
                                                             "uniform uint64_t address;\n"
                                                             "BUFFER_BLOCK(result, float);\n"
                                                             "void main() {\n"
                                                             "    result_data[0] = float(i1);\n"
                                                             "    result_data[1] = f1;\n"
                                                             "    result_data[2] = m[1][2];\n"
                                                             "    result_data[3] = float(i2.y);\n"
                                                             "    result_data[4] = f2.y;\n"
                                                             "    result_data[5] = float(i3.z);\n"
                                                             "    result_data[6] = f3.z;\n"
                                                             "    result_data[7] = float(i4.w);\n"
                                                             "    result_data[8] = f4.w;\n"
                                                             "    result_data[9] = b ? 1.0 : 0.0;\n"
                                                             "    result_data[10] = float(tex_slot);\n"
                                                             "    result_data[11] = float(address & 0xFFFFul);\n"
                                                             "}\n");
    ASSERT_TRUE(program->linked);
    GpuBuffer* result = storage(64);
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.internal_format = GL_RGBA8;
    Texture* texture = engine->textures->create(desc).element;
    ASSERT_NE(texture, nullptr);

    mat4 matrix;
    // Matches m[1][2] in the shader, which indexes the column first and then the row.
    matrix[1].z = 12.5f; // column 1, row 2
    program->set_int("i1", -7);
    program->set_float("f1", 1.25f);
    program->set_mat4("m", matrix);
    program->set_ivec2("i2", 0, 22);
    program->set_vec2("f2", 0.0f, 2.5f);
    program->set_ivec3("i3", 0, 0, 33);
    program->set_vec3("f3", 0.0f, 0.0f, 3.5f);
    program->set_ivec4("i4", 0, 0, 0, 44);
    program->set_vec4("f4", 0.0f, 0.0f, 0.0f, 4.5f);
    program->set_bool("b", true);
    // The int uniform receives the texture's slot, which is compared against texture->slot below.
    program->set_texture("tex_slot", texture);
    // On a uint64_t uniform, set_buffer stores the buffer's GPU address. The shader returns its
    // low 16 bits, which a float holds exactly.
    program->set_buffer("address", result);
    program->set_buffer("result", result);
    program->use();
    program->dispatch(1, 1, 1, false);

    std::vector<float> values = read_buffer<float>(*result, 0, 12);
    const float expected[] = {-7.0f, 1.25f, 12.5f, 22.0f, 2.5f, 33.0f, 3.5f, 44.0f, 4.5f, 1.0f,
                              static_cast<float>(texture->slot), static_cast<float>(result->gpu_address & 0xFFFF)};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(values[i], expected[i]) << "value " << i;
}

TEST_F(ShaderProgramTest, UniformCacheAsksGlOncePerNameAndKeepsMissingNames)
{
    ShaderProgram* program = compute_program("cache.comp", "layout(local_size_x = 1) in;\n"
                                                           "uniform float used;\n"
                                                           "uniform float unused; // removed by the linker\n"
                                                           "BUFFER_BLOCK(result, float);\n"
                                                           "void main() { result_data[0] = used; }\n");
    ASSERT_TRUE(program->linked);
    // Four calls with two distinct names give two cache entries. "unused" is cached even though
    // the linker removed it, and the name built at run time finds the same entry as the literal
    // "used", so names are matched by their text.
    program->set_float("unused", 3.0f);
    program->set_float("used", 1.0f);
    const std::string same_name_built_at_run_time = std::string("us") + "ed";
    program->set_float(same_name_built_at_run_time.c_str(), 2.0f);
    program->set_float("unused", 4.0f);

    EXPECT_EQ(program->uniforms.count, 2);
    EXPECT_EQ(program->uniforms.find("unused"), -1);
    EXPECT_GE(program->uniforms.find("used"), 0);
}

TEST_F(ShaderProgramTest, UniformCacheRefusesAThirtyThirdName)
{
    ShaderProgram* program = compute_program("many.comp", "layout(local_size_x = 1) in;\nvoid main() {}\n");
    std::vector<std::string> names;
    // 33 names against a cache of 32: the first 32 are stored, and name_32 is logged and left out.
    for (int i = 0; i < 33; ++i)
        names.push_back("name_" + std::to_string(i));
    LogCapture log;
    for (const std::string& name : names)
        program->set_int(name.c_str(), 1);
    const std::string logged = log.text();
    EXPECT_EQ(program->uniforms.count, 32);
    EXPECT_NE(logged.find("name_32"), std::string::npos) << logged;
    EXPECT_EQ(program->uniforms.index_of("name_32"), -1);
}

TEST_F(ShaderProgramTest, FailedLinkKeepsThePreviousProgram)
{
    // draw_vertex with mismatched_fragment: each stage compiles, but they fail to link.
    folder().write("p.vert", draw_vertex);
    folder().write("p.frag", mismatched_fragment);
    Shader* vertex = owned.shader("p.vert");
    Shader* fragment = owned.shader("p.frag");
    ASSERT_TRUE(vertex->valid && fragment->valid);

    LogCapture log;
    ShaderProgram* program = owned.program({vertex, fragment, nullptr, nullptr});
    // The link error names both stage paths, joined by " + ".
    EXPECT_NE(log.text().find("link error in program " + folder().root() + "p.vert + " + folder().root() + "p.frag: "),
              std::string::npos);
    take_gl_errors(); // the driver's report of the failed link
    // With no earlier program to fall back on, a failed first link leaves id 0.
    EXPECT_EQ(program->id, 0u);
    EXPECT_FALSE(program->linked);

    folder().write("p.frag", draw_fragment);
    // A reload only recompiles the stage; the program must be linked again to use it.
    fragment->reload();
    program->link();
    ASSERT_TRUE(program->linked);
    const uint32_t good = program->id;
    EXPECT_NE(good, 0u);

    folder().write("p.frag", mismatched_fragment);
    fragment->reload();
    // The link fails again, but the last good program stays current and linked, and its GL object
    // still exists.
    program->link();
    take_gl_errors();
    EXPECT_TRUE(program->linked);
    EXPECT_EQ(program->id, good);
    EXPECT_TRUE(glIsProgram(good));
}

TEST_F(ShaderProgramTest, RelinkAfterReloadReplacesTheProgramAndForgetsItsLocations)
{
    ShaderProgram* program = compute_program("r.comp", "layout(local_size_x = 4) in;\n"
                                                       "uniform float a;\n"
                                                       "BUFFER_BLOCK(result, float);\n"
                                                       "void main() { result_data[0] = a; }\n");
    ASSERT_TRUE(program->linked);
    GpuBuffer* result = storage(16);
    program->use();
    program->set_float("a", 1.0f);
    program->set_buffer("result", result);
    // Four threads with a local size of 4 make one group. The cache then holds "a" and "result",
    // so the count is 2.
    program->dispatch(4, 1, 1, true);
    EXPECT_EQ(program->uniforms.count, 2);
    EXPECT_EQ(program->work_group_size[0], 4);
    const uint32_t old_id = program->id;

    // A new uniform before "a" can move its location.
    folder().write("r.comp", "layout(local_size_x = 2) in;\n"
                           "uniform vec4 before;\n"
                           "uniform float a;\n"
                           "BUFFER_BLOCK(result, float);\n"
                           "void main() { result_data[0] = a + before.x; }\n");
    program->compute->reload();
    program->link();
    EXPECT_NE(program->id, old_id);
    GLint deleted = GL_FALSE; // the old program is current, so GL only flags it
    glGetProgramiv(old_id, GL_DELETE_STATUS, &deleted);
    EXPECT_EQ(deleted, GL_TRUE);
    // Relinking empties the location cache and resets the work-group size to -1, because a new
    // uniform can move locations and the local size changed from 4 to 2.
    EXPECT_EQ(program->uniforms.count, 0);
    EXPECT_EQ(program->work_group_size[0], -1);

    program->use();
    program->set_float("a", 5.0f);
    program->set_vec4("before", 0.25f, 0.0f, 0.0f, 0.0f);
    program->set_buffer("result", result);
    // Two threads with a local size of 2 make one group, and a + before.x is 5 + 0.25 = 5.25.
    program->dispatch(2, 1, 1, true);
    EXPECT_EQ(read_buffer<float>(*result, 0, 1)[0], 5.25f);
}

TEST_F(ShaderProgramTest, ShadowOptionSwapsInTheShadowStages)
{
    folder().write("e.vert", "void main() {\n"
                           "#ifdef SHADOW_MAP\n"
                           "    gl_Position = vec4(0.0, 0.0, 0.5, 1.0);\n"
                           "#else\n"
                           "    gl_Position = vec4(1.0);\n"
                           "#endif\n"
                           "}\n");
    folder().write("e.frag", draw_fragment);
    Shader* vertex = owned.shader("e.vert");
    ShaderStages stages = {vertex, owned.shader("e.frag"), nullptr, nullptr};
    // With true, the stage array passed in is changed in place. The vertex stage becomes a new
    // shader over the same path with SHADOW_MAP as its first define, and the fragment stage
    // becomes the engine's shadow fragment shader, which records this program as its latest user.
    ShaderProgram* program = owned.program(stages, true);
    EXPECT_NE(stages[0], vertex);
    EXPECT_EQ(stages[0]->path, vertex->path);
    EXPECT_EQ(stages[0]->defines.index_of("SHADOW_MAP"), 0);
    EXPECT_EQ(stages[1], engine->shadow_fragment_shader);
    EXPECT_EQ(program->vertex, stages[0]);
    EXPECT_EQ(program->fragment, engine->shadow_fragment_shader);
    EXPECT_TRUE(program->linked);
    EXPECT_EQ(program->shadow_variant, nullptr);
    ASSERT_FALSE(engine->shadow_fragment_shader->users.empty());
    EXPECT_EQ(engine->shadow_fragment_shader->users.back(), program);
}

// The list the benchmarks read to time nothing that a failed shader did not draw.
TEST_F(ShaderProgramTest, FailedProgramsAreListedWhileTheirLastLinkFails)
{
    // The engine registry's list of programs whose latest link failed, whether because a stage did
    // not compile or because the link itself did not.
    const std::vector<const ShaderProgram*>& failed = engine->shader_registry->failed_programs;
    // Counts entries rather than testing membership, so a program listed twice would show as 2.
    const auto listed = [&](const ShaderProgram* program) { return std::ranges::count(failed, program); };
    LogCapture log; // the compile and link errors

    folder().write("broken.comp", "layout(local_size_x = 8) in;\nvoid main() { nope }\n");
    folder().write("p.vert", draw_vertex);
    folder().write("p.frag", mismatched_fragment);
    ShaderProgram* uncompiled = owned.compute("broken.comp");
    Shader* fragment = owned.shader("p.frag");
    ShaderStages stages = {owned.shader("p.vert"), fragment, nullptr, nullptr};
    // Built with new, not through owned, so the test can delete it at the end and check that it
    // leaves the list.
    auto* unlinked = new ShaderProgram(stages, false);
    take_gl_errors(); // the driver's reports of the failed compile and link
    EXPECT_EQ(listed(uncompiled), 1);
    EXPECT_EQ(listed(unlinked), 1);
    // link_failure gives the reason: a stage that did not compile is named alone, and a failed
    // link names the program's stages.
    EXPECT_EQ(link_failure(*uncompiled), "shader " + folder().root() + "broken.comp did not compile");
    EXPECT_EQ(link_failure(*unlinked), "program " + folder().root() + "p.vert + " + folder().root() + "p.frag did not link");

    // Linking again after a failure lists the program once.
    uncompiled->link();
    EXPECT_EQ(listed(uncompiled), 1);

    folder().write("p.frag", draw_fragment);
    fragment->reload();
    unlinked->link();
    ASSERT_TRUE(unlinked->linked);
    // A successful link removes the program from the list.
    EXPECT_EQ(listed(unlinked), 0);

    // A later failure lists it again, though the previous program still draws.
    folder().write("p.frag", "void main() { nope }\n");
    fragment->reload();
    unlinked->link();
    take_gl_errors();
    EXPECT_EQ(listed(unlinked), 1);
    // After a success, the reason refers to the stage that now fails to compile, not the earlier
    // link error.
    EXPECT_EQ(link_failure(*unlinked), "shader " + folder().root() + "p.frag did not compile");

    // Deleting the program takes it off the list. `uncompiled` stays listed because it still
    // exists.
    delete unlinked;
    EXPECT_EQ(listed(unlinked), 0);
    EXPECT_EQ(listed(uncompiled), 1);
}
