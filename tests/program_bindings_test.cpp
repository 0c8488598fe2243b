/*
 * Tests how ShaderProgram hands textures, images and storage buffers to shader uniforms and blocks
 * by name. The fixture writes shader text into a shader folder created after the engine, compiles
 * it through OwnedShaders, and makes small textures and GPU buffers. Most tests give resources in
 * an order unlike the declarations, dispatch a one-invocation compute shader, and read a result
 * buffer to see what each name received; a second program on the same units runs in between, so
 * only a use() that rebinds gives the right values. Others cover buffer ranges, units fixed by
 * layout(binding), the unit search take_unit_run, null textures, slot texture arrays and the
 * handle table in the shared buffer.
 */
#include "engine/WAlloc.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"
#include "support/LogCapture.h"
#include "support/ShaderFolder.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Fixture whose helpers create shaders, textures and buffers on top of the headless engine.
class ProgramBindingsTest : public EngineTest {
protected:
    // Optional only so construction can wait until SetUp has started the engine.
    std::optional<ShaderFolder> shader_folder;
    OwnedShaders owned;

    void SetUp() override
    {
        EngineTest::SetUp();
        shader_folder.emplace(); // after the engine, which builds its own shaders from the real root
    }

    // The text is written before the compile reads it from the folder; the shaders use
    // BUFFER_BLOCK(name, type) and then read the block as name_data.
    ShaderProgram* compute_program(const char* path, const std::string& text)
    {
        shader_folder->write(path, text);
        return owned.compute(path);
    }

    // Defaults to one texel in a single layer, with GL_READ_WRITE image access for every texture;
    // pixels may be null to leave the contents unset, and a failed create returns null with no
    // upload.
    Texture* texture(uint32_t format, const void* pixels, int32_t width = 1, int32_t height = 1, int32_t depth = 1)
    {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.internal_format = format;
        desc.image_access = GL_READ_WRITE;
        Texture* made = engine->textures->create(desc).element;
        if (made && pixels)
            made->upload(pixels);
        return made;
    }

    // has_data follows data, so a call without data supplies no initial contents; every buffer
    // allows GPU reads and writes, since the shaders write the result buffers.
    GpuBuffer* buffer(uint32_t size, const void* data = nullptr)
    {
        GpuBufferDesc desc;
        desc.size = size;
        desc.data = data;
        desc.has_data = data != nullptr;
        desc.gpu_read = true;
        desc.gpu_write = true;
        return new GpuBuffer(desc);
    }
};

// Red, green and blue all equal value and alpha is 1, so a shader's .r read returns value.
std::array<float, 4> grey(float value)
{
    return {value, value, value, 1.0f};
}

} // namespace

