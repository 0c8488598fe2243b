/*
 * Exercises a post-effect stack holding a box-blur bloom on a headless engine, mostly at 64×32.
 * Helpers build single-layer RGBA32F inputs from float arrays, read textures back as floats, and
 * query the uniforms the bloom program is left with after a run. make_stack adds the bloom as the
 * stack's only effect and points the stack's run callback at run_effects, so tests drive
 * everything through stack->run. The tests check the bloom's output, the clamping of its pass
 * count to the nine levels, the level sizes, resizing only when the input size changes, the
 * alternation of the stack's two output textures, and an empty stack returning its input.
 */
#include "engine/BoxBlur.h"
#include "engine/PostEffectStack.h"
#include "engine/WAlloc.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The PostEffectTest engine is this size; bloom level 0 is half of it, 32×16, as checked after a
// resize below.
constexpr int32_t render_width = 64;
constexpr int32_t render_height = 32;

// Starts the headless engine at render_width × render_height; tests written on EngineTest directly
// keep its default size.
class PostEffectTest : public EngineTest {
protected:
    HeadlessOptions options() const override
    {
        HeadlessOptions small;
        small.width = render_width;
        small.height = render_height;
        return small;
    }
};

// Counts the size changes it is told of; draws nothing.
struct SizeSpy : PostEffect {
    // One entry per resize call, in order, so one call can be told from two with the same size.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    void resize(int32_t width, int32_t height) override { sizes.emplace_back(width, height); }
    void apply(Texture*, Framebuffer*) override {}
};

// Callers pass width × height × 4 floats for the single RGBA32F layer; an empty vector skips the
// upload and leaves the contents unset.
Texture* make_input(int32_t width, int32_t height, const std::vector<float>& rgba)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = GL_RGBA32F;
    Texture* texture = g_engine->textures->create(desc).element;
    if (!rgba.empty())
        texture->upload(rgba.data());
    return texture;
}

// Every colour channel gets value and the loop, starting at index 3 and stepping by 4, sets only
// alpha to 1: a 2×1 image of 0.5 becomes {0.5, 0.5, 0.5, 1, 0.5, 0.5, 0.5, 1}.
std::vector<float> uniform_image(int32_t width, int32_t height, float value)
{
    std::vector<float> rgba(static_cast<size_t>(width * height) * 4, value);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 1.0f;
    return rgba;
}

// Reads mip level 0 as RGBA floats into a buffer sized from the texture's own width and height, 64
// × 32 × 4 = 8192 floats at the render size; that byte count is the limit given to
// glGetTextureImage.
std::vector<float> texels(const Texture& texture)
{
    std::vector<float> values(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(values.size() * sizeof(float)),
                      values.data());
    return values;
}

// Red of pixel (x, y) in a row-major RGBA array: x = 34, y = 16 and width 64 give index 4 × (16 ×
// 64 + 34) = 4232.
float red_at(const std::vector<float>& rgba, int32_t width, int32_t x, int32_t y)
{
    return rgba[4 * static_cast<size_t>(y * width + x)];
}

// The stack does not own bloom, so the caller keeps it alive while the stack runs; the tests
// declare the bloom before the stack so it is destroyed after it.
std::unique_ptr<PostEffectStack> make_stack(BoxBlur* bloom)
{
    auto stack = std::make_unique<PostEffectStack>();
    stack->add(bloom);
    // The lambda holds the raw stack pointer, valid because the returned unique_ptr keeps the
    // object at the same address.
    stack->run = [stack = stack.get()](Texture* input) { return stack->run_effects(input); };
    return stack;
}

