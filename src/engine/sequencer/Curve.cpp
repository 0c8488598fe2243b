/*
 * Evaluates key-framed cubic Bezier curves at a time in seconds, and makes display colours by
 * converting OKLCH through OKLab and linear sRGB to packed bytes.
 */
#include "engine/sequencer/Curve.h"

#include <algorithm>
#include <cmath>

namespace {

// 20 frames a second: 10 frames a beat at 120 beats per minute, whatever the timeline's tempo.
constexpr float frames_per_second = 20.0f;

double bezier_x(double s, double p0, double p1, double p2, double p3)
{
    double u = 1.0 - s;
    return u * u * u * p0 + 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s * p3;
}

ImVec2 bezier_point(float s, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3)
{
    float u = 1.0f - s;
    float w0 = u * u * u;
    float w1 = 3.0f * u * u * s;
    float w2 = 3.0f * u * s * s;
    float w3 = s * s * s;
    return ImVec2(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
}

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

double srgb_channel(double c)
{
    // Clipping comes after encoding, so out-of-gamut components from the Oklab step still end in
    // [0, 1].
    double encoded = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
    encoded = std::min(encoded, 1.0);
    return std::max(encoded, 0.0);
}

uint32_t to_byte(double c) { return static_cast<uint32_t>(std::round(c * 255.0)); }

} // namespace

ImVec2 curve_value_at(const CurveKey* keys, uint64_t key_count, float t)
{
    if (key_count < 1)
        return ImVec2(0.0f, 0.0f);
    // Example: t = 1.5 gives x = 30; with keys at x 0, 20 and 40, the loop stops at the third key
    // with d = 1, which is the segment from 20 to 40.
    float x = frames_per_second * t;

    uint64_t d = 0;
    ImVec2 point = keys[0].pos;
    for (uint64_t k = 0; k < key_count; ++k) {
        if (keys[k].pos.x > x)
            break;
        d = k;
        point = keys[k].pos;
    }
    // With one key, or with x at or past the last key, that key's point is returned unchanged.
    if (d >= key_count - 1)
        return point;

    // Before the first key d stays 0: every halving then lowers hi, so s ends near 0 and the
    // result is about the first key.
    ImVec2 p0 = keys[d].pos;
    ImVec2 p1 = add(keys[d].pos, keys[d].out_handle);
    ImVec2 p2 = add(keys[d + 1].pos, keys[d + 1].in_handle);
    ImVec2 p3 = keys[d + 1].pos;

    // Bisection presumes x rises along the segment; 20 halvings bring the bracket below 1e-6.
    double lo = 0.0, hi = 1.0, s = 0.0;
    do {
        s = (lo + hi) / 2.0;
        double at = bezier_x(s, p0.x, p1.x, p2.x, p3.x);
        if (at > x)
            hi = s;
        else if (at < x)
            lo = s;
        else
            break;
    } while (hi - lo >= 1e-6);
    return bezier_point(static_cast<float>(s), p0, p1, p2, p3);
}

ImVec2 curve_value_at(CurveEditDelegate& store, int32_t curve, float t)
{
    uint64_t count = store.get_point_count(curve);
    // A store without keys passes null, which the first overload never reads.
    return curve_value_at(count < 1 ? nullptr : store.get_points(curve), count, t);
}

OkLab oklch_to_oklab(double L, double C, double hue_degrees)
{
    // π as the nearest 32-bit float, widened.
    constexpr double pi = 3.1415927410125732;
    // Polar to Cartesian: a = C cos h, b = C sin h.
    double radians = hue_degrees * pi / 180.0;
    return OkLab{L, C * std::cos(radians), C * std::sin(radians)};
}

Rgb oklab_to_linear_srgb(OkLab lab)
{
    // Each mixed component is cubed, then a second matrix gives linear red, green and blue, which
    // can fall outside [0, 1].
    double l_ = lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    double m_ = lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    double s_ = lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    double l = l_ * l_ * l_;
    double m = m_ * m_ * m_;
    double s = s_ * s_ * s_;
    return Rgb{
        4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
        -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
        -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
    };
}

Rgb linear_to_srgb(Rgb linear)
{
    return Rgb{srgb_channel(linear.r), srgb_channel(linear.g), srgb_channel(linear.b)};
}

uint32_t pack_rgb(double r, double g, double b)
{
    return 0xFF000000u + (to_byte(r) << 16) + (to_byte(g) << 8) + to_byte(b);
}

uint32_t oklch_to_rgb(double L, double C, double hue_degrees)
{
    Rgb srgb = linear_to_srgb(oklab_to_linear_srgb(oklch_to_oklab(L, C, hue_degrees)));
    // The channels arrive clipped, so each packed byte stays within 0..255.
    return pack_rgb(srgb.r, srgb.g, srgb.b);
}

uint32_t curve_colour(int32_t index)
{
    // Example: index 1 gives 10000°, the same hue as 280°; index 2 gives 20000°, the same hue as
    // 200°.
    float hue = static_cast<float>(index) * 10000.0f;
    return oklch_to_rgb(0.7, 0.5, hue);
}
