// Small vector, matrix and quaternion types shared by the camera, lights, models and game objects.
// Plain data passed by value. mat4 is column-major (m[c][r] is column c, row r), so its 16 floats
// are what GLSL reads from a std430 mat4 or a uniform with no transpose; vec4 and mat4 match std430
// layout, vec3 is 12 bytes and needs padding to 16 where a buffer holds it. Quaternions are (w, x, y, z).
#pragma once

#include <cmath>
#include <cstdint>

// Integer 2D vector for the game's grid: a cell (x = column, y = row) or a unit step between cells.
struct ivec2 {
    int32_t x = 0;
    int32_t y = 0;

    friend constexpr bool operator==(ivec2 a, ivec2 b) = default;
    friend constexpr ivec2 operator+(ivec2 a, ivec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr ivec2 operator-(ivec2 a, ivec2 b) { return {a.x - b.x, a.y - b.y}; }
};

struct vec2 {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr bool operator==(vec2 a, vec2 b) = default;
    friend constexpr vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr vec2 operator*(vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr vec2 operator*(float s, vec2 a) { return a * s; }
};

struct vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr bool operator==(vec3 a, vec3 b) = default;
    friend constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr vec3 operator*(float s, vec3 a) { return a * s; }
    constexpr vec3& operator+=(vec3 b) { return *this = *this + b; }
    constexpr vec3& operator-=(vec3 b) { return *this = *this - b; }
};

struct vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend constexpr bool operator==(vec4 a, vec4 b) = default;
    friend constexpr vec4 operator+(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr vec4 operator-(vec4 a, vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr vec4 operator*(vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend constexpr vec4 operator*(float s, vec4 a) { return a * s; }
};

struct mat4 {
    vec4 m[4]; // columns; zero by default: use mat4_identity() for the identity

    constexpr vec4& operator[](int column) { return m[column]; }
    constexpr const vec4& operator[](int column) const { return m[column]; }
    const float* data() const { return &m[0].x; }
    friend constexpr bool operator==(const mat4& a, const mat4& b) = default;
};

struct quat {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr bool operator==(quat a, quat b) = default;
};

static_assert(sizeof(vec3) == 12 && sizeof(vec4) == 16 && sizeof(mat4) == 64 && sizeof(quat) == 16);

constexpr vec4 vec4_from(vec3 v, float w) { return {v.x, v.y, v.z, w}; }
constexpr vec3 xyz(vec4 v) { return {v.x, v.y, v.z}; }

constexpr float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
constexpr vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(vec3 v) { return std::sqrt(dot(v, v)); }
// No guard for the zero vector: it gives NaNs, which callers that compare vectors count as a change.
inline vec3 vec3_normalize(vec3 v) { return v * (1.0f / length(v)); }

mat4 mat4_identity();
// a × b: applies b first, then a.
mat4 mat4_multiply(const mat4& a, const mat4& b);
inline mat4 operator*(const mat4& a, const mat4& b) { return mat4_multiply(a, b); }
vec4 operator*(const mat4& m, vec4 v);
// Cofactor expansion; a singular matrix gives infinities or NaNs, it is not detected.
mat4 mat4_inverse(const mat4& m);

// Right-handed view matrix looking from `eye` towards `centre`.
mat4 look_at(vec3 eye, vec3 centre, vec3 up);
// Right-handed perspective with clip depth −1..1; `half_fov_y` is half the vertical field of view.
mat4 perspective(float half_fov_y, float aspect, float near, float far);
// Right-handed orthographic projection with clip depth −1..1.
mat4 orthographic(float left, float right, float bottom, float top, float near, float far);

mat4 mat4_translate(vec3 offset);
mat4 mat4_scale(vec3 factors);
// Rotation by `radians` about `axis`, which is normalised first.
mat4 mat4_rotate(float radians, vec3 axis);
// Rotation matrix of a unit quaternion.
mat4 mat4_from_quat(quat q);