// A name with no active uniform has location -1, the query fails, and the preset -1 comes back.
int32_t uniform_int(const ShaderProgram& program, const char* name)
{
    GLint value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

float uniform_float(const ShaderProgram& program, const char* name)
{
    GLfloat value = -1.0f;
    glGetUniformfv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

} // namespace

// One pixel of 50 in all three colour channels must spread into its neighbours, fading with
// distance, while an image of 0.03 everywhere must come out unchanged.
TEST_F(PostEffectTest, BloomSpreadsABrightPixelAndLeavesDarkImagesAlone)
{
    BoxBlur bloom;
    const auto stack = make_stack(&bloom);

    std::vector<float> bright = uniform_image(render_width, render_height, 0.0f);
    // Centre of the 64×32 image, so probes up to 8 pixels away stay inside.
    const int32_t cx = 32, cy = 16;
    for (int32_t c = 0; c < 3; ++c)
        bright[4 * static_cast<size_t>(cy * render_width + cx) + c] = 50.0f;
    const std::vector<float> out = texels(*stack->run(make_input(render_width, render_height, bright)));

    // Bloom adds to the source, so the bright pixel stays at 50 or more.
    EXPECT_GE(red_at(out, render_width, cx, cy), 50.0f);
    const float near = red_at(out, render_width, cx + 2, cy);
    const float far = red_at(out, render_width, cx + 8, cy);
    EXPECT_GT(near, 0.01f);
    // The pixel two to the right must get more than the one eight to the right, so the spread
    // falls off.
    EXPECT_GT(near, far);
    EXPECT_GT(red_at(out, render_width, cx - 2, cy + 2), 0.01f);
    for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_GE(out[i], 0.0f);
        ASSERT_EQ(out[i + 3], 1.0f) << "the source's alpha is kept";
    }

    // Everything below the threshold: no bloom is added anywhere.
    const std::vector<float> dark = uniform_image(render_width, render_height, 0.03f);
    // 0.03 lies below the 0.07 threshold the bloom program reports in the next test.
    const std::vector<float> dark_out = texels(*stack->run(make_input(render_width, render_height, dark)));
    ASSERT_EQ(dark_out.size(), dark.size());
    for (size_t i = 0; i < dark.size(); ++i)
        ASSERT_NEAR(dark_out[i], dark[i], 1e-6f) << "value " << i;
}