// Nine resources given by name in mixed order must each reach the declaration with that name, over
// three dispatches with another program run before the later two.
TEST_F(ProgramBindingsTest, ResourcesFollowNamesNotTheOrderOfCalls)
{
    ShaderProgram* program = compute_program("names.comp", "layout(local_size_x = 1) in;\n"
                                                           "uniform sampler2D tex_a;\n"
                                                           "uniform sampler2D tex_b;\n"
                                                           "uniform usampler2D tex_int;\n"
                                                           "layout(rgba32f) readonly uniform image2D img_a;\n"
                                                           "layout(rgba32f) readonly uniform image2D img_b;\n"
                                                           "layout(rgba32f) readonly uniform image3D volume;\n"
                                                           "BUFFER_BLOCK(buf_a, float);\n"
                                                           "BUFFER_BLOCK(buf_b, float);\n"
                                                           "BUFFER_BLOCK(result, float);\n"
                                                           "void main() {\n"
                                                           "    result_data[0] = texture(tex_a, vec2(0.5)).r;\n"
                                                           "    result_data[1] = texture(tex_b, vec2(0.5)).r;\n"
                                                           "    result_data[2] = imageLoad(img_a, ivec2(0)).r;\n"
                                                           "    result_data[3] = imageLoad(img_b, ivec2(0)).r;\n"
                                                           "    result_data[4] = buf_a_data[0];\n"
                                                           "    result_data[5] = buf_b_data[0];\n"
                                                           "    result_data[6] = float(texelFetch(tex_int, ivec2(0), 0).r);\n"
                                                           "    result_data[7] = imageLoad(volume, ivec3(0, 0, 1)).r;\n"
                                                           "}\n");
    // Another program whose own resources take the same units and bindings.
    ShaderProgram* other = compute_program("other.comp", "layout(local_size_x = 1) in;\n"
                                                         "uniform sampler2D other_tex;\n"
                                                         "layout(rgba32f) uniform image2D other_img;\n"
                                                         "BUFFER_BLOCK(other_buf, float);\n"
                                                         "void main() {\n"
                                                         "    other_buf_data[0] = texture(other_tex, vec2(0.5)).r;\n"
                                                         "    imageStore(other_img, ivec2(0), vec4(0.0));\n"
                                                         "}\n");
    ASSERT_TRUE(program->linked && other->linked);

    Texture* x = texture(GL_RGBA32F, grey(1.0f).data());
    Texture* y = texture(GL_RGBA32F, grey(2.0f).data());
    Texture* p = texture(GL_RGBA32F, grey(3.0f).data());
    Texture* q = texture(GL_RGBA32F, grey(4.0f).data());
    const uint32_t integer_value = 77;
    Texture* integer = texture(GL_R32UI, &integer_value); // unreadable through a filtering sampler
    // Two layers of one RGBA texel: layer 0 zeros, layer 1 eights, so imageLoad at z = 1 gives 8.
    const std::array<float, 8> layers = {0.0f, 0.0f, 0.0f, 0.0f, 8.0f, 8.0f, 8.0f, 8.0f};
    Texture* volume = texture(GL_RGBA32F, layers.data(), 1, 1, 2);
    Texture* scratch = texture(GL_RGBA32F, grey(9.0f).data());
    Texture* scratch_image = texture(GL_RGBA32F, nullptr);
    // Only the first element is set; the shaders read buf_a_data[0] and buf_b_data[0].
    const std::array<float, 4> five = {5.0f};
    const std::array<float, 4> six = {6.0f};
    GpuBuffer* m = buffer(sizeof(five), five.data());
    GpuBuffer* n = buffer(sizeof(six), six.data());
    // 64 bytes hold 16 floats; the shader writes 8.
    GpuBuffer* result = buffer(64);
    GpuBuffer* other_result = buffer(16);

    // Leaves other's texture, image and buffer bound, so program's next dispatch reads the right
    // values only if program's use() binds its own again.
    auto run_other = [&] {
        other->use();
        other->set_texture("other_tex", scratch);
        other->set_texture("other_img", scratch_image);
        other->set_buffer("other_buf", other_result);
        other->dispatch(1, 1, 1, false);
    };

    // Given before use, in an order unlike the declarations.
    program->set_buffer("result", result);
    program->set_buffer("buf_b", n);
    program->set_texture("img_b", q);
    program->set_texture("tex_b", y);
    program->set_buffer("buf_a", m);
    program->set_texture("tex_a", x);
    program->set_texture("img_a", p);
    program->set_texture("tex_int", integer);
    program->set_texture("volume", volume);
    // The names were given before the program was current, so they are bound here.
    program->use();
    program->dispatch(1, 1, 1, false);
    // Declaration order: 1 to 4 from the RGBA textures, 5 and 6 from the buffers, 77 through the
    // unsigned sampler, 8 from the volume's second layer.
    EXPECT_EQ(read_buffer<float>(*result, 0, 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 77, 8}));

    // Swapped while the program is current: bound at once.
    run_other();
    program->use();
    program->set_texture("tex_a", y);
    program->set_texture("tex_b", x);
    program->set_texture("img_b", p);
    program->set_texture("img_a", q);
    program->set_buffer("buf_b", m);
    program->set_buffer("buf_a", n);
    program->dispatch(1, 1, 1, false);
    // Each pair is swapped: tex_a now reads 2 and tex_b 1, and likewise for the images and
    // buffers.
    EXPECT_EQ(read_buffer<float>(*result, 0, 6), (std::vector<float>{2, 1, 4, 3, 6, 5}));

    // Nothing set again: use alone binds what the program was given.
    run_other();
    // Null data clears result to zero, so the values read next can only come from this dispatch.
    glClearNamedBufferData(result->id, GL_R32F, GL_RED, GL_FLOAT, nullptr);
    program->use();
    program->dispatch(1, 1, 1, false);
    // The swapped resources from the block above are bound again by use() alone.
    EXPECT_EQ(read_buffer<float>(*result, 0, 6), (std::vector<float>{2, 1, 4, 3, 6, 5}));
    // 9 is scratch's red, so other read its own texture despite program's bindings in between.
    EXPECT_EQ(read_buffer<float>(*other_result, 0, 1)[0], 9.0f);
}

