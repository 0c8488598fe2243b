/*
 * Tests of camera maths and the engine's camera: the forward vector from pitch and yaw in half
 * turns, the jitter table against a Halton sequence, and how update handles jitter, mouse look,
 * the moved flag, the matrices, projection and orbit. The fixture resets the engine's camera and
 * frame counter before each test, because the process's engine may already have run.
 */
#include "engine/Camera.h"
#include "engine/Input.h"
#include "support/HeadlessEngine.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Mirrors the base-b digits of i around the radix point: 6 in base 2 is 110, which gives 0.011,
// i.e. 0.375. Zero gives 0.
double radical_inverse(int i, int base)
{
    double result = 0.0;
    double scale = 1.0 / base;
    for (; i > 0; i /= base, scale /= base)
        result += (i % base) * scale;
    return result;
}

void expect_near(vec3 a, vec3 b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(CameraMaths, ForwardFromPitchAndYawInHalfTurns)
{
    struct Case {
        float pitch;
        float yaw;
        vec3 forward;
    };
    // h is the component of a unit vector at 45 degrees.
    const float h = std::sqrt(0.5f);
    // Angles are in half turns: yaw 0.5 is 90 degrees and gives (-1, 0, 0); pitch 0.25 points 45
    // degrees downward.
    const Case cases[] = {
        {0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
        {0.0f, 0.5f, {-1.0f, 0.0f, 0.0f}},
        {0.0f, -0.5f, {1.0f, 0.0f, 0.0f}},
        {0.0f, 1.0f, {0.0f, 0.0f, -1.0f}},
        {0.25f, 0.0f, {0.0f, -h, h}},
        {-0.25f, 0.5f, {-h, h, 0.0f}},
    };
    for (const Case& c : cases)
        expect_near(camera_forward(c.pitch, c.yaw), c.forward, 1e-6f);
}

TEST(CameraMaths, JitterTableHoldsHaltonTwoThree)
{
    for (int i = 0; i < 16; ++i) {
        // x must match exactly, while y gets 1e-6 because thirds are not exact in float. Entry 1
        // has x = 2 × 0.5 - 1 = 0.
        EXPECT_EQ(camera_jitter_table[i][0], static_cast<float>(2.0 * radical_inverse(i, 2) - 1.0)) << i;
        EXPECT_NEAR(camera_jitter_table[i][1], 2.0 * radical_inverse(i, 3) - 1.0, 1e-6) << i;
    }
}

namespace {

// The engine's camera as the engine makes it, at frame 0: the process's engine may have been used.
class CameraTest : public EngineTest {
protected:
    Camera* camera = nullptr;
    void SetUp() override
    {
        EngineTest::SetUp();
        camera = engine->camera;
        *camera = Camera();
        engine->frame = 0;
    }
};

} // namespace

TEST_F(CameraTest, StartsWithItsDefaults)
{
    expect_near(camera->position, {3.2f, 2.4f, 0.225f}, 0.0f);
    EXPECT_FLOAT_EQ(camera->yaw, -1.5707964f);
    EXPECT_EQ(camera->view, mat4_identity());
    EXPECT_EQ(camera->moved, 0);
    EXPECT_FALSE(camera->locked);
    EXPECT_FLOAT_EQ(camera->jitter_timer, 10000.0f);
}

TEST_F(CameraTest, JitterOfFrameZeroUsesTheNextPairForY)
{
    camera->update();
    // Entry 0 has x = -1, scaled by half a pixel of a 320-wide frame.
    EXPECT_FLOAT_EQ(camera->jitter.x, 0.5f * -1.0f / 320.0f);
    // y takes the x of the next entry: entry 1 gives 0, and at frame 2 entry 3 gives 2 × 0.75 - 1
    // = 0.5.
    EXPECT_FLOAT_EQ(camera->jitter.y, 0.0f);
    EXPECT_FLOAT_EQ(camera->proj[2].x, camera->jitter.x);

    engine->frame = 2;
    camera->offset = {3.0f, 0.0f};
    camera->update();
    EXPECT_FLOAT_EQ(camera->prev_jitter.x, 0.5f * -1.0f / 320.0f);
    EXPECT_FLOAT_EQ(camera->jitter.x, 0.5f * -0.5f / 320.0f);
    EXPECT_FLOAT_EQ(camera->jitter.y, 0.5f * 0.5f / 180.0f);
    // An offset of 3 pixels adds 3/320 to the jitter in the projection.
    EXPECT_FLOAT_EQ(camera->proj[2].x, camera->jitter.x + 3.0f / 320.0f);
}

TEST_F(CameraTest, JitterBurstAfterRestart)
{
    struct Case {
        float timer;
        float amplitude;
    };
    // The frame stays 0, so the sign comes from entry 0's x of -1. The amplitude starts at 0.5,
    // rises to 50.5 at 0.1 and is back to 0.5 at 0.6.
    const Case cases[] = {{0.0f, 0.5f}, {0.01f, 25.5f}, {0.1f, 50.5f}, {0.35f, 25.5f}, {0.6f, 0.5f}};
    for (const Case& c : cases) {
        camera->jitter_timer = c.timer;
        camera->update();
        EXPECT_NEAR(camera->jitter.x, c.amplitude * -1.0f / 320.0f, 1e-6f) << c.timer;
    }
}

TEST_F(CameraTest, MouseLookNeverTakesPitchPastTheLimit)
{
    engine->input->captured = true;
    // The mouse's y moves the pitch and its x the yaw. Pitch is clamped to ±0.49 half turns, while
    // yaw takes 0.25 unscaled.
    engine->input->mouse_delta = {0.0f, 2.0f};
    camera->update();
    EXPECT_FLOAT_EQ(camera->pitch, 0.49f);
    engine->input->mouse_delta = {0.25f, -5.0f};
    camera->update();
    EXPECT_FLOAT_EQ(camera->pitch, -0.49f);
    EXPECT_FLOAT_EQ(camera->yaw, -1.5707964f + 0.25f);

    // Without capture the mouse moves nothing.
    engine->input->captured = false;
    camera->update();
    EXPECT_FLOAT_EQ(camera->pitch, -0.49f);
}

TEST_F(CameraTest, MovedFollowsPositionAndRightVectorOnly)
{
    camera->update();
    // The first update counts as moved because it sets the right vector, even though the position
    // is unchanged.
    EXPECT_EQ(camera->moved, 1) << "first update sets the right vector";
    engine->end_frame();
    EXPECT_EQ(camera->moved, 0);

    camera->update();
    EXPECT_EQ(camera->moved, 0);
    camera->yaw += 0.1f;
    camera->update();
    EXPECT_EQ(camera->moved, 1);

    camera->moved = 0;
    camera->position.x += 0.5f;
    camera->update();
    EXPECT_EQ(camera->moved, 1);

    camera->moved = 0;
    camera->position.y = std::nanf("");
    camera->update();
    // A NaN never equals the stored copy, so every update sets moved again.
    camera->moved = 0;
    camera->update();
    EXPECT_EQ(camera->moved, 1) << "a NaN never equals its previous value";
}

TEST_F(CameraTest, MatricesAndPreviousFrame)
{
    camera->update();
    mat4 first_view = camera->view;
    mat4 first_proj = camera->proj;
    camera->position = {0.0f, 1.0f, 0.0f};
    camera->update();
    EXPECT_EQ(camera->prev_view, first_view);
    EXPECT_EQ(camera->prev_proj, first_proj);
    EXPECT_EQ(camera->inv_view, mat4_inverse(camera->view));
    EXPECT_EQ(camera->inv_proj, mat4_inverse(camera->proj));
    // 0.7 is half the vertical field of view in radians. proj[0].x is further divided by the
    // 320/180 aspect.
    EXPECT_FLOAT_EQ(camera->proj[1].y, 1.0f / std::tan(0.7f));
    EXPECT_FLOAT_EQ(camera->proj[0].x, 1.0f / (320.0f / 180.0f * std::tan(0.7f)));
}

TEST_F(CameraTest, PointOnTheViewAxisMapsToTheCentre)
{
    camera->update();
    vec3 ahead = camera->position + camera->forward * 10.0f;
    vec3 screen = camera->world_to_screen(ahead);
    // Off centre by the jitter only: half a pixel at most.
    EXPECT_NEAR(screen.x, 0.0f, 0.5f / 320.0f + 1e-5f);
    EXPECT_NEAR(screen.y, 0.0f, 0.5f / 180.0f + 1e-5f);
    // z holds -10 for a point 10 units along the view axis.
    EXPECT_NEAR(screen.z, -10.0f, 1e-4f);
}

TEST_F(CameraTest, OrbitLooksAtTheTarget)
{
    camera->orbit = 1;
    camera->position = {0.0f, 0.0f, 5.0f};
    camera->target = {0.0f, 0.0f, 0.0f};
    // Orbit aims forward from the position to the target: from (0, 0, 5) to the origin gives (0,
    // 0, -1).
    camera->update();
    expect_near(camera->forward, {0.0f, 0.0f, -1.0f}, 1e-6f);
    expect_near(camera->right, {1.0f, 0.0f, 0.0f}, 1e-6f);
}

TEST_F(CameraTest, EngineFrameTicksTheCameraAndClearsMoved)
{
    camera->restart_jitter();
    engine->update();
    EXPECT_EQ(camera->moved, 1);
    // The timer has moved past 0 after restart_jitter, which shows the engine's update ran the
    // camera's update.
    EXPECT_GT(camera->jitter_timer, 0.0f);
    EXPECT_NE(camera->view, mat4_identity());
    engine->end_frame();
    EXPECT_EQ(camera->moved, 0);
}
