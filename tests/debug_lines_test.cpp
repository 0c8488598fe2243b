// The physics-debug line drawer: what it writes for bodies, bodyless entities and lights, that it
// uploads and draws exactly those vertices, that it does nothing but set the line width while
// hidden, that it never writes past its buffer, and how the depth texture darkens hidden lines.
#include "engine/Camera.h"
#include "engine/Light.h"
#include "engine/PhysicsShape.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/GlQueries.h"
#include "support/DebugObjects.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Side in pixels of the square target used by the depth test.
constexpr int target_size = 64;

// Each test gets a started engine with the drawer shown and a query object that counts the
// primitives GL generates.
class DebugLinesTest : public EngineTest {
protected:
    DebugGui* gui = nullptr;
    GLuint primitives_query = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        gui = engine->gui;
        gui->show_debug_lines = true;
        glCreateQueries(GL_PRIMITIVES_GENERATED, 1, &primitives_query);
    }

    // Draws once and returns the line segments GL drew.
    GLuint draw_counting_lines()
    {
        glBeginQuery(GL_PRIMITIVES_GENERATED, primitives_query);
        gui->draw_entity_bounds();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint lines = 0;
        // GL_QUERY_RESULT waits for the draw to finish. For lines, every two vertices count as one
        // primitive.
        glGetQueryObjectuiv(primitives_query, GL_QUERY_RESULT, &lines);
        return lines;
    }

    std::span<const DebugLineVertex> written(size_t count) const
    {
        // Views the CPU copy of the line buffer as vertices. The caller chooses how many, so
        // asking for more than were written reads stale bytes.
        return {reinterpret_cast<const DebugLineVertex*>(gui->debug_line_buffer->cpu_copy), count};
    }
};

// Keeps only vertices of exactly this colour with alpha 1, in buffer order, so each shape's
// segment pairs stay adjacent.
std::vector<DebugLineVertex> with_colour(std::span<const DebugLineVertex> vertices, float r, float g, float b)
{
    std::vector<DebugLineVertex> out;
    for (const DebugLineVertex& v : vertices)
        if (v.red == r && v.green == g && v.blue == b && v.alpha == 1.0f)
            out.push_back(v);
    return out;
}

} // namespace