// A range given for a block is bound on every use until a different buffer or a new range replaces
// it; part_data.length() reports how many floats the bound range holds.
TEST_F(ProgramBindingsTest, ABufferRangeIsWhatEveryUseBindsUntilAnotherBufferOrRangeIsGiven)
{
    ShaderProgram* program = compute_program("range.comp", "layout(local_size_x = 1) in;\n"
                                                           "BUFFER_BLOCK(part, float);\n"
                                                           "BUFFER_BLOCK(result, float);\n"
                                                           "void main() {\n"
                                                           "    result_data[0] = float(part_data.length());\n"
                                                           "    result_data[1] = part_data[0];\n"
                                                           "}\n");
    ShaderProgram* other = compute_program("range_other.comp", "layout(local_size_x = 1) in;\n"
                                                               "BUFFER_BLOCK(other_part, float);\n"
                                                               "void main() { other_part_data[0] = 0.0; }\n");
    ASSERT_TRUE(program->linked && other->linked);
    GLint alignment = 0;
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &alignment);
    // An alignment above 1 makes alignment / 2 a non-zero misaligned offset.
    ASSERT_GT(alignment, 1);
    // alignment / 4 floats fill the bytes before the offset and 64 follow it, each holding its own
    // index; an alignment of 256 gives 64 + 64 = 128 floats.
    std::vector<float> values(static_cast<size_t>(alignment) / 4 + 64);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    GpuBuffer* whole = buffer(static_cast<uint32_t>(values.size() * 4), values.data());
    GpuBuffer* small = buffer(16, values.data());
    GpuBuffer* result = buffer(16);
    GpuBuffer* scratch = buffer(16);
    // The float at byte offset alignment, where the range starts: 64 for an alignment of 256.
    const float first = static_cast<float>(alignment / 4);
    // other binds scratch at the same binding point before every dispatch, so each result shows
    // what program's use() bound.
    auto run = [&] {
        other->use(); // takes the same binding point with a buffer of its own
        other->set_buffer("other_part", scratch);
        other->dispatch(1, 1, 1, false);
        program->use();
        program->dispatch(1, 1, 1, false);
        return read_buffer<float>(*result, 0, 2);
    };

    program->set_buffer("result", result);
    program->set_buffer_range("part", whole, static_cast<uint64_t>(alignment), 32);
    // 32 bytes are 8 floats.
    EXPECT_EQ(run(), (std::vector<float>{8.0f, first}));
    program->set_buffer("part", whole); // the same buffer again keeps its range
    EXPECT_EQ(run(), (std::vector<float>{8.0f, first}));
    program->set_buffer_range("part", whole, static_cast<uint64_t>(alignment), 1 << 20); // clipped to the buffer
    // Cut at the buffer's end, the range keeps the 64 floats after the offset.
    EXPECT_EQ(run(), (std::vector<float>{64.0f, first}));
    program->set_buffer("part", small); // another buffer: all of it
    // small holds 16 bytes, the first 4 floats of values, so its first element is 0.
    EXPECT_EQ(run(), (std::vector<float>{4.0f, 0.0f}));

    LogCapture log;
    program->set_buffer_range("part", whole, static_cast<uint64_t>(alignment / 2), 32); // misaligned: all, reported
    // The whole buffer is bound instead: length values.size(), first element 0.
    EXPECT_EQ(run(), (std::vector<float>{static_cast<float>(values.size()), 0.0f}));
    EXPECT_NE(log.text().find("misaligned"), std::string::npos);
}

