/*
 * Links GL programs from compiled Shader stages and sets their uniforms. The constructor sorts the
 * stages into four stage pointers by GL type, adds itself to each stage's users list and links.
 * link() refuses to run until every needed stage is valid, and both a refusal and a failed link
 * are recorded in the engine's failed-program list, which a later successful link or the
 * destructor clears. Each successful link resets the cached uniform locations and the work-group
 * size, so setters and dispatch look them up again on the new GL program. release_program deletes
 * a program, then its stages that nothing else uses.
 */
#include "gl/ShaderProgram.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/ShaderDefines.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every stage's file, so a link error points at all the files that take part.
std::string program_name(const ShaderProgram& program)
{
    std::string name;
    // Stages are joined in the order compute, vertex, geometry, fragment, with " + " between shown
    // paths.
    for (const Shader* shader : {program.compute, program.vertex, program.geometry, program.fragment}) {
        if (!shader)
            continue;
        if (!name.empty())
            name += " + ";
        name += shown_shader_path(shader_root(), shader->path);
    }
    return name.empty() ? "(no stages)" : name;
}

bool valid(const Shader* shader)
{
    return shader && shader->valid;
}

// Puts `program` in the engine's list of failed programs, or takes it out.
void set_link_failed(const ShaderProgram* program, bool failed)
{
    // Without an engine or a registry there is no list to keep, so nothing is recorded.
    if (!g_engine || !g_engine->shader_registry)
        return;
    std::vector<const ShaderProgram*>& list = g_engine->shader_registry->failed_programs;
    // Erasing first keeps each program in the list at most once, and moves a program that fails
    // again to the end.
    std::erase(list, program);
    if (failed)
        list.push_back(program);
}

} // namespace

int32_t UniformCache::find(const char* name) const
{
    const int32_t index = index_of(name);
    return index >= 0 ? values[index] : -1;
}

// The temporary array binds to the lvalue overload, so the shadow rewrite of slots 0 and 1 lands
// in the temporary and is dropped with it.
ShaderProgram::ShaderProgram(ShaderStages&& stages, bool shadow)
    : ShaderProgram(stages, shadow)
{
}

ShaderProgram::ShaderProgram(ShaderStages& stages, bool shadow)
{
    if (shadow) {
        // The SHADOW_MAP copy is a new Shader made here; it is not one of the engine's stages, so
        // release_program deletes it once no program uses it.
        ShaderDefines defines;
        defines.add("SHADOW_MAP", "");
        stages[0] = stages[0]->clone_with_defines(defines);
        stages[1] = g_engine->shadow_fragment_shader;
    }
    for (Shader* shader : stages) {
        if (!shader)
            continue;
        // Registering here lets whoever reloads this shader relink this program; the destructor
        // undoes it.
        shader->users.push_back(this);
        switch (shader->type) {
        case GL_COMPUTE_SHADER:
            compute = shader;
            break;
        case GL_FRAGMENT_SHADER:
            fragment = shader;
            break;
        case GL_VERTEX_SHADER:
            vertex = shader;
            break;
        case GL_GEOMETRY_SHADER:
            geometry = shader;
            break;
        default:
            break;
        }
    }
    link();
}

ShaderProgram::~ShaderProgram()
{
    set_link_failed(this, false); // a program that goes leaves the list
    // Leaving each stage's users list is what lets release_program see a stage as unused.
    for (Shader* shader : {vertex, fragment, compute, geometry})
        if (shader)
            std::erase(shader->users, this);
    if (id != 0)
        glDeleteProgram(id);
}

void release_program(ShaderProgram*& program)
{
    if (!program)
        return;
    // The stage pointers are copied before delete, because the program cannot be read afterwards;
    // by then the destructor has taken it out of every stage's users.
    const ShaderStages stages = {program->vertex, program->fragment, program->compute, program->geometry};
    delete program;
    program = nullptr;
    // These stages are shared by many programs, so they are kept here even when their users list
    // is empty.
    const Shader* const engine_stages[] = {g_engine->fullscreen_vertex_shader, g_engine->shadow_fragment_shader,
                                           g_engine->shadow_geometry_shader};
    for (Shader* shader : stages)
        if (shader && shader->users.empty() && std::ranges::find(engine_stages, shader) == std::end(engine_stages))
            delete shader;
}

