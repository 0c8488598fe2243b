/*
 * Checks lights made through the headless engine's light list: the shadow framebuffer and depth
 * texture each type gets, and the matrices that update() computes. A directional light sits 20
 * units from its target along its direction, with an orthographic box. A point light gets six
 * cube-face views and a square perspective projection. The matrix tests call update() before
 * reading position or matrices, and every light shown uses near 0.2 and far 45.
 */
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <cmath>

namespace {

// A failed create fails the test but still returns null, so callers follow with ASSERT_NE to stop.
Light* make_light(Engine& engine, const LightDesc& desc)
{
    Light* light = engine.lights->create(desc).get();
    EXPECT_NE(light, nullptr);
    return light;
}

// With w set to 1 the translation applies. The result's w is dropped without dividing, which suits
// the affine view matrices this is used on.
vec3 transform_point(const mat4& m, vec3 p) { return xyz(m * vec4_from(p, 1.0f)); }

void expect_near(vec3 actual, vec3 expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// A degenerate look-at gives NaN or infinities, and checking all sixteen entries catches either.
bool all_finite(const mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (float v : {m[c].x, m[c].y, m[c].z, m[c].w})
            if (!std::isfinite(v))
                return false;
    return true;
}

} // namespace

class LightTest : public EngineTest {};

TEST_F(LightTest, ShadowMapIsACubeWithPerFaceFramebuffersOnlyForPointLights)
{
    // Cube faces must be square.
    struct Case {
        int32_t type;
        int32_t height;
        bool cube;
        size_t faces;
        bool auto_swap;
    };
    // A directional light gets a flat 16 by 8 depth texture and no per-face framebuffers. A point
    // light gets a 16 by 16 cube, six face framebuffers and auto_swap.
    for (const Case& c : {Case{light_directional, 8, false, 0, false}, Case{light_point, 16, true, 6, true}}) {
        LightDesc desc;
        desc.width = 16;
        desc.height = c.height;
        desc.type = c.type;
        Light* light = make_light(*engine, desc);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->near, 0.2f);
        EXPECT_EQ(light->far, 45.0f);

        const Framebuffer& shadow = *light->shadow;
        EXPECT_EQ(shadow.name, "Light FB");
        EXPECT_EQ(shadow.front_attachments.count, 0);
        EXPECT_FALSE(shadow.ping_pong);
        EXPECT_EQ(shadow.auto_swap, c.auto_swap);
        EXPECT_EQ(shadow.face_fbos.size(), c.faces);

        const Texture* depth = light->shadow_texture();
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->internal_format, static_cast<uint32_t>(GL_DEPTH_COMPONENT24));
        EXPECT_EQ(depth->cube, c.cube);
        EXPECT_EQ(depth->width, 16);
        EXPECT_EQ(depth->height, c.height);
        // The depth texture belongs to the light's shadow framebuffer.
        EXPECT_EQ(depth->owner, &shadow);
    }
}

TEST_F(LightTest, DirectionalLightSitsTwentyUnitsFromItsTargetAndLooksAtIt)
{
    // Straight above and straight below the target are the directions where the world up would
    // leave the view without a right vector.
    const vec3 target{1.0f, -2.0f, 3.0f};
    const vec3 directions[] = {{0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.6f, 0.8f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (vec3 direction : directions) {
        LightDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.target = target;
        desc.direction = direction;
        Light* light = make_light(*engine, desc);
        ASSERT_NE(light, nullptr);
        light->update();

        // For example, direction (0.6, 0.8, 0) from target (1, -2, 3) puts the light at (13, 14,
        // 3).
        expect_near(light->position, target + 20.0f * direction, "position");
        EXPECT_TRUE(all_finite(light->view));
        EXPECT_TRUE(all_finite(light->light_space));
        expect_near(transform_point(light->view, target), {0.0f, 0.0f, -20.0f}, "target in view");
        // The ortho box is 30 wide: a point 15 to the side of the target lands on the clip edge.
        const vec3 side = xyz(mat4_inverse(light->view)[0]);
        const vec4 edge = light->light_space * vec4_from(target + 15.0f * side, 1.0f);
        EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-5f);
        EXPECT_NEAR(edge.y / edge.w, 0.0f, 1e-5f);
    }

    LightDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.direction = {0.0f, 1.0f, 0.0f};
    Light* above_origin = make_light(*engine, desc);
    ASSERT_NE(above_origin, nullptr);
    above_origin->update();
    // The default target is the origin, so the light sits exactly 20 units up.
    EXPECT_EQ(above_origin->position, (vec3{0.0f, 20.0f, 0.0f}));
    // 1/15 is 2 divided by the box width of 30. The depth terms use near 0.2 and far 45, giving
    // for example -2/44.8.
    EXPECT_EQ(above_origin->projection[0].x, 1.0f / 15.0f);
    EXPECT_EQ(above_origin->projection[2].z, -2.0f / (45.0f - 0.2f));
    EXPECT_EQ(above_origin->projection[3].z, -(45.0f + 0.2f) / (45.0f - 0.2f));
}

TEST_F(LightTest, DirectionalLightWithoutADirectionShinesFromStraightAbove)
{
    // The description's default direction is zero: the light would sit on its target.
    LightDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.target = {1.0f, -2.0f, 3.0f};
    Light* light = make_light(*engine, desc);
    ASSERT_NE(light, nullptr);
    light->update();
    EXPECT_TRUE(all_finite(light->view));
    EXPECT_TRUE(all_finite(light->light_space));
    // A zero direction falls back to straight up, 20 units above the target.
    expect_near(light->position, desc.target + vec3{0.0f, 20.0f, 0.0f}, "position");
    expect_near(transform_point(light->view, desc.target), {0.0f, 0.0f, -20.0f}, "target in view");
}

TEST_F(LightTest, PointLightFacesLookAlongTheCubeMapAxes)
{
    LightDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.type = light_point;
    desc.position = {1.0f, 2.0f, 3.0f};
    Light* light = make_light(*engine, desc);
    ASSERT_NE(light, nullptr);
    light->update();

    struct Face {
        vec3 axis;
        vec3 up;
    };
    // The faces follow the order +X, -X, +Y, -Y, +Z, -Z, each with the up vector of OpenGL's
    // cube-map face layout.
    const Face faces[] = {
        {{1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}}, {{0, 0, -1}, {0, -1, 0}},
    };
    for (size_t i = 0; i < 6; ++i) {
        const mat4& view = light->face_views[i];
        // Each face view puts the light at the origin, its axis one unit along -Z and its up on
        // +Y.
        expect_near(transform_point(view, desc.position), {0, 0, 0}, "light position");
        expect_near(transform_point(view, desc.position + faces[i].axis), {0, 0, -1}, "face axis");
        expect_near(transform_point(view, desc.position + faces[i].up), {0, 1, 0}, "face up");
    }

    const mat4& p = light->projection;
    // A 1 on the diagonal means a 90 degree field of view with aspect 1, so the six faces meet
    // edge to edge.
    EXPECT_NEAR(p[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(p[1].y, 1.0f, 1e-6f);
    EXPECT_EQ(p[2].w, -1.0f);
    EXPECT_EQ(p[3].w, 0.0f);
    // -2·far·near/(far-near) = -18/44.8.
    EXPECT_EQ(p[3].z, -(2.0f * 45.0f * 0.2f) / (45.0f - 0.2f));
}
