/*
 * Builds, for one linked program, a table of its sampler, image and storage-block entries found by
 * introspection, giving each a texture unit, image unit or storage binding, then records the
 * textures and buffers set by name and binds them, either at once or on every later bind. build
 * must run after linking and before any setter; it clears everything, so textures, buffers and
 * once-only error flags set earlier are lost. Driver limits and the integer-texture sampler are
 * queried once per process, so the first call needs a current GL context.
 */
#include "gl/ProgramBindings.h"

#include "engine/Logger.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The prelude's "Buff shared" block: declared at binding 0 on purpose, never moved.
constexpr const char* shared_block_name = "SharedBuffer";

// Driver limits, read once; a field a query leaves unwritten keeps its default here.
struct Limits {
    GLint texture_units = 0;
    GLint image_units = 0;
    GLint storage_bindings = 0;
    GLint64 block_size = 0;
    GLint storage_offset_alignment = 1;
};

const Limits& limits()
{
    // The lambda runs once, on the first call; every later call returns the same values even if
    // the context changes.
    static const Limits values = [] {
        Limits l;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &l.texture_units);
        glGetIntegerv(GL_MAX_IMAGE_UNITS, &l.image_units);
        glGetIntegerv(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, &l.storage_bindings);
        glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &l.block_size);
        glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &l.storage_offset_alignment);
        return l;
    }();
    return values;
}

bool is_sampler_type(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_1D_ARRAY_SHADOW:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
    case GL_INT_SAMPLER_1D:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_INT_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_1D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
    case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
        return true;
    default:
        return false;
    }
}

bool is_image_type(GLenum type)
{
    // The image types are one contiguous range of enums.
    return type >= GL_IMAGE_1D && type <= GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY;
}

std::string resource_name(GLuint program, GLenum interface, GLuint index)
{
    // GL_NAME_LENGTH counts the terminator, so the string is cut back at the first null; an array
    // reports its name with "[0]", which is dropped so lookups and the "_index" companion use the
    // bare name.
    const GLenum property = GL_NAME_LENGTH;
    GLint length = 0;
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &length);
    std::string name(static_cast<size_t>(length), '\0');
    glGetProgramResourceName(program, interface, index, length, nullptr, name.data());
    name.resize(std::strlen(name.c_str()));
    if (name.ends_with("[0]"))
        name.resize(name.size() - 3);
    return name;
}

// Integer textures sampled through a filtering sampler are incomplete and read zero.
GLuint nearest_sampler()
{
    // Made once and never deleted; shared by every program's integer textures.
    static const GLuint sampler = [] {
        GLuint s = 0;
        glCreateSamplers(1, &s);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return s;
    }();
    return sampler;
}

void bind_texture_unit(uint32_t unit, const Texture* texture)
{
    glBindTextureUnit(unit, texture->id);
    const bool integer = texture_integer_kind(texture->internal_format) != IntegerKind::none;
    // Sampler 0 lets a non-integer texture use its own filtering again after an integer texture
    // used the unit.
    glBindSampler(unit, integer ? nearest_sampler() : 0);
}

void bind_storage(uint32_t binding, const ProgramBindings::Entry& entry)
{
    const GpuBuffer* buffer = entry.buffer;
    // Buffers beyond the driver's block limit are bound over the part a block can address.
    const GLint64 limit = limits().block_size;
    // range_bytes 0 means the whole buffer, capped at the block limit: a limit of 128 MiB and a
    // 200 MiB buffer bind its first 128 MiB.
    if (entry.range_bytes == 0) {
        if (limit > 0 && static_cast<GLint64>(buffer->size) > limit)
            glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, buffer->id, 0, static_cast<GLsizeiptr>(limit));
        else
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer->id);
        return;
    }
    // set_buffer_range keeps only a range whose offset lies inside the buffer, so this subtraction
    // does not wrap; offset 64, 1000 bytes and a 512-byte buffer bind 448 bytes.
    uint64_t bytes = std::min<uint64_t>(entry.range_bytes, buffer->size - entry.range_offset);
    if (limit > 0)
        bytes = std::min<uint64_t>(bytes, static_cast<uint64_t>(limit));
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, buffer->id, static_cast<GLintptr>(entry.range_offset),
                      static_cast<GLsizeiptr>(bytes));
}