void ShaderProgram::link()
{
    GLuint p = 0;
    // A program with a vertex stage is a draw program, which needs valid vertex and fragment
    // stages and, if present, a valid geometry stage; any other program is taken as compute.
    if (vertex) {
        // Checking before glCreateProgram means a refused link makes no GL object and leaves id
        // and the old program untouched.
        if (!valid(vertex) || !valid(fragment) || (geometry && !geometry->valid)) {
            set_link_failed(this, true);
            return;
        }
        p = glCreateProgram();
        glAttachShader(p, vertex->id);
        glAttachShader(p, fragment->id);
        if (geometry)
            glAttachShader(p, geometry->id);
    } else {
        if (!valid(compute)) {
            set_link_failed(this, true);
            return;
        }
        p = glCreateProgram();
        glAttachShader(p, compute->id);
    }
    glLinkProgram(p);

    GLint status = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        // The log is read into 1000 bytes; length, which leaves out the terminating zero, trims
        // it, and a longer log is cut at that size.
        std::string log(1000, '\0');
        GLsizei length = 0;
        glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), &length, log.data());
        log.resize(static_cast<size_t>(length));
        LOG_ERROR("link error in program {}: {}", program_name(*this), log);
        // Only the new object goes; id still names the last good program, so drawing goes on while
        // a shader is edited.
        glDeleteProgram(p);
        set_link_failed(this, true);
        return;
    }
    // The old program is deleted only after its replacement has linked.
    if (id > 0)
        glDeleteProgram(id);
    id = p;
    linked = true;
    links += 1;
    // Locations, resources and the local size belong to the program they were read from.
    uniforms.count = 0;
    // -1 marks the size as unknown, so the next rounded dispatch queries it from the new program.
    work_group_size[0] = work_group_size[1] = work_group_size[2] = -1;
    bindings.build(id);
    set_link_failed(this, false);
}

std::string link_failure(const ShaderProgram& program)
{
    // For a draw program whose vertex and fragment stages both failed, the vertex file is named.
    for (const Shader* shader : {program.compute, program.vertex, program.geometry, program.fragment})
        if (shader && !shader->valid)
            return "shader " + shown_shader_path(shader_root(), shader->path) + " did not compile";
    // Every stage is valid, so the stages compiled but did not link together, and all the files
    // are named.
    return "program " + program_name(program) + " did not link";
}

void ShaderProgram::use()
{
    glUseProgram(id);
    bindings.bind();
}

bool ShaderProgram::query_work_group_size()
{
    // Only a linked compute program is queried; otherwise the stored values stand (-1 after a
    // link) and the result is false.
    if (linked && compute)
        glGetProgramiv(id, GL_COMPUTE_WORK_GROUP_SIZE, work_group_size);
    return work_group_size[0] > 0 && work_group_size[1] > 0 && work_group_size[2] > 0;
}

void ShaderProgram::dispatch(int32_t x, int32_t y, int32_t z, bool round_up)
{
    if (!round_up) {
        glDispatchCompute(static_cast<GLuint>(x), static_cast<GLuint>(y), static_cast<GLuint>(z));
        return;
    }
    // The size is queried once per link and reused after that.
    const bool known = work_group_size[0] > 0 && work_group_size[1] > 0 && work_group_size[2] > 0;
    if (!known && !query_work_group_size()) {
        LOG_ERROR("dispatch of {}: the program has no compute work-group size", program_name(*this));
        return;
    }
    const int32_t gx = work_group_size[0];
    const int32_t gy = work_group_size[1];
    const int32_t gz = work_group_size[2];
    // Thread counts round up to whole groups: x = 100 with a local size of 64 gives (100 + 63) /
    // 64 = 2 groups, and x = 0 gives 0.
    const int32_t groups_x = (x + gx - 1) / gx;
    const int32_t groups_y = (y + gy - 1) / gy;
    // A z of 0 or 1 gives one group, so two-dimensional work may pass z = 0.
    const int32_t groups_z = z > 1 ? (z + gz - 1) / gz : 1;
    glDispatchCompute(static_cast<GLuint>(groups_x), static_cast<GLuint>(groups_y), static_cast<GLuint>(groups_z));
}

int32_t ShaderProgram::uniform_location(const char* name)
{
    // The cache holds -1 entries too, so GL is asked about a missing name only once per link.
    if (uniforms.contains(name))
        return uniforms.find(name);
    if (id == 0)
        return -1; // nothing linked yet: nothing to look up, and nothing worth caching
    const int32_t location = glGetUniformLocation(id, name);
    // link() empties the cache, so a location never outlives the program it was read from.
    uniforms.insert(name, location);
    return location;
}

bool ShaderProgram::is_current() const
{
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // Program 0 is current when nothing is bound; the id check keeps a program that never linked
    // from counting as current then.
    return id != 0 && static_cast<uint32_t>(current) == id;
}

