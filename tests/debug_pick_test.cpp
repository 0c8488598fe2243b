// The picking line drawer: its lines (a light gets a circle and a cross), one label per object in
// front of the camera, which object the mouse hovers, and when a right-button press selects it.
// The camera looks down -z with identity matrices, so a point's x, y are its screen position and
// -z its distance; an object is under the mouse when its screen distance is below 0.5 / distance.
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Light.h"
#include "engine/PhysicsShape.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/sequencer/DebugGui.h"
#include "game/MsdfFont.h"
#include "game/TextDrawer.h"
#include "gl/GpuBuffer.h"
#include "support/DebugObjects.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

class DebugPickTest : public EngineTest {
protected:
    DebugGui* gui = nullptr;
    Input* input = nullptr;
    GLuint primitives_query = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        gui = engine->gui;
        input = engine->input;
        gui->show_debug_lines = true;
        testing::internal::CaptureStderr(); // the atlas tool's report
        engine->text_drawer = new TextDrawer(new MsdfFont("DejaVuSans.ttf"));
        testing::internal::GetCapturedStderr();
        engine->camera->view = mat4_identity();
        engine->camera->proj = mat4_identity();
        input->mouse_ndc = {0.0f, 0.0f};
        glCreateQueries(GL_PRIMITIVES_GENERATED, 1, &primitives_query);
    }

    // One frame of the drawer: the primitives GL drew, line segments and two triangles per glyph.
    GLuint draw()
    {
        engine->text_drawer->reset();
        glBeginQuery(GL_PRIMITIVES_GENERATED, primitives_query);
        gui->draw_entity_bounds_and_pick();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint lines = 0;
        glGetQueryObjectuiv(primitives_query, GL_QUERY_RESULT, &lines);
        return lines;
    }

    std::span<const TextVertex> glyph_vertices() const
    {
        return {reinterpret_cast<const TextVertex*>(engine->text_drawer->buffer->cpu_copy),
                static_cast<size_t>(engine->text_drawer->drawn_count) * 6};
    }

    // The outline colour of the first glyph: (hovered, 0, selected, 1).
    vec4 first_label_outline() const
    {
        const TextVertex& v = glyph_vertices()[0];
        return {v.second_colour[0], v.second_colour[1], v.second_colour[2], v.second_colour[3]};
    }
};

} // namespace

TEST_F(DebugPickTest, HiddenDrawerOnlySetsTheLineWidth)
{
    gui->show_debug_lines = false;
    bodyless_entity_at({0, 0, -1});
    input->right.pressed = 1;
    glLineWidth(1.0f);

    EXPECT_EQ(draw(), 0u);
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2.0f);
    EXPECT_EQ(engine->text_drawer->drawn_count, 0);
    EXPECT_FALSE(gui->has_selection);
}

TEST_F(DebugPickTest, LinesAndOneLabelPerObjectInFront)
{
    WEntity* body = static_body_entity_at({1, 0, -3});
    WEntity* bodyless = bodyless_entity_at({-1, 0, -3});
    point_light_at({0, 1, -3});

    const GLuint primitives = draw();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // The light: a circle of radius 0.2, then a cross of half-size 0.2 with w = 1, all in its colour.
    const auto* vertices = reinterpret_cast<const DebugLineVertex*>(gui->debug_line_buffer->cpu_copy);
    const DebugLineVertex* light = vertices + 30;
    EXPECT_NEAR(light[0].y, 1.2f, 1e-5f);
    const float cross[6][3] = {{-0.2f, 1, -3}, {0.2f, 1, -3}, {0, 0.8f, -3}, {0, 1.2f, -3}, {0, 1, -3.2f}, {0, 1, -2.8f}};
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(light[i].w, 1.0f) << i;
        EXPECT_EQ(light[i].red, 1.0f);
        EXPECT_EQ(light[i].green, 0.2f);
        EXPECT_EQ(light[i].blue, 0.0f);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(light[24 + i].x, cross[i][0], 1e-6f) << i;
        EXPECT_NEAR(light[24 + i].y, cross[i][1], 1e-6f) << i;
        EXPECT_NEAR(light[24 + i].z, cross[i][2], 1e-6f) << i;
    }

    // Labels: both entity ids and " PL0" (the blank has no glyph), drawn by the flush.
    const size_t glyphs = std::to_string(body->id).size() + std::to_string(bodyless->id).size() + 3;
    EXPECT_EQ(engine->text_drawer->drawn_count, static_cast<int32_t>(glyphs));
    EXPECT_EQ(primitives, 30u + 2 * glyphs); // 24 + 6 + 30 line vertices
    EXPECT_EQ(engine->text_drawer->batch_count, 0);
    for (const TextVertex& v : glyph_vertices())
        EXPECT_EQ(v.value[0], 1.0f);
}