// The test binds the units the shader fixes itself, including unit 16; program's use() must leave
// them, and named_tex must get a unit of its own.
TEST_F(ProgramBindingsTest, UnitsFixedInTheShaderAreLeftToTheScene)
{
    ShaderProgram* program = compute_program("fixed.comp", "layout(local_size_x = 1) in;\n"
                                                           "layout(binding = 4) uniform sampler2D fixed_tex;\n"
                                                           "layout(binding = 6, r32ui) uniform uimage2D fixed_img;\n"
                                                           "uniform sampler2D named_tex;\n"
                                                           // Among the units named samplers take.
                                                           "layout(binding = 16) uniform sampler2D high_tex;\n"
                                                           "BUFFER_BLOCK(result, float);\n"
                                                           "void main() {\n"
                                                           "    result_data[0] = texture(fixed_tex, vec2(0.5)).r;\n"
                                                           "    result_data[1] = float(imageLoad(fixed_img, ivec2(0)).r);\n"
                                                           "    result_data[2] = texture(named_tex, vec2(0.5)).r;\n"
                                                           "    result_data[3] = texture(high_tex, vec2(0.5)).r;\n"
                                                           "}\n");
    ASSERT_TRUE(program->linked);
    Texture* fixed = texture(GL_RGBA32F, grey(3.0f).data());
    const uint32_t integer_value = 42;
    Texture* fixed_image = texture(GL_R32UI, &integer_value);
    Texture* named = texture(GL_RGBA32F, grey(5.0f).data());
    Texture* high = texture(GL_RGBA32F, grey(11.0f).data());
    GpuBuffer* result = buffer(16);

    // Bound before use(), so reading 3, 42 and 11 shows use() did not overwrite them.
    glBindTextureUnit(4, fixed->id);
    glBindImageTexture(6, fixed_image->id, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
    glBindTextureUnit(16, high->id);
    // named_tex reads 5 only on a unit other than 4, 6 and 16.
    program->set_texture("named_tex", named);
    program->set_buffer("result", result);
    program->use();
    program->dispatch(1, 1, 1, false);
    EXPECT_EQ(read_buffer<float>(*result, 0, 4), (std::vector<float>{3, 42, 5, 11}));
}

// A texture given by name to a sampler or image whose unit the shader fixed goes to that unit, at
// every use and at once while the program is current; the unit stays the shader's.
TEST_F(ProgramBindingsTest, TexturesGivenByNameToFixedUnitsAreBoundThere)
{
    ShaderProgram* program = compute_program("fixed_named.comp",
                                             "layout(local_size_x = 1) in;\n"
                                             "layout(binding = 4) uniform sampler2D fixed_tex;\n"
                                             "layout(binding = 6, r32ui) uniform uimage2D fixed_img;\n"
                                             "BUFFER_BLOCK(result, float);\n"
                                             "void main() {\n"
                                             "    result_data[0] = texture(fixed_tex, vec2(0.5)).r;\n"
                                             "    result_data[1] = float(imageLoad(fixed_img, ivec2(0)).r);\n"
                                             "}\n");
    ASSERT_TRUE(program->linked);
    Texture* first = texture(GL_RGBA32F, grey(3.0f).data());
    Texture* second = texture(GL_RGBA32F, grey(7.0f).data());
    Texture* elsewhere = texture(GL_RGBA32F, grey(9.0f).data());
    const std::array<uint32_t, 3> integers = {42, 43, 99};
    Texture* first_image = texture(GL_R32UI, &integers[0]);
    Texture* second_image = texture(GL_R32UI, &integers[1]);
    Texture* elsewhere_image = texture(GL_R32UI, &integers[2]);
    GpuBuffer* result = buffer(16);
    // Reads the unit each uniform holds, which must stay 4 and 6 after textures are given by name.
    auto units = [&] {
        std::array<GLint, 2> found = {-1, -1};
        glGetUniformiv(program->id, glGetUniformLocation(program->id, "fixed_tex"), &found[0]);
        glGetUniformiv(program->id, glGetUniformLocation(program->id, "fixed_img"), &found[1]);
        return found;
    };

    program->set_texture("fixed_tex", first);
    program->set_texture("fixed_img", first_image);
    program->set_buffer("result", result);
    // Whatever was bound at the units meanwhile, using the program binds what it was given.
    glBindTextureUnit(4, elsewhere->id);
    bind_image_unit(6, elsewhere_image);
    program->use();
    program->dispatch(1, 1, 1, false);
    EXPECT_EQ(read_buffer<float>(*result, 0, 2), (std::vector<float>{3, 42}));

    // program is still current from the use() above, so these are bound at once and the dispatch
    // needs no new use().
    program->set_texture("fixed_tex", second);
    program->set_texture("fixed_img", second_image);
    program->dispatch(1, 1, 1, false);
    EXPECT_EQ(read_buffer<float>(*result, 0, 2), (std::vector<float>{7, 43}));
    EXPECT_EQ(units(), (std::array<GLint, 2>{4, 6}));
}

TEST_F(ProgramBindingsTest, ImageUnitsStayWithinWhatEveryDriverHasAndAroundFixedOnes)
{
    // OpenGL 4.5 promises 8 image units, and common drivers have no more.
    constexpr GLint promised_units = 8;
    ShaderProgram* program = compute_program("units.comp", "layout(local_size_x = 1) in;\n"
                                                           "layout(rgba32f) readonly uniform image2D img_a;\n"
                                                           "layout(binding = 1, rgba32f) readonly uniform image2D fixed_img;\n"
                                                           "layout(rgba32f) readonly uniform image2D img_b;\n"
                                                           "layout(rgba32f) readonly uniform image2D img_c;\n"
                                                           "BUFFER_BLOCK(result, float);\n"
                                                           "void main() {\n"
                                                           "    result_data[0] = imageLoad(img_a, ivec2(0)).r;\n"
                                                           "    result_data[1] = imageLoad(img_b, ivec2(0)).r;\n"
                                                           "    result_data[2] = imageLoad(img_c, ivec2(0)).r;\n"
                                                           "    result_data[3] = imageLoad(fixed_img, ivec2(0)).r;\n"
                                                           "}\n");
    ASSERT_TRUE(program->linked);
    std::vector<GLint> units;
    // Each image the program places needs a unit in [0, 8), away from unit 1 and from the units
    // already found.
    for (const char* name : {"img_a", "img_b", "img_c"}) {
        GLint unit = -1;
        glGetUniformiv(program->id, glGetUniformLocation(program->id, name), &unit);
        EXPECT_GE(unit, 0) << name;
        EXPECT_LT(unit, promised_units) << name;
        EXPECT_NE(unit, 1) << name << " shares the unit the shader fixed for another image";
        // Counts earlier units equal to this one; any match means two images share a unit.
        EXPECT_EQ(std::count(units.begin(), units.end(), unit), 0) << name;
        units.push_back(unit);
    }
    GLint fixed_unit = -1;
    glGetUniformiv(program->id, glGetUniformLocation(program->id, "fixed_img"), &fixed_unit);
    EXPECT_EQ(fixed_unit, 1);

    // The scene binds its fixed unit itself; the others follow their names.
    Texture* a = texture(GL_RGBA32F, grey(1.0f).data());
    Texture* b = texture(GL_RGBA32F, grey(2.0f).data());
    Texture* c = texture(GL_RGBA32F, grey(3.0f).data());
    Texture* fixed = texture(GL_RGBA32F, grey(4.0f).data());
    GpuBuffer* result = buffer(16);
    program->set_texture("img_c", c);
    program->set_texture("img_a", a);
    program->set_texture("img_b", b);
    program->set_buffer("result", result);
    program->use();
    // Bound after use() and before dispatch, at the unit the shader fixed; it supplies the 4 in
    // the result.
    glBindImageTexture(1, fixed->id, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
    program->dispatch(1, 1, 1, false);
    EXPECT_EQ(read_buffer<float>(*result, 0, 4), (std::vector<float>{1, 2, 3, 4}));
}

// A sampler array that finds no run of free units is reported and left out; the named samplers
// declared after it still take the first free units and read the textures given them.
TEST_F(ProgramBindingsTest, NamedSamplersAfterAnArrayThatFoundNoUnitsStillGetTheirs)
{
    // The array needs 13 free units in a row, starting no lower than the first named unit.
    constexpr int32_t array_size = 13;
    const GLint first = static_cast<GLint>(first_named_texture_unit);
    GLint units = 0;
    GLint stage_units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, &stage_units);
    // Samplers the shader fixes at every 13th unit from the first named one leave no 13 free units in a row.
    std::string text = "layout(local_size_x = 1) in;\n"
                       "uniform sampler2D too_long[" + std::to_string(array_size) + "];\n";
    std::string fixed_reads;
    int32_t fixed_count = 0;
    // Fixes samplers at first + 12, first + 25 and so on below the combined unit limit; two fixed
    // units leave only 12 free between them, and after the last fixed unit u fewer than 13 remain
    // because u + 13 reaches the limit.
    for (GLint unit = first + array_size - 1; unit < units; unit += array_size) {
        const std::string name = "fixed_" + std::to_string(unit);
        text += "layout(binding = " + std::to_string(unit) + ") uniform sampler2D " + name + ";\n";
        fixed_reads += " + texture(" + name + ", vec2(0.5)).r";
        ++fixed_count;
    }
    // The loop used the combined limit, so the total is checked against the compute stage's own
    // limit.
    ASSERT_LE(array_size + fixed_count + 2, stage_units) << "more samplers than a compute shader may use";
    text += "uniform sampler2D named_a;\n"
            "uniform sampler2D named_b;\n"
            "BUFFER_BLOCK(result, float);\n"
            "void main() {\n"
            "    float sum = 0.0" + fixed_reads + ";\n"
            "    for (int i = 0; i < " + std::to_string(array_size) + "; ++i)\n"
            "        sum += texture(too_long[i], vec2(0.5)).r;\n"
            "    result_data[0] = texture(named_a, vec2(0.5)).r;\n"
            "    result_data[1] = texture(named_b, vec2(0.5)).r;\n"
            "    result_data[2] = sum;\n"
            "}\n";
    LogCapture log;
    ShaderProgram* program = compute_program("after_array.comp", text);
    const std::string logged = log.text();
    ASSERT_TRUE(program->linked);
    EXPECT_NE(logged.find("\"too_long\": no texture units left"), std::string::npos) << logged;
    // Neither named sampler may be reported.
    EXPECT_EQ(logged.find("\"named_"), std::string::npos) << logged;

    std::array<GLint, 2> named_units = {-1, -1};
    glGetUniformiv(program->id, glGetUniformLocation(program->id, "named_a"), &named_units[0]);
    glGetUniformiv(program->id, glGetUniformLocation(program->id, "named_b"), &named_units[1]);
    // The named samplers take the first two free units, first and first + 1, below the first fixed
    // unit at first + 12.
    EXPECT_EQ(named_units, (std::array<GLint, 2>{first, first + 1}));

    GpuBuffer* result = buffer(16);
    program->set_texture("named_b", texture(GL_RGBA32F, grey(2.0f).data()));
    program->set_texture("named_a", texture(GL_RGBA32F, grey(1.0f).data()));
    program->set_buffer("result", result);
    program->use();
    program->dispatch(1, 1, 1, false);
    EXPECT_EQ(read_buffer<float>(*result, 0, 2), (std::vector<float>{1, 2}));
}

// Named samplers and images, in uniform order, each take the first run of free units their size
// needs; one that finds none is left out and the names after it still find theirs.
TEST(UnitRuns, EachNameTakesTheFirstFreeRunAndAFailedArrayKeepsNoneFromTheNext)
{
    struct Case {
        const char* what;
        std::vector<int32_t> fixed; // units the shader fixed
        // Lowest unit the search may return.
        uint32_t from;
        std::vector<int32_t> counts;   // the names' array sizes, in order
        std::vector<int32_t> expected; // their first units, -1 for none
    };
    // Worked cases: with units 1 and 4 fixed, a single takes 0, a pair 2–3, then singles 5 and 6;
    // with unit 2 fixed, the array of 4 skips 1 and takes 3–6, and the next single takes the gap
    // at 1.
    const Case cases[] = {
        {"one after another", {}, 0, {1, 3, 1}, {0, 1, 4}},
        {"around fixed units", {1, 4}, 0, {1, 2, 1, 1}, {0, 2, 5, 6}},
        {"from the first named unit", {}, 5, {1, 2}, {5, 6}},
        {"too-long array, then a single", {3}, 0, {5, 1}, {-1, 0}},
        {"too-long array, then a shorter one", {}, 2, {7, 6, 1}, {-1, 2, -1}},
        {"a gap an array skipped goes to a later single", {2}, 0, {1, 4, 1, 1}, {0, 3, 1, 7}},
        {"every unit taken", {0, 1, 2, 3, 4, 5, 6, 7}, 0, {1}, {-1}},
    };
    for (const Case& c : cases) {
        // Eight units as for images; take_unit_run marks what it returns as taken, which is why
        // later names avoid it.
        std::vector<bool> taken(8, false);
        for (int32_t unit : c.fixed)
            taken[static_cast<size_t>(unit)] = true;
        std::vector<int32_t> units;
        for (int32_t count : c.counts)
            units.push_back(take_unit_run(taken, c.from, count));
        EXPECT_EQ(units, c.expected) << c.what;
    }
}

// Two null textures for "tex" must yield a single report, and the placeholder given afterwards
// must add no report naming "tex".
TEST_F(ProgramBindingsTest, NullTextureIsReportedOnceAndThePlaceholderBindsNothing)
{
    ShaderProgram* program = compute_program("null.comp", "layout(local_size_x = 1) in;\n"
                                                          "uniform sampler2D tex;\n"
                                                          "BUFFER_BLOCK(result, float);\n"
                                                          "void main() { result_data[0] = texture(tex, vec2(0.5)).r; }\n");
    // Made from Texture::Placeholder rather than the engine's pool.
    Texture placeholder(Texture::Placeholder{320, 180});
    LogCapture log;
    program->set_texture("tex", nullptr);
    program->set_texture("tex", nullptr);
    program->set_texture("tex", &placeholder);
    program->set_texture("no_such_name", &placeholder);
    program->use();
    const std::string logged = log.text();
    size_t reports = 0;
    // Counts every quoted "tex" in the log, searching again from one past each match.
    for (size_t at = logged.find("\"tex\""); at != std::string::npos; at = logged.find("\"tex\"", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << logged;
}

// Two quads draw into a 4×2 target, each picking its texture by a slot read from quad_slots; the
// left half must show texture 5, the right half colours[0], and the overflow is reported once.
TEST_F(ProgramBindingsTest, SlotsReadFromDataPickTheirTextures)
{
    // gl_VertexID / 6 is the quad: vertices 0–5 draw quad 0 at x from −1 to 0, vertices 6–11 quad
    // 1 at x from 0 to 1, both at full height.
    shader_folder->write("slots.vert", "BUFFER_BLOCK(quad_slots, int);\n"
                                       "layout(location = 0) out vec2 uv;\n"
                                       "layout(location = 1) flat out int slot;\n"
                                       "const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1),\n"
                                       "                               vec2(0, 0), vec2(1, 1), vec2(0, 1));\n"
                                       "void main() {\n"
                                       "    int quad = gl_VertexID / 6;\n"
                                       "    uv = corners[gl_VertexID % 6];\n"
                                       "    slot = quad_slots_data[quad];\n"
                                       "    gl_Position = vec4(uv.x - 1.0 + float(quad), uv.y * 2.0 - 1.0, 0.0, 1.0);\n"
                                       "}\n");
    shader_folder->write("slots.frag", "SLOT_TEXTURES\n"
                                       "layout(location = 0) in vec2 uv;\n"
                                       "layout(location = 1) flat in int slot;\n"
                                       "layout(location = 0) out vec4 colour;\n"
                                       "void main() { colour = slot_texture(slot, uv); }\n");
    ShaderProgram* program = owned.program({owned.shader("slots.vert"), owned.shader("slots.frag"), nullptr, nullptr});
    ASSERT_TRUE(program->linked);

    // Seventeen textures for an array of sixteen: the last reads the first entry.
    std::vector<const Texture*> textures;
    std::vector<std::array<uint8_t, 4>> colours;
    for (uint8_t i = 0; i < 17; ++i) {
        // Distinct colours per index: texture 5 is {50, 200, 7, 255}.
        colours.push_back({static_cast<uint8_t>(10 * i), static_cast<uint8_t>(250 - 10 * i), 7, 255});
        textures.push_back(texture(GL_RGBA8, colours.back().data()));
    }
    // Slots of textures 5 and 16, one per quad.
    const int32_t slots[2] = {textures[5]->slot, textures[16]->slot};
    GpuBuffer* quad_slots = buffer(sizeof(slots), slots);

    Texture* target = texture(GL_RGBA8, nullptr, 4, 2);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->id, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Matches the 4×2 target, so each quad covers two columns.
    glViewport(0, 0, 4, 2);

    LogCapture log;
    // Given twice, the overflow past sixteen textures must still be reported only once.
    program->use_slot_textures("slot_textures", textures);
    program->use_slot_textures("slot_textures", textures);
    program->set_buffer("quad_slots", quad_slots);
    program->use();
    // 12 vertices are two quads of two triangles each.
    glDrawArrays(GL_TRIANGLES, 0, 12);
    const std::string logged = log.text();

    std::array<uint8_t, 4 * 4 * 2> pixels{};
    glGetTextureImage(target->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Columns 0–1 belong to quad 0, columns 2–3 to quad 1.
            const std::array<uint8_t, 4>& expected = column < 2 ? colours[5] : colours[0];
            // Pixel (column, row) in the 4-wide RGBA8 read-back starts at (row × 4 + column) × 4.
            const uint8_t* pixel = &pixels[static_cast<size_t>((row * 4 + column) * 4)];
            EXPECT_EQ((std::array<uint8_t, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}), expected)
                << "pixel " << column << ", " << row;
        }
    }
    // find and rfind agree only when the text occurs at most once; the next check makes it at
    // least once.
    EXPECT_EQ(logged.find("more textures"), logged.rfind("more textures")) << logged; // reported once
    EXPECT_NE(logged.find("more textures"), std::string::npos) << logged;
}

// Giving a texture by name to an int uniform gives the shader the texture's slot, which indexes
// texture_handles and image_handles, tables the shader text does not declare itself.
TEST_F(ProgramBindingsTest, ComputeReadsTheHandleTableOfBuffShared)
{
    ShaderProgram* program = compute_program("table.comp", "layout(local_size_x = 1) in;\n"
                                                           "uniform int slot_a;\n"
                                                           "uniform int slot_b;\n"
                                                           "BUFFER_BLOCK(result, uint64_t);\n"
                                                           "void main() {\n"
                                                           "    result_data[0] = texture_handles[slot_a];\n"
                                                           "    result_data[1] = image_handles[slot_a];\n"
                                                           "    result_data[2] = texture_handles[slot_b];\n"
                                                           "    result_data[3] = image_handles[slot_b];\n"
                                                           "}\n");
    ASSERT_TRUE(program->linked);
    Texture* storable = texture(GL_RGBA32F, nullptr);
    Texture* plain = texture(GL_RGB8, nullptr); // has no image form
    GpuBuffer* result = buffer(32);
    // Sends the CPU copy of the handle table to the shared buffer, so the GPU table holds both
    // textures' handles before the dispatch.
    engine->shared_buffer->upload(engine->shared_buffer->cpu_copy, sizeof(TextureHandleTable), 0);

    program->set_texture("slot_a", storable);
    program->set_texture("slot_b", plain);
    program->set_buffer("result", result);
    program->use();
    program->dispatch(1, 1, 1, false);
    // The texture with no image form reads no_image_handle as its image entry.
    EXPECT_EQ(read_buffer<uint64_t>(*result, 0, 4), (std::vector<uint64_t>{storable->texture_handle, storable->image_handle,
                                                                  plain->texture_handle, no_image_handle}));
    // The storable texture's image handle differs from that marker, so its match above is not
    // trivial.
    EXPECT_NE(storable->image_handle, no_image_handle);
}
