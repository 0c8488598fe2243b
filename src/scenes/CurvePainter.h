// The curve painter of the abstract-expressionism scene: GPU buffers for curve vertices and curve
// parameters, the CPU-side parameter and item records, and the program that draws the curves.
// The scene builds one with new and keeps it for the whole run.
#pragma once

#include "engine/Math.h"

#include <array>
#include <cstdint>
#include <vector>

struct GpuBuffer;
struct ShaderProgram;

// One curve's drawing parameters: sixteen 32-bit words, read by the curve drawer's shaders.
struct CurveParams {
    int32_t first_point = 0;
    int32_t point_count = 0;
    float width = 0.2f;
    float width_taper = 0.0f;
    float opacity = 0.55f;
    float value = 0.55f;
    float hue = 0.0f;
    int32_t blend_mode = 0;
    float wobble = 0.3f;
    float wobble_phase = 0.0f;
    int32_t dashed = 0;
    uint32_t reserved0 = 0;
    int32_t closed = 0;
    int32_t visible = 1;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
};
static_assert(sizeof(CurveParams) == 64);

// One drawn item: 48 bytes whose words the drawer's shaders give their meaning.
struct CurveItemRecord {
    std::array<uint32_t, 12> words = {};
};
static_assert(sizeof(CurveItemRecord) == 48);

inline constexpr uint32_t curve_buffer_size = 41'943'040; // 40 MiB
inline constexpr size_t curve_params_count = 10'000;
inline constexpr size_t curve_item_count = 100'000;

// p + d * s * k (or minus), worked in double precision and rounded to float.
vec2 offset_point(vec2 p, vec2 d, bool add, double s, vec2 k);
// The unit vector of `angle` radians measured clockwise: (cos(-a), sin(-a)).
vec2 direction_of_angle(double angle);

struct CurvePainter {
    std::array<GpuBuffer*, 2> drawer_buffers = {};
    std::vector<CurveParams> params;
    std::vector<CurveItemRecord> item_records;
    GpuBuffer* params_buffer = nullptr;
    ShaderProgram* drawer_program = nullptr;
    int32_t count = 0;

    CurvePainter();
    // Frees the three buffers and the program with its stages.
    ~CurvePainter();
    CurvePainter(const CurvePainter&) = delete;
    CurvePainter& operator=(const CurvePainter&) = delete;
};