void bind_entry(const ProgramBindings::Entry& entry)
{
    switch (entry.kind) {
    case ProgramBindings::Kind::sampler:
        // Array element i goes to unit point + i; null elements leave their unit as it was.
        for (size_t i = 0; i < entry.textures.size(); ++i)
            if (entry.textures[i])
                bind_texture_unit(entry.point + static_cast<uint32_t>(i), entry.textures[i]);
        break;
    case ProgramBindings::Kind::image:
        // An image entry binds only its first texture, to its one unit.
        if (!entry.textures.empty())
            bind_image_unit(entry.point, entry.textures[0]);
        break;
    case ProgramBindings::Kind::storage_block:
        if (entry.buffer)
            bind_storage(entry.point, entry);
        break;
    }
}

// Logs a misuse of one entry the first time it happens, so a per-frame mistake does not flood.
void report_once(uint32_t program, ProgramBindings::Entry& entry, const char* what)
{
    if (entry.reported)
        return;
    // The flag lives in the entry, so it resets only when build makes the entries anew.
    entry.reported = true;
    LOG_ERROR("program {}, \"{}\": {}", program, entry.name, what);
}

// The unit a sampler or image uniform was given by its shader's binding layout; 0 when it was given none.
GLint declared_unit(uint32_t program, GLint location)
{
    GLint unit = 0;
    // After linking the uniform holds its binding layout value, or 0 without one, so a uniform
    // fixed to unit 0 is placed like one with no unit.
    glGetUniformiv(program, location, &unit);
    return unit;
}

// A sampler or image uniform outside any block, as the link left it.
struct OpaqueUniform {
    GLuint index = 0;
    bool sampler = false;
    GLint array_size = 1;
    GLint location = -1;
    GLint declared_unit = 0;
};

// The program's samplers and images in uniform order, read in one pass over its uniforms.
std::vector<OpaqueUniform> opaque_uniforms(uint32_t program)
{
    GLint uniform_count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniform_count);
    std::vector<OpaqueUniform> uniforms;
    for (GLint i = 0; i < uniform_count; ++i) {
        const GLenum properties[4] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION, GL_BLOCK_INDEX};
        GLint values[4] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 4, properties, 4, nullptr, values);
        const GLenum type = static_cast<GLenum>(values[0]);
        const bool sampler = is_sampler_type(type);
        // Block index -1 means the uniform is outside any block; non-opaque uniforms and uniforms
        // inside blocks are skipped.
        if (values[3] != -1 || (!sampler && !is_image_type(type)))
            continue;
        uniforms.push_back({.index = static_cast<GLuint>(i),
                            .sampler = sampler,
                            .array_size = values[1],
                            .location = values[2],
                            .declared_unit = declared_unit(program, values[2])});
    }
    return uniforms;
}

// Marks, per texture unit (`samplers`) or image unit of the driver, whether a uniform of that kind
// was fixed to it by the shader.
std::vector<bool> units_fixed_by_shader(const std::vector<OpaqueUniform>& uniforms, bool samplers, GLint units)
{
    // Unit 0 is never marked, as 0 also means no declared unit. Example: declared unit 5, an array
    // of 3 and 7 driver units mark units 5 and 6; unit 7 is past the range.
    std::vector<bool> fixed(static_cast<size_t>(std::max(units, 0)), false);
    for (const OpaqueUniform& uniform : uniforms)
        if (uniform.sampler == samplers && uniform.declared_unit > 0)
            for (GLint unit = uniform.declared_unit; unit < uniform.declared_unit + uniform.array_size && unit < units;
                 ++unit)
                fixed[static_cast<size_t>(unit)] = true;
    return fixed;
}

} // namespace

// Finds the first run of count free units at or after from, marks it taken and returns its first
// unit, or -1. Example: taken F T F F T, from 1, count 2: start 1 meets a taken unit, start 2
// gives units 2 and 3.
int32_t take_unit_run(std::vector<bool>& taken, uint32_t from, int32_t count)
{
    const auto units = static_cast<uint32_t>(taken.size());
    for (uint32_t start = from; start + static_cast<uint32_t>(count) <= units; ++start) {
        const auto first = taken.begin() + start;
        if (std::find(first, first + count, true) == first + count) {
            std::fill(first, first + count, true);
            return static_cast<int32_t>(start);
        }
    }
    return -1;
}