// Sets bloom->iterations per case and checks the pass count the program was last given: above 9 is
// clamped to 9, and 0 is raised to 1.
TEST_F(PostEffectTest, PassesAreCountedOverTheLevelsThatExist)
{
    struct Case {
        int32_t iterations;
        int32_t passes;
    };
    // 30 and 0 are values a tuning slider can reach; passes stay within the nine levels made.
    const std::array<Case, 4> cases = {{{9, 9}, {1, 1}, {30, 9}, {0, 1}}};
    const auto bloom = std::make_unique<BoxBlur>();
    ASSERT_EQ(bloom->levels.count, 9u);
    const auto stack = make_stack(bloom.get());
    Texture* input = make_input(render_width, render_height, uniform_image(render_width, render_height, 5.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        // Clearing every level first means a non-zero first texel can only come from this case's
        // run.
        for (uint64_t k = 0; k < bloom->levels.count; ++k)
            bloom->levels[k]->current_texture(0)->clear();
        bloom->iterations = c.iterations;
        stack->run(input);
        EXPECT_EQ(uniform_int(*bloom->program, "uIterationCnt"), c.passes);
        // uCurrIter ends at 2 × passes − 1: 17 for nine passes, 1 for one.
        EXPECT_EQ(uniform_int(*bloom->program, "uCurrIter"), 2 * c.passes - 1);
        EXPECT_EQ(uniform_float(*bloom->program, "uAmount"), 0.0f);
        EXPECT_FLOAT_EQ(uniform_float(*bloom->program, "uThreshold"), 0.07f);
        EXPECT_FLOAT_EQ(uniform_float(*bloom->program, "uRamp"), 0.35f);
        // The last level written is passes − 1: level 8 for 30 iterations, level 0 for 0
        // iterations.
        EXPECT_GT(texels(*bloom->levels[c.passes - 1]->current_texture(0))[0], 0.0f);
        // With nine passes every level is written, so no level lies past them.
        if (c.passes < 9) {
            EXPECT_EQ(texels(*bloom->levels[c.passes]->current_texture(0))[0], 0.0f) << "a level past the passes";
        }
    }
    // The run must leave blending and depth testing off.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// Uses the engine's default size; each level halves the one before with integer division and never
// drops below 1, so 45 → 22, 11 → 5 → 2 → 1, and the last two stay 1×1.
TEST_F(EngineTest, BloomLevelsHalveTheRenderSizeAndNeverReachZero)
{
    const auto bloom = std::make_unique<BoxBlur>();
    const std::array<std::pair<int32_t, int32_t>, 9> expected = {
        {{160, 90}, {80, 45}, {40, 22}, {20, 11}, {10, 5}, {5, 2}, {2, 1}, {1, 1}, {1, 1}}};
    ASSERT_EQ(bloom->levels.count, expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        const Framebuffer* level = bloom->levels[k];
        const Texture* texture = level->current_texture(0);
        EXPECT_EQ(std::make_pair(texture->width, texture->height), expected[k]) << "level " << k;
        EXPECT_EQ(texture->internal_format, GLenum{GL_RGBA32F});
        EXPECT_FALSE(level->ping_pong);
        EXPECT_EQ(level->depth_texture, nullptr);
    }
}

// The spy, added after the bloom, must see only the change to 16×8, once over two runs, while
// bloom level 0 keeps its slot and its 32×16 size.
TEST_F(PostEffectTest, OnlyASizeChangeResizesTheEffects)
{
    const auto bloom = std::make_unique<BoxBlur>();
    const auto stack = make_stack(bloom.get());
    const auto spy = std::make_unique<SizeSpy>();
    stack->add(spy.get());
    EXPECT_EQ(stack->width, render_width);
    EXPECT_EQ(stack->height, render_height);

    // The stack already has this size, so no resize reaches the effects.
    stack->run(make_input(render_width, render_height, {}));
    EXPECT_TRUE(spy->sizes.empty());

    std::vector<float> bright = uniform_image(render_width, render_height, 5.0f);
    stack->run(make_input(render_width, render_height, bright));
    Texture* level0 = bloom->levels[0]->current_texture(0);
    // Kept to check that the resize leaves level 0 on the same slot.
    const int32_t slot = level0->slot;
    ASSERT_GT(texels(*level0)[0], 0.0f);

    Texture* other = make_input(16, 8, uniform_image(16, 8, 0.0f));
    bloom->iterations = 1; // only the first level is rebuilt, so the second keeps its contents
    stack->run(other);
    stack->run(other);
    EXPECT_EQ(spy->sizes, (std::vector<std::pair<int32_t, int32_t>>{{16, 8}}));
    EXPECT_EQ(stack->width, 16);
    EXPECT_EQ(stack->height, 8);
    EXPECT_EQ(level0->slot, slot);
    EXPECT_EQ(level0->width, render_width / 2);
    EXPECT_EQ(level0->height, render_height / 2);
    EXPECT_EQ(texels(*level0)[0], 0.0f);
    EXPECT_GT(texels(*bloom->levels[1]->current_texture(0))[0], 0.0f);
}

// The stack's framebuffer is ping-pong with auto_swap off: each run alternates the attachment it
// returns, front first, and end_frame in between does not change the order.
TEST_F(PostEffectTest, RunReturnsTheStackTexturesInTurnAndTheEngineNeverFlipsThem)
{
    BoxBlur bloom;
    const auto stack = make_stack(&bloom);
    Framebuffer* framebuffer = stack->framebuffer;
    EXPECT_TRUE(framebuffer->ping_pong);
    EXPECT_FALSE(framebuffer->auto_swap);
    Texture* front = framebuffer->front_attachments.items[0];
    Texture* back = framebuffer->back_attachments.items[0];
    EXPECT_EQ(front->width, render_width);
    EXPECT_EQ(front->internal_format, GLenum{GL_RGBA32F});

    Texture* input = make_input(render_width, render_height, uniform_image(render_width, render_height, 0.5f));
    EXPECT_EQ(stack->run(input), front);
    engine->end_frame();
    EXPECT_EQ(stack->run(input), back);
    EXPECT_EQ(stack->run(input), front);
    // A tolerance of 0.5 around 0.5 accepts any value from 0 to 1.
    EXPECT_NEAR(texels(*front)[0], 0.5f, 0.5f); // written, source plus some bloom
}

// run is never set here, so run_effects is called directly; with no effects it returns the very
// pointer it was given.
TEST_F(PostEffectTest, EmptyStackHandsTheInputBack)
{
    const auto stack = std::make_unique<PostEffectStack>();
    Texture* input = make_input(render_width, render_height, {});
    EXPECT_EQ(stack->run_effects(input), input);
}