void ShaderProgram::set_int(const char* name, int32_t value)
{
    set_at(uniform_location(name), value);
}

void ShaderProgram::set_float(const char* name, float value)
{
    set_at(uniform_location(name), value);
}

void ShaderProgram::set_buffer(const char* name, const GpuBuffer* buffer)
{
    const int32_t location = uniform_location(name);
    // When bindings takes the name as a storage block it handles the buffer; otherwise the name is
    // a uint64 uniform and gets the buffer's GPU address, and a null buffer leaves it as it was.
    if (bindings.set_buffer(name, buffer, is_current()))
        return;
    if (buffer)
        set_at(location, buffer->gpu_address);
}

void ShaderProgram::set_buffer_range(const char* name, const GpuBuffer* buffer, uint64_t offset, uint64_t bytes)
{
    bindings.set_buffer_range(name, buffer, offset, bytes, is_current());
}

void ShaderProgram::set_texture(const char* name, const Texture* texture)
{
    const int32_t location = uniform_location(name);
    // When bindings does not take the name, it is an int uniform and gets the texture's slot, -1
    // for a null texture.
    if (bindings.set_texture(name, texture, is_current()))
        return;
    set_at(location, texture ? texture->slot : -1);
}

void ShaderProgram::set_mat4(const char* name, mat4 value)
{
    set_at(uniform_location(name), value);
}

void ShaderProgram::set_ivec2(const char* name, int32_t x, int32_t y)
{
    set_at(uniform_location(name), std::array<int32_t, 2>{x, y});
}

void ShaderProgram::set_vec2(const char* name, float x, float y)
{
    set_at(uniform_location(name), std::array<float, 2>{x, y});
}

void ShaderProgram::set_ivec3(const char* name, int32_t x, int32_t y, int32_t z)
{
    set_at(uniform_location(name), std::array<int32_t, 3>{x, y, z});
}

void ShaderProgram::set_vec3(const char* name, float x, float y, float z)
{
    set_at(uniform_location(name), std::array<float, 3>{x, y, z});
}

void ShaderProgram::set_ivec4(const char* name, int32_t x, int32_t y, int32_t z, int32_t w)
{
    set_at(uniform_location(name), std::array<int32_t, 4>{x, y, z, w});
}

void ShaderProgram::set_vec4(const char* name, float x, float y, float z, float w)
{
    set_at(uniform_location(name), std::array<float, 4>{x, y, z, w});
}

void ShaderProgram::set_bool(const char* name, bool value)
{
    // GLSL bool uniforms are set through the int setter, as 1 or 0.
    set_at(uniform_location(name), int32_t{value ? 1 : 0});
}

void ShaderProgram::use_slot_textures(const char* array_name, std::span<const Texture* const> textures)
{
    bindings.set_slot_textures(array_name, textures, is_current());
}

// Location -1 (a name the program does not have) sets nothing, as GL itself would.

void ShaderProgram::set_at(int32_t location, int32_t value)
{
    // glProgramUniform writes to the named program without making it current, so setters work
    // before use() and leave the current program as it is.
    if (location >= 0)
        glProgramUniform1i(id, location, value);
}

void ShaderProgram::set_at(int32_t location, float value)
{
    if (location >= 0)
        glProgramUniform1f(id, location, value);
}

void ShaderProgram::set_at(int32_t location, uint64_t value)
{
    // This setter is from ARB_gpu_shader_int64; it carries buffer addresses for set_buffer.
    if (location >= 0)
        glProgramUniform1ui64ARB(id, location, value);
}

void ShaderProgram::set_at(int32_t location, const mat4& value)
{
    if (location >= 0)
        glProgramUniformMatrix4fv(id, location, 1, GL_FALSE, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<int32_t, 2>& value)
{
    if (location >= 0)
        glProgramUniform2iv(id, location, 1, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<float, 2>& value)
{
    if (location >= 0)
        glProgramUniform2fv(id, location, 1, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<int32_t, 3>& value)
{
    if (location >= 0)
        glProgramUniform3iv(id, location, 1, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<float, 3>& value)
{
    if (location >= 0)
        glProgramUniform3fv(id, location, 1, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<int32_t, 4>& value)
{
    if (location >= 0)
        glProgramUniform4iv(id, location, 1, value.data());
}

void ShaderProgram::set_at(int32_t location, const std::array<float, 4>& value)
{
    if (location >= 0)
        glProgramUniform4fv(id, location, 1, value.data());
}
