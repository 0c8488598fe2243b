/*
 * Builds an orthonormal frame whose back axis is the reverse of the direction and converts that
 * rotation matrix to a quaternion, choosing the formula by its largest component. The ground
 * variant first flattens the direction onto the x-z plane.
 */
#include "game/LookRotation.h"

#include <algorithm>
#include <cmath>

quat quat_look_rotation(vec3 direction, vec3 up)
{
    const vec3 back = -direction;
    const vec3 side = cross(up, back);
    // The floor on the squared length keeps the division finite when up is parallel to the
    // direction.
    const vec3 right = side * (1.0f / std::sqrt(std::max(dot(side, side), 1e-5f)));
    const vec3 up2 = cross(back, right);

    // Row r, column c of the matrix with columns right, up2, back.
    const float m00 = right.x, m01 = up2.x, m02 = back.x;
    const float m10 = right.y, m11 = up2.y, m12 = back.y;
    const float m20 = right.z, m21 = up2.z, m22 = back.z;

    const float w2 = 1.0f + m00 + m11 + m22;
    const float x2 = 1.0f + m00 - m11 - m22;
    const float y2 = 1.0f - m00 + m11 - m22;
    const float z2 = 1.0f - m00 - m11 + m22;
    // The largest term keeps the square root and divisor away from zero; facing +z gives m00 = -1,
    // m11 = 1, m22 = -1, so y2 = 4 and q.y = 1.
    const float largest = std::max({w2, x2, y2, z2});
    quat q;
    if (largest == w2) {
        q.w = 0.5f * std::sqrt(w2);
        const float f = 1.0f / (4.0f * q.w);
        q.x = (m21 - m12) * f;
        q.y = (m02 - m20) * f;
        q.z = (m10 - m01) * f;
    } else if (largest == x2) {
        q.x = 0.5f * std::sqrt(x2);
        const float f = 1.0f / (4.0f * q.x);
        q.w = (m21 - m12) * f;
        q.y = (m01 + m10) * f;
        q.z = (m02 + m20) * f;
    } else if (largest == y2) {
        q.y = 0.5f * std::sqrt(y2);
        const float f = 1.0f / (4.0f * q.y);
        q.w = (m02 - m20) * f;
        q.x = (m01 + m10) * f;
        q.z = (m12 + m21) * f;
    } else {
        q.z = 0.5f * std::sqrt(z2);
        const float f = 1.0f / (4.0f * q.z);
        q.w = (m10 - m01) * f;
        q.x = (m02 + m20) * f;
        q.y = (m12 + m21) * f;
    }
    return q;
}

quat ground_look_rotation(quat previous, vec3 direction)
{
    const vec3 flat{direction.x, 0.0f, direction.z};
    // A flat vector of no length cannot be normalised, so the old facing stays.
    if (dot(flat, flat) < 1e-12f)
        return previous;
    return quat_look_rotation(vec3_normalize(flat), {0.0f, 1.0f, 0.0f});
}
