/*
 * Checks the matrix and quaternion helpers of Math.h. It tests that look-at, perspective, a
 * composed translate-rotate-scale and orthographic matrices invert both ways, and that look_at
 * puts its target on the negative z axis. It also tests that a product applies its right factor to
 * a vector first, and that axis-angle and quaternion rotations agree. Matrices are stored by
 * column, so element (column c, row r) is data()[c * 4 + r].
 */
#include "engine/Math.h"

#include <gtest/gtest.h>
#include <numbers>

namespace {

void expect_near(const mat4& a, const mat4& b, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a.data()[c * 4 + r], b.data()[c * 4 + r], tolerance) << "column " << c << " row " << r;
}

void expect_near(vec4 a, vec4 b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

} // namespace

TEST(Math, MatrixTimesItsInverseIsIdentity)
{
    const mat4 cases[] = {
        look_at({3.2f, 2.4f, 0.225f}, {0.0f, 0.5f, -1.0f}, {0.0f, 1.0f, 0.0f}),
        look_at({-4.0f, 1.0f, 7.0f}, {2.0f, -3.0f, 0.5f}, {0.0f, 1.0f, 0.0f}),
        perspective(0.7f, 16.0f / 9.0f, 0.1f, 125.0f),
        mat4_translate({1.0f, -2.0f, 3.0f}) * mat4_rotate(0.8f, {1.0f, 2.0f, -0.5f}) * mat4_scale({2.0f, 0.5f, 3.0f}),
        orthographic(-15.0f, 15.0f, -15.0f, 15.0f, 0.5f, 60.0f),
    };
    for (const mat4& m : cases) {
        // Both orders are checked, since a matrix that is only a one-sided inverse would fail one
        // of them.
        expect_near(m * mat4_inverse(m), mat4_identity(), 1e-5f);
        expect_near(mat4_inverse(m) * m, mat4_identity(), 1e-5f);
    }
}

TEST(Math, LookAtPutsTheTargetOnTheNegativeZAxis)
{
    vec3 eye{1.0f, 2.0f, 3.0f};
    mat4 view = look_at(eye, {1.0f, 2.0f, -2.0f}, {0.0f, 1.0f, 0.0f});
    // The target lies 5 units from the eye along the view direction, so it maps to z = −5. A point
    // 1 unit along world +x from the eye maps to (1, 0, 0), which makes camera right equal world
    // +x.
    expect_near(view * vec4{1.0f, 2.0f, -2.0f, 1.0f}, {0.0f, 0.0f, -5.0f, 1.0f}, 1e-5f);
    expect_near(view * vec4{2.0f, 2.0f, 3.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 1e-5f);
}

TEST(Math, ProductAppliesTheRightFactorFirst)
{
    mat4 m = mat4_translate({10.0f, 0.0f, 0.0f}) * mat4_scale({2.0f, 2.0f, 2.0f});
    // The scale acts first and the translation second: (1, 1, 1) becomes (2, 2, 2) and then (12,
    // 2, 2).
    expect_near(m * vec4{1.0f, 1.0f, 1.0f, 1.0f}, {12.0f, 2.0f, 2.0f, 1.0f}, 1e-6f);
}

TEST(Math, AxisAngleAndQuaternionGiveTheSameRotation)
{
    const float angle = 1.1f;
    vec3 axis = vec3_normalize({0.3f, -1.0f, 0.6f});
    float s = std::sin(angle / 2.0f);
    // The quaternion is built with the cosine of the half angle first, then the unit axis scaled
    // by the sine of the half angle.
    quat q{std::cos(angle / 2.0f), axis.x * s, axis.y * s, axis.z * s};
    expect_near(mat4_rotate(angle, axis), mat4_from_quat(q), 1e-6f);
    // A quarter turn about y takes +x to −z (right-handed).
    expect_near(mat4_rotate(std::numbers::pi_v<float> / 2.0f, {0.0f, 2.0f, 0.0f}) * vec4{1.0f, 0.0f, 0.0f, 0.0f},
                {0.0f, 0.0f, -1.0f, 0.0f}, 1e-6f);
    // A default quat must give exactly the identity matrix, so an exact EXPECT_EQ is used here
    // instead of a tolerance.
    EXPECT_EQ(mat4_from_quat(quat{}), mat4_identity());
}
