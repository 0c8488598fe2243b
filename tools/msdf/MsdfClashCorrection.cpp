#include "msdf/MsdfClashCorrection.h"

#include <algorithm>
#include <cmath>

namespace {

float median_of(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The four texels around (x, y) and their bilinear weights; texels past the box repeat its edge.
struct Footprint {
    int32_t x[4] = {};
    int32_t y[4] = {};
    double weight[4] = {};
};

Footprint footprint(const MsdfField& field, double x, double y)
{
    x = std::clamp(x, 0.0, static_cast<double>(field.width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(field.height - 1));
    const int32_t x0 = static_cast<int32_t>(std::floor(x));
    const int32_t y0 = static_cast<int32_t>(std::floor(y));
    const int32_t x1 = std::min(x0 + 1, field.width - 1);
    const int32_t y1 = std::min(y0 + 1, field.height - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    return {{x0, x1, x0, x1}, {y0, y0, y1, y1}, {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
}

bool inside(float value) { return value > 0.5f; }

// A texel whose channels do not agree about the side of the outline, or whose own median is on the
// wrong side: the kind that makes a false crossing between texels.
bool may_clash(const MsdfField& field, int32_t x, int32_t y)
{
    const float r = field.channel(x, y, 0);
    const float g = field.channel(x, y, 1);
    const float b = field.channel(x, y, 2);
    const bool all_agree = inside(r) == inside(g) && inside(g) == inside(b);
    return !all_agree || inside(median_of(r, g, b)) != inside(field.truth(x, y));
}

// Marks the texels to mend for every sample where the drawn side differs from the true side; false
// when nothing is left to mend.
// The truth between texels is the interpolated true distance, which is within 0.8 texel of the
// exact one, so only samples more than a texel from the outline are judged.
bool mark_clashes(const MsdfField& field, double margin, const std::vector<bool>& mended, std::vector<bool>& marks)
{
    constexpr double steps[4] = {0.0, 0.25, 0.5, 0.75};
    bool found = false;
    for (int32_t j = 0; j < field.height; ++j) {
        for (int32_t i = 0; i < field.width; ++i) {
            for (double sy : steps) {
                for (double sx : steps) {
                    if ((i == field.width - 1 && sx > 0.0) || (j == field.height - 1 && sy > 0.0))
                        continue;
                    const Footprint f = footprint(field, i + sx, j + sy);
                    double truth = 0.0;
                    for (int k = 0; k < 4; ++k)
                        truth += f.weight[k] * field.truth(f.x[k], f.y[k]);
                    const float drawn = reconstructed_median(field, i + sx, j + sy);
                    const bool wrong = (truth > 0.5 + margin && drawn < 0.5f) || (truth < 0.5 - margin && drawn > 0.5f);
                    if (!wrong)
                        continue;
                    bool marked = false;
                    for (int k = 0; k < 4; ++k) {
                        const size_t at = static_cast<size_t>(f.y[k] * field.width + f.x[k]);
                        if (f.weight[k] > 0.0 && !mended[at] && may_clash(field, f.x[k], f.y[k]))
                            marks[at] = marked = true;
                    }
                    // Every unmended texel of the sample then: mended ones draw the truth.
                    for (int k = 0; k < 4 && !marked; ++k) {
                        const size_t at = static_cast<size_t>(f.y[k] * field.width + f.x[k]);
                        if (f.weight[k] > 0.0 && !mended[at])
                            marks[at] = marked = true;
                    }
                    found = found || marked;
                }
            }
        }
    }
    return found;
}

} // namespace

float quantize_distance(double encoded)
{
    return static_cast<float>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0)) / 255.0f;
}

float reconstructed_median(const MsdfField& field, double x, double y)
{
    const Footprint f = footprint(field, x, y);
    float rgb[3] = {};
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += f.weight[k] * field.channel(f.x[k], f.y[k], c);
        rgb[c] = static_cast<float>(sum);
    }
    return median_of(rgb[0], rgb[1], rgb[2]);
}

int32_t correct_msdf_clashes(MsdfField& field, double range_texels)
{
    if (field.width <= 0 || field.height <= 0)
        return 0;
    const double margin = 1.0 / range_texels;
    const size_t texels = static_cast<size_t>(field.width) * static_cast<size_t>(field.height);
    std::vector<bool> mended(texels, false);
    int32_t count = 0;
    // Each pass mends at least one unmended texel behind a wrong sample, so the passes end; a sample
    // whose texels are all mended draws the interpolated truth.
    for (;;) {
        std::vector<bool> marks(texels, false);
        if (!mark_clashes(field, margin, mended, marks))
            return count;
        for (size_t at = 0; at < texels; ++at) {
            if (!marks[at])
                continue;
            for (int c = 0; c < 3; ++c)
                field.channels[3 * at + static_cast<size_t>(c)] = field.true_distance[at];
            mended[at] = true;
            ++count;
        }
    }
}
