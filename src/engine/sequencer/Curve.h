// Numeric work on timeline curves: the value of a Bezier curve at a time, and the display colour of
// each curve, picked in OKLCH so that curves get distinct hues of equal lightness.
// Pure functions; the keys stay owned by the caller's store.
#pragma once

#include "engine/sequencer/CurveEditDelegate.h"

#include <cstdint>

struct OkLab {
    double L = 0, a = 0, b = 0;
};

// Red, green and blue, linear or encoded as the function says.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// The point of the curve at time `t` (seconds). Keys are taken in stored order and key x is read as
// sequencer frames at 120 beats per minute (20 frames a second).
ImVec2 curve_value_at(const CurveKey* keys, uint64_t key_count, float t);
// The same through the delegate's get_point_count and get_points.
ImVec2 curve_value_at(CurveEditDelegate& store, int32_t curve, float t);

OkLab oklch_to_oklab(double L, double C, double hue_degrees);
Rgb oklab_to_linear_srgb(OkLab lab);
// The sRGB transfer function per channel, each result clipped to [0, 1].
Rgb linear_to_srgb(Rgb linear);
// 0xFF000000 + (red << 16) + (green << 8) + blue, each channel rounded from 0..1 to 0..255.
uint32_t pack_rgb(double r, double g, double b);
uint32_t oklch_to_rgb(double L, double C, double hue_degrees);

// The colour of curve `index`: lightness 0.7, chroma 0.5, hue index × 10000 degrees.
uint32_t curve_colour(int32_t index);