TEST_F(DebugPickTest, RightPressSelectsTheHoveredObject)
{
    struct Case {
        const char* name;
        vec3 entity;
        vec3 light;
        bool captured;
        const char* selected; // "entity", "light" or nullptr
        int32_t label_glyphs; // the light's " PL0" has 3; the entity's id is added below
    };
    const Case cases[] = {
        {"same screen distance: the entity, met first", {0.1f, 0, -1}, {0.1f, 0, -1}, false, "entity", -1},
        {"nearer on screen wins", {0.3f, 0, -1}, {0.1f, 0, -2}, false, "light", -1},
        {"behind the camera: never hovered, no label", {0, 0, 1}, {0.3f, 0, -1}, false, "light", 3},
        {"outside the pick radius", {0.6f, 0, -1}, {0, 0.3f, -2}, false, nullptr, -1},
        {"mouse captured", {0, 0, -1}, {0.1f, 0, -1}, true, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WEntity* entity = bodyless_entity_at(c.entity);
        Light* light = point_light_at(c.light);
        gui->has_selection = false;
        gui->selection = nullptr;
        input->captured = c.captured;
        input->right.pressed = 1;

        draw();
        if (!c.selected) {
            EXPECT_FALSE(gui->has_selection);
        } else {
            const bool is_light = std::string(c.selected) == "light";
            EXPECT_TRUE(gui->has_selection);
            EXPECT_EQ(gui->selection_is_light, is_light);
            EXPECT_EQ(gui->selection, is_light ? static_cast<void*>(light) : static_cast<void*>(entity));
        }
        const int32_t glyphs =
            c.label_glyphs >= 0 ? c.label_glyphs : 3 + static_cast<int32_t>(std::to_string(entity->id).size());
        EXPECT_EQ(engine->text_drawer->drawn_count, glyphs);

        entity->queue_destroy();
        engine->lights->free(light);
        engine->end_frame();
    }
}

TEST_F(DebugPickTest, LabelOutlineShowsHoverAndTheSelectionBeforeThisPress)
{
    bodyless_entity_at({0, 0, -1});

    input->right.pressed = 1;
    draw();
    ASSERT_TRUE(gui->has_selection);
    const vec4 pressed = first_label_outline();
    EXPECT_EQ((std::array{pressed.x, pressed.y, pressed.z, pressed.w}), (std::array{1.0f, 0.0f, 0.0f, 1.0f}));

    input->right.pressed = 0;
    draw();
    const vec4 held = first_label_outline();
    EXPECT_EQ((std::array{held.x, held.y, held.z, held.w}), (std::array{1.0f, 0.0f, 1.0f, 1.0f}));

    input->mouse_ndc = {0.9f, 0.9f};
    draw();
    const vec4 away = first_label_outline();
    EXPECT_EQ((std::array{away.x, away.y, away.z, away.w}), (std::array{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST_F(DebugPickTest, LightInAReusedSlotIsNotSelected)
{
    Light* first = point_light_at({0, 0, -1});
    input->right.pressed = 1;
    draw();
    ASSERT_EQ(gui->selection, first);

    engine->lights->free(first);
    Light* second = point_light_at({0, 0, -1});
    ASSERT_EQ(second, first); // same slot, new generation
    input->right.pressed = 0;
    draw();
    EXPECT_EQ(first_label_outline().z, 0.0f);
}
