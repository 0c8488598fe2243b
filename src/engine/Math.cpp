/*
 * Implements the column-major matrix operations. Products are built column by column from the
 * matrix-vector product, and the projection and transform builders fill in only the entries that
 * differ from zero.
 */
#include "engine/Math.h"

mat4 mat4_identity()
{
    mat4 r;
    // mat4 starts as all zeros, so only the diagonal needs setting.
    r[0].x = r[1].y = r[2].z = r[3].w = 1.0f;
    return r;
}

vec4 operator*(const mat4& m, vec4 v)
{
    // The result is the columns weighted by v's components, so column 3 enters only through v.w: a
    // point (w 1) is translated and a direction (w 0) is not.
    return m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
}

mat4 mat4_multiply(const mat4& a, const mat4& b)
{
    mat4 r;
    for (int c = 0; c < 4; ++c)
        r[c] = a * b[c];
    return r;
}

mat4 mat4_inverse(const mat4& m)
{
    // The cofactor formulas hold for either storage order: the inverse of the transpose is the
    // transpose of the inverse.
    const float* a = m.data();
    // inv receives the adjugate in the same flat order as `a`.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expansion along the first four stored floats against their cofactors inv[0], inv[4], inv[8]
    // and inv[12].
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    float scale = 1.0f / det;
    mat4 r;
    for (int c = 0; c < 4; ++c)
        r[c] = vec4{inv[c * 4], inv[c * 4 + 1], inv[c * 4 + 2], inv[c * 4 + 3]} * scale;
    return r;
}

mat4 look_at(vec3 eye, vec3 centre, vec3 up)
{
    // `up` must not be parallel to f, or cross gives the zero vector and normalising it gives
    // NaNs.
    vec3 f = vec3_normalize(centre - eye);
    vec3 s = vec3_normalize(cross(f, up));
    // u is already unit length, since s and f are orthonormal.
    vec3 u = cross(s, f);
    mat4 r;
    // The rotation's rows s, u and −f are spread across the columns, so the view looks down −z.
    r[0] = {s.x, u.x, -f.x, 0.0f};
    r[1] = {s.y, u.y, -f.y, 0.0f};
    r[2] = {s.z, u.z, -f.z, 0.0f};
    // The eye in the rotated axes, negated. With eye (0, 0, 5) looking at the origin, the z term
    // is −5, which takes the eye to view z 0.
    r[3] = {-dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
    return r;
}

mat4 perspective(float half_fov_y, float aspect, float near, float far)
{
    // Half-angle pi/4 (a 90° field) gives k = 1, a y scale of 1.
    float k = std::tan(half_fov_y);
    mat4 r;
    r[0].x = 1.0f / (aspect * k);
    r[1].y = 1.0f / k;
    r[2].z = -(far + near) / (far - near);
    // Clip w becomes −z, so the divide is by the distance in front of the camera.
    r[2].w = -1.0f;
    // With these two terms, z = −near maps to depth −1 and z = −far maps to +1.
    r[3].z = -(2.0f * far * near) / (far - near);
    return r;
}

mat4 orthographic(float left, float right, float bottom, float top, float near, float far)
{
    mat4 r;
    // Each axis maps its range to −1..1. Left −15 and right 15 give an x scale of 1/15 and an
    // offset of 0.
    r[0].x = 2.0f / (right - left);
    r[1].y = 2.0f / (top - bottom);
    // The scale is negative because the view looks down −z: z = −near goes to −1 and z = −far goes
    // to +1.
    r[2].z = -2.0f / (far - near);
    r[3] = {-(right + left) / (right - left), -(top + bottom) / (top - bottom), -(far + near) / (far - near), 1.0f};
    return r;
}

mat4 mat4_translate(vec3 offset)
{
    mat4 r = mat4_identity();
    // The offset sits in the fourth column, where a point's w of 1 picks it up.
    r[3] = vec4_from(offset, 1.0f);
    return r;
}

mat4 mat4_scale(vec3 factors)
{
    mat4 r;
    r[0].x = factors.x;
    r[1].y = factors.y;
    r[2].z = factors.z;
    // w stays 1 so the homogeneous coordinate is left unscaled.
    r[3].w = 1.0f;
    return r;
}

mat4 mat4_rotate(float radians, vec3 axis)
{
    // Normalising makes a scaled axis give the same rotation. A zero axis gives NaNs.
    vec3 a = vec3_normalize(axis);
    float c = std::cos(radians);
    float s = std::sin(radians);
    float t = 1.0f - c;
    mat4 r;
    // Axis-angle rotation written one column per line, with t = 1 − cos. Angle 0 gives c = 1, t =
    // 0 and s = 0, which is the identity.
    r[0] = {c + t * a.x * a.x, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y, 0.0f};
    r[1] = {t * a.y * a.x - s * a.z, c + t * a.y * a.y, t * a.y * a.z + s * a.x, 0.0f};
    r[2] = {t * a.z * a.x + s * a.y, t * a.z * a.y - s * a.x, c + t * a.z * a.z, 0.0f};
    r[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return r;
}

mat4 mat4_from_quat(quat q)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    mat4 r;
    // Unit-quaternion form, one column per line. (1, 0, 0, 0) gives the identity, and a quaternion
    // of other length gives no pure rotation.
    r[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f};
    r[1] = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f};
    r[2] = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    r[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return r;
}
