/*
 * Checks the curve colour helpers and curve_value_at, which turns a key array and a time into a
 * point on the curve. It also checks that a CurveRef handle into a TimelineSequence store gives
 * the same value as evaluating the store directly. Colours are compared as exact packed words.
 * Value cases run from a table of key sets built with key().
 */
#include "engine/sequencer/Curve.h"
#include "engine/sequencer/TimelineSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Handles are stored as given, so the defaults give each key a flat tangent one unit to each side.
CurveKey key(float x, float y, ImVec2 in = ImVec2(-1.0f, 0.0f), ImVec2 out = ImVec2(1.0f, 0.0f))
{
    return CurveKey{ImVec2(x, y), in, out};
}

} // namespace

TEST(CurveColour, CurvesTakeHuesTenThousandDegreesApart)
{
    const uint32_t expected[] = {0xFFFF0092, 0xFF9600FF, 0xFF00DBFF, 0xFF86B500, 0xFFFF0000, 0xFFFF00FF};
    // Exact comparison, so any change to how a curve index picks its colour shows up here.
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_EQ(curve_colour(c), expected[c]) << "curve " << c;
    // Curve 0's colour equals lightness 0.7, chroma 0.5 at hue 0, the colour the model tests
    // expect for a lane's first curve.
    EXPECT_EQ(oklch_to_rgb(0.7, 0.5, 0.0), 0xFFFF0092u);
}

TEST(CurveColour, PackPutsRedInTheThirdByteAndRoundsHalvesUp)
{
    EXPECT_EQ(pack_rgb(1.0, 0.0, 0.0), 0xFFFF0000u);
    EXPECT_EQ(pack_rgb(0.0, 0.0, 1.0), 0xFF0000FFu);
    EXPECT_EQ(pack_rgb(0.5, 0.0, 0.0), 0xFF800000u); // 127.5 rounds to 128
}

TEST(CurveColour, SrgbThresholdTakesTheLinearBranchAndClips)
{
    // 0.0031308 sits on the linear side of the threshold and 0.0031309 just past it, so r and g
    // take different formulas; 2.0 is above range and clips to 1.
    Rgb at = linear_to_srgb(Rgb{0.0031308, 0.0031309, 2.0});
    // Exact equality means the implementation must use these same double expressions.
    EXPECT_EQ(at.r, 12.92 * 0.0031308);
    EXPECT_EQ(at.g, 1.055 * std::pow(0.0031309, 1.0 / 2.4) - 0.055);
    EXPECT_EQ(at.b, 1.0);
    EXPECT_EQ(linear_to_srgb(Rgb{-0.2, 0.0, 1.0}).r, 0.0);
}

TEST(CurveValue, Table)
{
    // Flat handles a third of the way along make x rise linearly: x(s) = 20 s, y(s) = 3s² - 2s³.
    const std::vector<CurveKey> flat = {key(0, 0, ImVec2(0, 0), ImVec2(20.0f / 3, 0)),
                                        key(20, 1, ImVec2(-20.0f / 3, 0), ImVec2(0, 0))};
    // With one key, every time gives that key's position.
    const std::vector<CurveKey> single = {key(3, 0.4f)};
    // Keys are walked in stored order: at x 40 the walk passes 40 and then 20, ending on the last.
    const std::vector<CurveKey> unsorted = {key(0, 0), key(40, 1), key(20, 0.5f)};
    // The bisection stops within 2^-20 of the parameter, 20 × 2^-20 frames along this segment.
    const float step = 20.0f / 1048576.0f;
    struct Case {
        const char* what;
        const std::vector<CurveKey>* keys;
        float t;
        ImVec2 expected;
        float tolerance;
    };
    // Empty input is expected to yield the origin.
    const std::vector<CurveKey> none;
    // For the quarter case, s is 0.25, so x = 5 and y = 3(0.0625) − 2(0.015625) = 0.15625. Times
    // past either end give the end key exactly.
    const Case cases[] = {
        {"no keys", &none, 1.0f, ImVec2(0, 0), 0.0f},
        {"one key, before", &single, -3.0f, ImVec2(3, 0.4f), 0.0f},
        {"one key, after", &single, 7.0f, ImVec2(3, 0.4f), 0.0f},
        {"mid first segment", &flat, 0.5f, ImVec2(10, 0.5f), step},
        {"quarter of segment", &flat, 0.25f, ImVec2(5, 0.15625f), step},
        {"on the last key", &flat, 1.0f, ImVec2(20, 1), 0.0f},
        {"past the end", &flat, 2.0f, ImVec2(20, 1), 0.0f},
        {"negative time", &flat, -1.0f, ImVec2(0, 0), step},
        {"stored order", &unsorted, 2.0f, ImVec2(20, 0.5f), 0.0f},
    };
    for (const Case& c : cases) {
        ImVec2 v = curve_value_at(c.keys->data(), c.keys->size(), c.t);
        EXPECT_NEAR(v.x, c.expected.x, c.tolerance) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, c.tolerance) << c.what;
    }
}

TEST(CurveValue, HandleAndStoreAgree)
{
    auto timeline = std::make_unique<TimelineSequence>();
    TimelineLane* lane = timeline->add_lane("lane");
    // Adding "first" beforehand makes "second" index 1, so the handle must use its own index
    // rather than curve 0.
    lane->add_curve("first");
    CurveRef ref = lane->add_curve("second");
    // Both seeded keys are overwritten through the handle's pointer with the flat segment from the
    // table test.
    ref.keys[1] = key(20, 1, ImVec2(-20.0f / 3, 0), ImVec2(0, 0));
    ref.keys[0] = key(0, 0, ImVec2(0, 0), ImVec2(20.0f / 3, 0));

    for (float t : {-1.0f, 0.1f, 0.5f, 0.9f, 3.0f})
        EXPECT_EQ(ref.value_at(t), curve_value_at(timeline->curves, ref.index, t).y) << t;
    EXPECT_NEAR(ref.value_at(0.5f), 0.5f, 1e-5f);
    // A default-constructed handle evaluates to 0.
    EXPECT_EQ(CurveRef{}.value_at(0.5f), 0.0f);
}