void bind_image_unit(uint32_t unit, const Texture* texture)
{
    // A cube map or a texture deeper than 1 is bound with all its layers, otherwise layer 0; level
    // 0 in both cases, with access and format taken from the texture.
    const bool layered = texture->depth > 1 || texture->cube;
    glBindImageTexture(unit, texture->id, 0, layered ? GL_TRUE : GL_FALSE, 0,
                       static_cast<GLenum>(texture->desc.image_access), texture->internal_format);
}

void ProgramBindings::clear()
{
    program = 0;
    entries.clear();
}

void ProgramBindings::build(uint32_t linked_program)
{
    // Starting from nothing keeps a relinked program from inheriting entries of the old one.
    clear();
    program = linked_program;
    const Limits& limit = limits();

    const std::vector<OpaqueUniform> uniforms = opaque_uniforms(program);
    // Units the shader fixed, then those given to named samplers and images as they are placed.
    std::vector<bool> taken_texture_units = units_fixed_by_shader(uniforms, true, limit.texture_units);
    std::vector<bool> taken_image_units = units_fixed_by_shader(uniforms, false, limit.image_units);
    for (const OpaqueUniform& uniform : uniforms) {
        const bool sampler = uniform.sampler;
        Entry entry;
        entry.name = resource_name(program, GL_UNIFORM, uniform.index);
        entry.kind = sampler ? Kind::sampler : Kind::image;
        entry.count = uniform.array_size;
        if (uniform.declared_unit != 0) {
            // The shader's own unit, which a scene may bind itself: setting the uniform would move it.
            entry.point = static_cast<uint32_t>(uniform.declared_unit);
        } else {
            // Named samplers and images, arrays included, go around the units the shader fixed for others.
            const int32_t start = take_unit_run(sampler ? taken_texture_units : taken_image_units,
                                                sampler ? first_named_texture_unit : 0, entry.count);
            if (start < 0) {
                LOG_ERROR("program {}, \"{}\": no {} units left: the driver has {}", program, entry.name,
                          sampler ? "texture" : "image", sampler ? limit.texture_units : limit.image_units);
                // The entry is dropped, so setters for this name return false.
                continue;
            }
            entry.point = static_cast<uint32_t>(start);
            std::vector<GLint> units(static_cast<size_t>(entry.count));
            for (int32_t u = 0; u < entry.count; ++u)
                units[static_cast<size_t>(u)] = static_cast<GLint>(entry.point) + u;
            // Array elements get consecutive units, matching bind_entry's point + i.
            glProgramUniform1iv(program, uniform.location, entry.count, units.data());
        }
        // A sampler array may have a companion uniform named with "_index", filled by
        // set_slot_textures; its location is -1 when the shader has none.
        if (sampler && entry.count > 1)
            entry.index_location = glGetUniformLocation(program, (entry.name + "_index").c_str());
        entries.push_back(std::move(entry));
    }

    GLint block_count = 0;
    glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &block_count);
    // Unbound blocks get consecutive bindings in block order: two such blocks take first_named and
    // first_named + 1.
    uint32_t next_binding = storage_binding::first_named;
    for (GLint i = 0; i < block_count; ++i) {
        Entry entry;
        entry.name = resource_name(program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i));
        entry.kind = Kind::storage_block;
        const GLenum property = GL_BUFFER_BINDING;
        GLint binding = 0;
        glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), 1, &property, 1, nullptr,
                               &binding);
        // A block declared without a binding sits at 0; it gets one of its own.
        if (binding == 0 && entry.name != shared_block_name) {
            // Past the driver's bindings the block gets no entry, so set_buffer on its name
            // returns false.
            if (static_cast<GLint>(next_binding) >= limit.storage_bindings) {
                LOG_ERROR("program {}, \"{}\": no storage bindings left", program, entry.name);
                continue;
            }
            binding = static_cast<GLint>(next_binding++);
            glShaderStorageBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(binding));
        }
        entry.point = static_cast<uint32_t>(binding);
        entries.push_back(std::move(entry));
    }
}