TEST_F(DebugLinesTest, BufferAndProgramExistAfterStartUp)
{
    ASSERT_NE(gui->debug_line_buffer, nullptr);
    EXPECT_EQ(gui->debug_line_buffer->name, "Buff Physics Debug Drawer");
    // 81,920 bytes is 2,560 vertices of 32 bytes each.
    EXPECT_EQ(gui->debug_line_buffer->size, 81'920u);
    ASSERT_NE(gui->debug_line_program, nullptr);
    EXPECT_TRUE(gui->debug_line_program->linked);
}

TEST_F(DebugLinesTest, HiddenDrawerOnlySetsTheLineWidth)
{
    gui->show_debug_lines = false;
    static_body_entity_at({0, 0, 0});
    // A byte pattern the drawer would overwrite if it wrote anything.
    std::memset(gui->debug_line_buffer->cpu_copy, 0xAB, gui->debug_line_buffer->size);
    glLineWidth(1.0f);
    glEnable(GL_DEPTH_TEST);

    EXPECT_EQ(draw_counting_lines(), 0u);
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // Even while hidden the drawer sets the width to 2. It draws nothing, leaves depth testing on,
    // and leaves the buffer as it was.
    EXPECT_EQ(width, 2.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(gui->debug_line_buffer->cpu_copy[0], 0xAB);
}

TEST_F(DebugLinesTest, BodyBoundsBodylessCrossAndLightCircle)
{
    WEntity* body = static_body_entity_at({1, 2, 3});
    bodyless_entity_at({-4, 5, 6});
    point_light_at({7, 8, 9});
    glEnable(GL_DEPTH_TEST);

    // 54 vertices make 27 segments. A drawing pass leaves depth testing and blending off.
    EXPECT_EQ(draw_counting_lines(), 27u); // 24 + 6 + 24 vertices
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    std::span<const DebugLineVertex> vertices = written(54);
    // The GPU buffer's first 54 vertices match the CPU copy byte for byte, so the upload covers
    // what was written.
    const std::vector<DebugLineVertex> gpu = read_buffer<DebugLineVertex>(*gui->debug_line_buffer, 0, 54);
    EXPECT_EQ(std::memcmp(gpu.data(), vertices.data(), 54 * sizeof(DebugLineVertex)), 0);

    // Bounds: 12 edges, each along one axis, between corners of the body's bounding box.
    const BodyBounds bounds = *engine->physics.get_bounds(body->body_id);
    const std::vector<DebugLineVertex> box = with_colour(vertices, 1.0f, 1.0f, 1.0f);
    ASSERT_EQ(box.size(), 24u);
    int edges_along[3] = {0, 0, 0};
    // Consecutive vertices form a segment. Every end lies on a corner of the bounding box with w =
    // 1.
    for (size_t i = 0; i < box.size(); i += 2) {
        const DebugLineVertex& a = box[i];
        const DebugLineVertex& b = box[i + 1];
        for (const DebugLineVertex& v : {a, b}) {
            EXPECT_TRUE(v.x == bounds.min.x || v.x == bounds.max.x);
            EXPECT_TRUE(v.y == bounds.min.y || v.y == bounds.max.y);
            EXPECT_TRUE(v.z == bounds.min.z || v.z == bounds.max.z);
            EXPECT_EQ(v.w, 1.0f);
        }
        // Exactly one differing coordinate means an axis-aligned edge. With 4 per axis, that makes
        // the box's 12 edges.
        const int differing = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
        ASSERT_EQ(differing, 1) << "edge " << i / 2;
        edges_along[a.x != b.x ? 0 : a.y != b.y ? 1 : 2] += 1;
    }
    EXPECT_EQ(edges_along[0], 4);
    EXPECT_EQ(edges_along[1], 4);
    EXPECT_EQ(edges_along[2], 4);

    // Cross: x, y, z segments of half-size 0.5 with w = 0.
    const std::vector<DebugLineVertex> cross = with_colour(vertices, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(cross.size(), 6u);
    // Centre (-4, 5, 6) with ±0.5 along x, then y, then z.
    const float expected_cross[6][3] = {{-4.5f, 5, 6}, {-3.5f, 5, 6}, {-4, 4.5f, 6},
                                        {-4, 5.5f, 6}, {-4, 5, 5.5f}, {-4, 5, 6.5f}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(cross[i].x, expected_cross[i][0]) << i;
        EXPECT_FLOAT_EQ(cross[i].y, expected_cross[i][1]) << i;
        EXPECT_FLOAT_EQ(cross[i].z, expected_cross[i][2]) << i;
        EXPECT_EQ(cross[i].w, 0.0f);
    }

    // Light: 24 points of a circle of radius 0.1 in the x-y plane, starting straight above it.
    const std::vector<DebugLineVertex> circle = with_colour(vertices, 1.0f, 0.2f, 0.0f);
    ASSERT_EQ(circle.size(), 24u);
    EXPECT_NEAR(circle[0].x, 7.0f, 1e-6f);
    EXPECT_NEAR(circle[0].y, 8.1f, 1e-5f);
    // 24 points are 15° apart, so point 6 is a quarter turn from the top, toward +x.
    EXPECT_NEAR(circle[6].x, 7.1f, 1e-5f);
    EXPECT_NEAR(circle[6].y, 8.0f, 1e-5f);
    for (const DebugLineVertex& v : circle) {
        EXPECT_NEAR(std::hypot(v.x - 7.0f, v.y - 8.0f), 0.1f, 1e-5f);
        EXPECT_EQ(v.z, 9.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
}

TEST_F(DebugLinesTest, EveryUsedLightSlotUpToTheHighestIsDrawn)
{
    point_light_at({0, 0, 0});
    Light* freed = point_light_at({1, 0, 0});
    point_light_at({2, 0, 0});
    // Freeing the middle light leaves two circles: 48 vertices, 24 segments.
    engine->lights->free(freed);

    EXPECT_EQ(draw_counting_lines(), 24u); // two circles of 24 points
    const std::vector<DebugLineVertex> circles = with_colour(written(48), 1.0f, 0.2f, 0.0f);
    ASSERT_EQ(circles.size(), 48u);
    EXPECT_NEAR(circles[0].x, 0.0f, 1e-6f);
    // The second circle belongs to the light at x = 2, so the freed slot is skipped.
    EXPECT_NEAR(circles[24].x, 2.0f, 1e-6f);
}

TEST_F(DebugLinesTest, ShapesBeyondTheBufferAreLeftOut)
{
    // 427 crosses need 2,562 vertices; the buffer holds 2,560, so the last cross is dropped whole.
    for (int i = 0; i < 427; ++i)
        bodyless_entity_at({static_cast<float>(i), 0, 0});
    // 426 crosses × 6 = 2,556 vertices = 1,278 segments. The 427th cross would need 6 more than
    // the 4 left, so none of it is written.
    EXPECT_EQ(draw_counting_lines(), 1278u);
}

TEST_F(DebugLinesTest, DepthTextureDarkensLinesBehindTheScene)
{
    TextureDesc colour_desc;
    colour_desc.width = target_size;
    colour_desc.height = target_size;
    colour_desc.depth = 1;
    colour_desc.internal_format = GL_RGBA8;
    colour_desc.min_filter = GL_NEAREST;
    colour_desc.mag_filter = GL_NEAREST;
    colour_desc.name = "debug lines target";
    Texture* target = engine->textures->create(colour_desc).get();
    // Same size and filtering as the colour target, with a float depth format.
    TextureDesc depth_desc = colour_desc;
    depth_desc.internal_format = GL_DEPTH_COMPONENT32F;
    depth_desc.name = "debug lines depth";
    Texture* depth = engine->textures->create(depth_desc).get();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);

    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    // Only the colour target is attached. The depth texture reaches the drawer through
    // debug_depth_texture, not as an attachment.
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target->id, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, target_size, target_size);
    // World space is clip space: the cross's x segment crosses the middle row at depth 0.5.
    engine->camera->view = mat4_identity();
    engine->camera->proj = mat4_identity();
    // Uploads the identity matrices so the shaders see clip space equal to world space.
    engine->upload_frame_data();
    bodyless_entity_at({0, 0, 0});

    auto middle_green = [&](Texture* scene_depth, float depth_value) {
        // Clears the scene depth to the given value before each draw, so each call sees a uniform
        // depth.
        if (scene_depth)
            glClearTexImage(scene_depth->id, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_value);
        gui->debug_depth_texture = scene_depth;
        const float black[] = {0, 0, 0, 1};
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, black);
        gui->draw_entity_bounds();
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        std::vector<uint8_t> pixels(target_size * target_size * 4);
        glGetTextureImage(target->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                          pixels.data());
        // The brightest green in the middle rows, where the x segment runs.
        uint8_t brightest = 0;
        // Row 30 to 33 and column 64 × 3 / 8 = 24. The x segment spans -0.5 to 0.5, which is
        // columns 16 to 48, so column 24 lies on it. The +1 selects the green byte.
        for (int y = target_size / 2 - 2; y <= target_size / 2 + 1; ++y)
            brightest = std::max(brightest, pixels[(y * target_size + target_size * 3 / 8) * 4 + 1]);
        return static_cast<int>(brightest);
    };
    EXPECT_EQ(middle_green(nullptr, 0.0f), 255) << "no depth texture";
    // A scene depth of 1 is behind the line's 0.5, so the line keeps its full green.
    EXPECT_EQ(middle_green(depth, 1.0f), 255) << "scene surface behind the line";
    // A scene depth of 0.25 is in front of the line, and the green drops to about 89 of 255.
    EXPECT_NEAR(middle_green(depth, 0.25f), 89, 2) << "scene surface in front of the line";

    // Rebinds the default framebuffer before deleting this one, so later drawing does not target a
    // deleted object.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}
