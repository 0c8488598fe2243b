#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"

#include <GL/glew.h>
#include <algorithm>
#include <deque>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Stages that cannot be built by the pairing rules below: the program they belong in.
struct SpecialProgram {
    const char* stage;
    const char* vertex;
    const char* fragment;
    bool shadow_map; // built with SHADOW_MAP, as the engine builds it
};
const SpecialProgram special_programs[] = {
    {"engine/geom_shader.geom", "engine/fullscreen_quad.vert", "engine/passthru.frag", true},
};

// Fragment stages built over a vertex stage of another name than their own: the game's screen
// passes take the camera from theirs.
struct FragmentVertex {
    const char* fragment;
    const char* vertex;
};
const FragmentVertex fragment_vertex_stages[] = {
    {"di.frag", "scene_zyb_2024/screen.vert"},
    {"gi_proj.frag", "scene_zyb_2024/screen.vert"},
    {"taa.frag", "scene_zyb_2024/screen.vert"},
    {"scene_zyb_2024/post.frag", "scene_zyb_2024/screen.vert"},
};

const SpecialProgram* special_program_for(const std::string& path)
{
    for (const SpecialProgram& special : special_programs)
        if (path == special.stage)
            return &special;
    return nullptr;
}

// Every stage file under the shader root, relative to it; included pieces (".glsl") are not stages.
std::vector<std::string> shader_files()
{
    const std::filesystem::path root = shader_root();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() != ".glsl")
            files.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string with_ending(const std::string& path, const char* ending)
{
    return path.substr(0, path.size() - 5) + ending;
}

bool exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::path(shader_root()) / path);
}

std::string vertex_stage_for(const std::string& fragment)
{
    for (const FragmentVertex& pair : fragment_vertex_stages)
        if (fragment == pair.fragment)
            return pair.vertex;
    const std::string vertex = with_ending(fragment, ".vert");
    return exists(vertex) ? vertex : "engine/fullscreen_quad.vert";
}

} // namespace

using ShaderFilesTest = EngineTest;

TEST_F(ShaderFilesTest, EngineShadersAndProgramsAreBuilt)
{
    for (const Shader* shader : {engine->shadow_fragment_shader, engine->shadow_geometry_shader,
                                 engine->fullscreen_vertex_shader}) {
        ASSERT_NE(shader, nullptr);
        EXPECT_TRUE(shader->valid) << shader->path;
    }
    EXPECT_EQ(engine->shadow_fragment_shader->defines.index_of("SHADOW_MAP"), 0);
    EXPECT_EQ(engine->shadow_geometry_shader->defines.index_of("SHADOW_MAP"), 0);
    for (const ShaderProgram* program :
         {engine->clean_dbg_program, engine->gif_program, engine->debug_drawer_program.program}) {
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->linked);
    }
    EXPECT_EQ(engine->gif_program->vertex, engine->fullscreen_vertex_shader);
    EXPECT_EQ(engine->gui->quit, 0);
}

// Fragment stages are built over their listed vertex stage, else the one of the same name, else
// the full-screen one; vertex stages over the fragment stage of the same name, else the
// pass-through one; compute stages alone; other stages as the table above says.
TEST_F(ShaderFilesTest, EveryShaderFileCompilesAndLinksInItsProgram)
{
    std::deque<std::string> paths; // shaders keep their path by reference
    OwnedShaders owned;
    auto stage = [&](const std::string& path, bool shadow_map) {
        ShaderDefines defines;
        if (shadow_map)
            defines.add("SHADOW_MAP", "");
        Shader* shader = owned.shader(paths.emplace_back(path), defines);
        EXPECT_TRUE(shader->valid) << path << (shadow_map ? " (SHADOW_MAP)" : "") << "\n" << shader->info_log;
        return shader;
    };

    const std::vector<std::string> files = shader_files();
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ShaderStages stages = {};
        const uint32_t type = shader_type_for_path(path);
        if (const SpecialProgram* special = special_program_for(path)) {
            stages = {stage(special->vertex, false), stage(special->fragment, special->shadow_map),
                      stage(path, special->shadow_map), nullptr};
        } else if (type == GL_COMPUTE_SHADER) {
            stages = {stage(path, false), nullptr, nullptr, nullptr};
        } else if (type == GL_FRAGMENT_SHADER) {
            stages = {stage(vertex_stage_for(path), false), stage(path, false), nullptr, nullptr};
        } else if (type == GL_VERTEX_SHADER) {
            const std::string fragment = with_ending(path, ".frag");
            stages = {stage(path, false), stage(exists(fragment) ? fragment : "engine/passthru.frag", false),
                      nullptr, nullptr};
        } else {
            ADD_FAILURE() << "no rule builds " << path << ": add it to the table of special programs";
            continue;
        }
        ShaderProgram* program = owned.program(stages);
        EXPECT_TRUE(program->linked);
        EXPECT_NE(program->id, 0u);
    }
    EXPECT_EQ(engine->gui->quit, 0) << "a shader file could not be opened";
}

TEST(ShaderPrelude, SlotTextureArraysAreIndexedOnlyByConstants)
{
    // GLSL 4.50 leaves a sampler array indexed by a value that varies within a draw undefined; the
    // slot of a 2D-drawer rectangle varies per rectangle, so its look-up selects among constants.
    std::ifstream file(std::filesystem::path(shader_root()) / "include.glsl");
    const std::string prelude((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t begin = prelude.find("#define SLOT_TEXTURES");
    ASSERT_NE(begin, std::string::npos);
    // The macro runs to the first line that does not end in a continuation.
    size_t end = begin;
    do
        end = prelude.find('\n', end + 1);
    while (end != std::string::npos && prelude[end - 1] == '\\');
    const std::string macro = prelude.substr(begin, end - begin);
    size_t indexings = 0;
    for (size_t at = macro.find("slot_textures["); at != std::string::npos; at = macro.find("slot_textures[", at + 1)) {
        const size_t index = at + std::string_view("slot_textures[").size();
        const size_t close = macro.find(']', index);
        ASSERT_NE(close, std::string::npos);
        const std::string inside = macro.substr(index, close - index);
        EXPECT_TRUE(!inside.empty() && std::all_of(inside.begin(), inside.end(), ::isdigit)) << inside;
        ++indexings;
    }
    EXPECT_GT(indexings, 0u);
}