// Linear search by name; the first match wins, null when none does.
ProgramBindings::Entry* ProgramBindings::find(const char* name)
{
    for (Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// False only for an unknown name or a storage block; a misuse is logged once and still returns
// true. The entry's textures are cleared first, so after a rejected texture bind() binds nothing
// for it and its units keep whatever was last bound.
bool ProgramBindings::set_texture(const char* name, const Texture* texture, bool bind_now)
{
    Entry* entry = find(name);
    if (!entry || entry->kind == Kind::storage_block)
        return false;
    entry->textures.clear();
    if (!texture) {
        report_once(program, *entry, "no texture given");
        return true;
    }
    if (texture->slot < 0)
        return true; // the window's placeholder has no GL texture
    if (entry->kind == Kind::image && texture->image_handle == no_image_handle) {
        report_once(program, *entry, "the texture's format cannot be bound as an image");
        return true;
    }
    entry->textures.push_back(texture);
    // Without bind_now the texture reaches GL at the next bind().
    if (bind_now)
        bind_entry(*entry);
    return true;
}

bool ProgramBindings::set_buffer(const char* name, const GpuBuffer* buffer, bool bind_now)
{
    const Entry* entry = find(name);
    if (!entry || entry->kind != Kind::storage_block)
        return false;
    // Setting the same buffer again keeps its range; a different buffer is bound whole.
    if (entry->buffer == buffer)
        return set_buffer_range(name, buffer, entry->range_offset, entry->range_bytes, bind_now);
    return set_buffer_range(name, buffer, 0, 0, bind_now);
}

bool ProgramBindings::set_buffer_range(const char* name, const GpuBuffer* buffer, uint64_t offset, uint64_t bytes,
                                       bool bind_now)
{
    Entry* entry = find(name);
    if (!entry || entry->kind != Kind::storage_block)
        return false;
    // The range is reset before checking, so a rejected range leaves the whole buffer, not the
    // previous range.
    entry->buffer = buffer;
    entry->range_offset = 0;
    entry->range_bytes = 0;
    if (!buffer) {
        report_once(program, *entry, "no buffer given");
        return true;
    }
    // With an alignment of 256, offset 512 is kept and offset 100 falls back to the whole buffer;
    // bytes 0 records no range, and bind_storage then ignores the offset.
    const uint64_t alignment = static_cast<uint64_t>(std::max(limits().storage_offset_alignment, 1));
    if (bytes > 0 && (offset >= buffer->size || offset % alignment != 0)) {
        // A range GL would refuse: the whole buffer keeps the draw valid.
        report_once(program, *entry, "range outside the buffer or misaligned; the whole buffer is bound");
    } else {
        entry->range_offset = offset;
        entry->range_bytes = bytes;
    }
    if (bind_now)
        bind_entry(*entry);
    return true;
}

// Fills a sampler array in order and writes the "_index" table, which maps a texture's slot to its
// array element: a at slot 5 and b at slot 2 give table[5] = 0 and table[2] = 1, and every other
// slot reads 0.
bool ProgramBindings::set_slot_textures(const char* name, std::span<const Texture* const> textures, bool bind_now)
{
    Entry* entry = find(name);
    if (!entry || entry->kind != Kind::sampler)
        return false;
    // Slots without a texture of their own read entry 0.
    std::array<GLint, slot_table_size> table{};
    entry->textures.clear();
    for (size_t i = 0; i < textures.size(); ++i) {
        if (static_cast<int32_t>(i) >= entry->count) {
            report_once(program, *entry, "more textures than the array holds; the rest read its first entry");
            break;
        }
        const Texture* texture = textures[i];
        entry->textures.push_back(texture);
        // A texture with a slot outside the table still fills its element but gets no table entry.
        if (texture && texture->slot >= 0 && texture->slot < slot_table_size)
            table[static_cast<size_t>(texture->slot)] = static_cast<GLint>(i);
    }
    // Without the companion uniform only the textures are recorded.
    if (entry->index_location >= 0)
        glProgramUniform1iv(program, entry->index_location, slot_table_size, table.data());
    if (bind_now)
        bind_entry(*entry);
    return true;
}

void ProgramBindings::bind() const
{
    // Entries with nothing set bind nothing, leaving their units and bindings as they were.
    for (const Entry& entry : entries)
        bind_entry(entry);
}
