// The abstract-expressionism passes and the curve painter: the sizes and dispatch counts as tables,
// the curve painter's records, and the passes on the headless engine fed a synthetic video that
// stands still, so every frame sees the same picture.
#include "engine/WAlloc.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "engine/audio/VideoPlayer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/CurvePainter.h"
#include "scenes/SceneAbstractExpressionism.h"
#include "support/GlQueries.h"
#include "support/OwnedShaders.h"
#include "support/SceneRunner.h"
#include "support/ShaderFolder.h"
#include "support/SyntheticVideo.h"

#include <GL/glew.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace abstract_expressionism;

std::vector<float> read_level(const Texture& texture, int32_t level, GLenum format, int32_t channels)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    int32_t width = 0, height = 0;
    glGetTextureLevelParameteriv(texture.id, level, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(texture.id, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<float> texels(static_cast<size_t>(width * height * channels));
    glGetTextureImage(texture.id, level, format, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

double mean_of(const std::vector<float>& values, size_t stride = 1)
{
    double sum = 0.0;
    for (size_t i = 0; i < values.size(); i += stride)
        sum += values[i];
    return sum / static_cast<double>(values.size() / stride);
}

float luminance(const float* rgb)
{
    return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
}

// The scene with a synthetic video that shows one picture throughout.
struct PaintRun {
    SceneRunner runner{"AbstractExpressionism"};
    SyntheticVideo video;

    PaintRun()
    {
        video.replace(abstract_expressionism::video);
        video.show(0, 0, 0);
    }
};

// Stands in for the running sums: iteration i marks texel (i, 0) of the image it writes with i + 1
// and copies into (i, 1) the mark it finds at (i - 1, 0) of the image it reads.
constexpr const char* cumsum_probe_source = R"(layout(local_size_x = 1) in;
uniform int iter;
layout(r32f) uniform readonly image2D cumsum_img;
layout(r32f) uniform image2D write_cumsum_img;
void main()
{
    if (gl_GlobalInvocationID.xy != uvec2(0u))
        return;
    imageStore(write_cumsum_img, ivec2(iter, 0), vec4(float(iter + 1)));
    imageStore(write_cumsum_img, ivec2(iter, 1), imageLoad(cumsum_img, ivec2(max(iter - 1, 0), 0)));
}
)";

// The sort test's colours, 8 bits a channel, in groups of rising luminance: the two of group 1 lie
// in one luminance bucket (their luminances differ by under a thousandth), the groups far apart.
struct SortColour {
    std::array<uint8_t, 3> rgb;
    int32_t group = 0;
};
constexpr SortColour sort_palette[] = {
    {{20, 20, 20}, 0},    {{255, 0, 0}, 1},    {{0, 76, 0}, 1},
    {{128, 128, 128}, 2}, {{0, 180, 220}, 3}, {{255, 255, 255}, 4},
};
constexpr int32_t sort_groups = 5;

// The palette entry of a pixel. Row 0 is red and green of one bucket, five pixels in eight red (at
// 3840 pixels, 2400 reds of 255 in one sum); row 1 is all white (every sum of a full row at its
// largest); the other rows scatter the whole palette, differently on every row.
size_t sort_entry(int32_t x, int32_t y)
{
    if (y == 0)
        return x % 8 < 5 ? 1 : 2;
    if (y == 1)
        return 5;
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u + static_cast<uint32_t>(y) * 40503u;
    return (h >> 13) % std::size(sort_palette);
}

// Rows whose mean brightness is dark sort from bright to dark: every third row of the test.
bool dark_row(int32_t y)
{
    return y % 3 == 2;
}

// What the sort pass holds: rows of up to 4095 pixels, 2666 rows.
constexpr int32_t widest_sorted = 4095;
constexpr int32_t rows_sorted = 2666;

// Row y as the sort pass leaves it: the pixels it can hold as every group's span in luminance order
// (reversed on dark rows), filled with the mean colour of its pixels; any others as the picture has them.
std::vector<std::array<float, 3>> expected_row(int32_t width, int32_t y)
{
    const int32_t held = y < rows_sorted ? std::min(width, widest_sorted) : 0;
    std::array<int32_t, sort_groups> counts{};
    std::array<std::array<double, 3>, sort_groups> sums{};
    for (int32_t x = 0; x < held; ++x) {
        const SortColour& c = sort_palette[sort_entry(x, y)];
        ++counts[static_cast<size_t>(c.group)];
        for (size_t i = 0; i < 3; ++i)
            sums[static_cast<size_t>(c.group)][i] += c.rgb[i] / 255.0;
    }
    std::vector<std::array<float, 3>> row;
    for (int32_t k = 0; k < sort_groups; ++k) {
        const auto g = static_cast<size_t>(dark_row(y) ? sort_groups - 1 - k : k);
        for (int32_t n = 0; n < counts[g]; ++n)
            row.push_back({static_cast<float>(sums[g][0] / counts[g]), static_cast<float>(sums[g][1] / counts[g]),
                           static_cast<float>(sums[g][2] / counts[g])});
    }
    for (int32_t x = held; x < width; ++x) {
        const auto& rgb = sort_palette[sort_entry(x, y)].rgb;
        row.push_back({rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f});
    }
    return row;
}

} // namespace

TEST(AbstractExpressionismSizes, DitherDispatchesCoverTheWindowInTiles)
{
    struct Case {
        int32_t width, height, iter;
        demo::Threads threads;
    };
    const Case cases[] = {
        {1280, 720, 0, {1280, 720, 1}}, {1280, 720, 1, {86, 48, 1}}, {1280, 720, 2, {86, 48, 1}},
        {1920, 1080, 0, {1920, 1080, 1}}, {1920, 1080, 1, {128, 72, 1}}, {1920, 1080, 2, {128, 72, 1}},
        {320, 180, 1, {22, 12, 1}},
    };
    for (const Case& c : cases) {
        const demo::Threads t = dither_threads(c.iter, c.width, c.height);
        EXPECT_EQ((std::array{t.x, t.y, t.z}), (std::array{c.threads.x, c.threads.y, c.threads.z}))
            << c.width << " x " << c.height << ", iter " << c.iter;
    }
}

TEST(AbstractExpressionismSizes, ImagesAndSortPassesFollowTheWindow)
{
    struct Case {
        int32_t width, height;
        Size cumsum, dither;
    };
    for (const Case& c : {Case{1280, 720, {1282, 720}, {640, 360}}, Case{1920, 1080, {1922, 1080}, {960, 540}},
                          Case{321, 181, {323, 181}, {160, 90}}}) {
        EXPECT_EQ(cumsum_image_size(c.width, c.height), c.cumsum) << c.width;
        EXPECT_EQ(dither_image_size(c.width, c.height), c.dither) << c.width;
    }
    const demo::Threads passes[] = {sort_threads(0, 1280, 720), sort_threads(1, 1280, 720), sort_threads(2, 1280, 720)};
    EXPECT_EQ((std::array{passes[0].x, passes[0].y, passes[1].x, passes[1].y, passes[2].x, passes[2].y}),
              (std::array{1280, 720, 720, 1, 256, 720}));
}

TEST(CurveParams, DefaultRecordIsSixteenWordsWithItsDefaults)
{
    const CurveParams params;
    std::array<uint32_t, 16> words{};
    std::memcpy(words.data(), &params, sizeof params);
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    const std::array<uint32_t, 16> expected = {0, 0, f(0.2f), f(0.0f), f(0.55f), f(0.55f), f(0.0f), 0,
                                               f(0.3f), f(0.0f), 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(words, expected);
}

TEST(CurvePainterMath, OffsetPointAddsOrSubtractsTheScaledDirection)
{
    struct Case {
        vec2 p, d;
        bool add;
        double s;
        vec2 k, expected;
    };
    const Case cases[] = {
        {{1, 2}, {0.5f, -1}, true, 2.0, {1, 1}, {2, 0}},
        {{1, 2}, {0.5f, -1}, false, 2.0, {1, 1}, {0, 4}},
        {{0, 0}, {1, 1}, true, 0.5, {2, -4}, {1, -2}},
        {{3, 3}, {1, 1}, true, 0.0, {5, 5}, {3, 3}},
        // Worked in double, rounded once at the end: in float, d x k (1 + 2^-24 - 2^-47) rounds to 1 and
        // s (1 + 2^-30) is 1, and the offsets cancel p to 0.
        {{-1, -1}, {1 + 0x1p-23f, 1}, true, 1.0, {1 - 0x1p-24f, 1}, {0x1p-24f - 0x1p-47f, 0}},
        {{-1, 1}, {1, 1}, true, 1 + 0x1p-30, {1, -1}, {0x1p-30f, -0x1p-30f}},
        {{1, -1}, {1, -1}, false, 1 + 0x1p-30, {1, 1}, {-0x1p-30f, 0x1p-30f}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const vec2 r = offset_point(c.p, c.d, c.add, c.s, c.k);
        EXPECT_EQ(r.x, c.expected.x) << "case " << i;
        EXPECT_EQ(r.y, c.expected.y) << "case " << i;
    }
}

TEST(CurvePainterMath, DirectionOfAngleTurnsClockwise)
{
    struct Case {
        double angle;
        float x, y;
    };
    const double pi = std::numbers::pi;
    for (const Case& c : {Case{0.0, 1, 0}, Case{pi / 2, 0, -1}, Case{pi, -1, 0}, Case{-pi / 2, 0, 1},
                          Case{pi / 4, std::sqrt(0.5f), -std::sqrt(0.5f)}}) {
        const vec2 d = direction_of_angle(c.angle);
        EXPECT_NEAR(d.x, c.x, 1e-6) << c.angle;
        EXPECT_NEAR(d.y, c.y, 1e-6) << c.angle;
    }
}

TEST_F(EngineTest, CurvePainterBuildsItsBuffersRecordsAndProgram)
{
    const CurvePainter painter;
    // The GL buffers themselves: 40 MiB of dynamic storage each, which shaders only read.
    for (const GpuBuffer* buffer : {painter.params_buffer, painter.drawer_buffers[0], painter.drawer_buffers[1]}) {
        GLint64 size = 0;
        GLint flags = 0;
        glGetNamedBufferParameteri64v(buffer->id, GL_BUFFER_SIZE, &size);
        glGetNamedBufferParameteriv(buffer->id, GL_BUFFER_STORAGE_FLAGS, &flags);
        EXPECT_EQ(size, 41'943'040) << buffer->name;
        EXPECT_NE(flags & GL_DYNAMIC_STORAGE_BIT, 0) << buffer->name;
        EXPECT_EQ(buffer->residency_access, static_cast<GLenum>(GL_READ_ONLY)) << buffer->name;
    }
    EXPECT_EQ(object_label(GL_BUFFER, painter.params_buffer->id), "Curve Painter Params");
    EXPECT_EQ(object_label(GL_BUFFER, painter.drawer_buffers[0]->id), "Curve Drawer ");
    EXPECT_EQ(painter.params.size(), 10'000u);
    ASSERT_EQ(painter.item_records.size(), 100'000u);
    EXPECT_TRUE(std::all_of(painter.item_records.begin(), painter.item_records.end(),
                            [](const CurveItemRecord& r) { return r.words == std::array<uint32_t, 12>{}; }));
    EXPECT_TRUE(painter.drawer_program->linked);
}

TEST(AbstractExpressionism, SortBuffIsZeroBeforeItsFirstPassEveryFrame)
{
    PaintRun run;
    EXPECT_EQ(read_buffer<uint32_t>(*sort_buff, 0, 1024), std::vector<uint32_t>(1024, 0u));
    run.runner.frame();
    const std::vector<float> clean = read_level(*sort_image, 0, GL_RGBA, 4);

    // Junk left in the buffer must not reach the next frame's sort.
    const uint32_t junk = 0x01010101u;
    glClearNamedBufferData(sort_buff->id, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &junk);
    run.runner.frame();
    EXPECT_EQ(read_level(*sort_image, 0, GL_RGBA, 4), clean);
}

TEST(AbstractExpressionism, PassesSumSortAndDitherThePicture)
{
    PaintRun run;
    run.runner.frame();
    const int32_t width = static_cast<int32_t>(run.runner.engine->width);
    const int32_t height = static_cast<int32_t>(run.runner.engine->height);

    // Running sums: zero in the padding column, never falling along a row, and the last column is
    // the row total that "cumsum buff" keeps as a mean.
    const std::vector<float> sums = read_level(*cumsum_b, 0, GL_RED, 1);
    const std::vector<float> row_means = read_buffer<float>(*cumsum_buff, 0, static_cast<size_t>(height));
    const int32_t stride = width + 2;
    for (int32_t y = 0; y < height; ++y) {
        const float* row = &sums[static_cast<size_t>(y * stride)];
        ASSERT_EQ(row[0], 0.0f) << "row " << y;
        for (int32_t x = 1; x < stride; ++x)
            ASSERT_GE(row[x] + 1e-5f, row[x - 1]) << "row " << y << ", column " << x;
        ASSERT_NEAR(row[stride - 1] / static_cast<float>(width), row_means[static_cast<size_t>(y)], 1e-5f);
    }
    // Both images end with the finished sums, so the post pass reads them in image A.
    EXPECT_EQ(read_level(*cumsum_a, 0, GL_RED, 1), sums);

    // Sorted rows: luminance runs one way along each row (half-float colour means allow a little slack).
    const std::vector<float> sorted = read_level(*sort_image, 0, GL_RGBA, 4);
    int32_t rising = 0;
    for (int32_t y = 0; y < height; ++y) {
        const float* row = &sorted[static_cast<size_t>(y * width * 4)];
        const bool up = luminance(row + 4 * (width - 1)) >= luminance(row);
        rising += up;
        for (int32_t x = 1; x < width; ++x) {
            const float step = luminance(row + 4 * x) - luminance(row + 4 * (x - 1));
            ASSERT_GT(up ? step : -step, -0.04f) << "row " << y << ", column " << x;
        }
    }
    EXPECT_GT(rising, height / 2);

    // Dots: paper or ink, and as much ink overall as the strokes' darkness asks for.
    const std::vector<float> dots = read_level(*dither_output, 0, GL_RED, 1);
    EXPECT_TRUE(std::all_of(dots.begin(), dots.end(), [](float v) { return v == 0.0f || v == 1.0f; }));
    const std::vector<float> strokes = read_level(*cumsum_output, 0, GL_RGBA, 4);
    double wanted = 0.0;
    for (size_t i = 0; i < strokes.size(); i += 4)
        wanted += std::clamp(luminance(&strokes[i]) * 1.2f, 0.0f, 1.0f);
    wanted /= static_cast<double>(strokes.size() / 4);
    EXPECT_NEAR(mean_of(dots), wanted, 0.03);
}

TEST(AbstractExpressionism, EachCumsumIterationReadsWhatTheOneBeforeWrote)
{
    PaintRun run;
    OwnedShaders owned;
    ShaderProgram* probe = nullptr;
    {
        ShaderFolder folder;
        folder.write("probe.comp", cumsum_probe_source);
        probe = owned.compute("probe.comp");
    }
    ASSERT_TRUE(probe->linked);
    ShaderProgram* const cumsum = std::exchange(cumsum_program, probe);
    run.runner.frame();
    cumsum_program = cumsum;

    // Image A is cleared before the first iteration; B starts as zeros too on the first frame.
    const std::vector<float> a = read_level(*cumsum_a, 0, GL_RED, 1);
    const std::vector<float> b = read_level(*cumsum_b, 0, GL_RED, 1);
    const auto stride = static_cast<size_t>(cumsum_a->width);
    const char writes[] = "BABABABABAB"; // the image iteration i writes; it reads the other
    static_assert(std::size(writes) - 1 == cumsum_iterations);
    for (size_t i = 0; i < std::size(writes) - 1; ++i) {
        const std::vector<float>& written = writes[i] == 'A' ? a : b;
        const std::vector<float>& other = writes[i] == 'A' ? b : a;
        EXPECT_EQ(written[i], static_cast<float>(i + 1)) << "iter " << i;
        EXPECT_EQ(other[i], 0.0f) << "iter " << i;
        EXPECT_EQ(written[stride + i], static_cast<float>(i)) << "iter " << i << " read another image";
    }
}

TEST(AbstractExpressionism, SortPassSortsEveryRowOfA4kWindow)
{
    PaintRun run;
    struct Case {
        int32_t width, height;
    };
    // A 4K window's row width, where one bucket sums thousands of pixels, and its row count (at a
    // small width, which sorts the same way); then wider and taller than the pass holds, where the
    // pixels it cannot take keep the picture's colours instead of leaving holes.
    for (const Case& c : {Case{3840, 4}, Case{16, 2160}, Case{4100, 3}, Case{16, 2700}}) {
        const auto width = static_cast<size_t>(c.width);
        // The shader reads the video's rows top first: sorted row y comes from picture row height - 1 - y.
        std::vector<uint8_t> texels(width * static_cast<size_t>(c.height) * 4);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                uint8_t* texel = &texels[(static_cast<size_t>(c.height - 1 - y) * width + static_cast<size_t>(x)) * 4];
                const auto& rgb = sort_palette[sort_entry(x, y)].rgb;
                std::copy(rgb.begin(), rgb.end(), texel);
                texel[3] = 255;
            }
        TextureDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.depth = 1;
        desc.internal_format = GL_RGBA8;
        desc.min_filter = GL_NEAREST;
        desc.mag_filter = GL_NEAREST;
        Texture* input = g_engine->textures->create(desc).element;
        ASSERT_NE(input, nullptr);
        input->upload(texels.data());
        Texture* sorted = demo::volume_texture(c.width, c.height, 1, GL_RGBA16F, GL_READ_WRITE);
        ASSERT_NE(sorted, nullptr);

        std::vector<float> row_means(static_cast<size_t>(c.height));
        for (int32_t y = 0; y < c.height; ++y)
            row_means[static_cast<size_t>(y)] = dark_row(y) ? 0.01f : 0.5f;
        const auto bytes = static_cast<GLsizeiptr>(row_means.size() * sizeof(float));
        void* mapped = glMapNamedBufferRange(cumsum_buff->id, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, row_means.data(), static_cast<size_t>(bytes));
        glUnmapNamedBuffer(cumsum_buff->id);

        sort_rows(input, *sorted);

        const std::vector<float> out = read_level(*sorted, 0, GL_RGBA, 4);
        int32_t wrong_rows = 0, first_wrong = -1;
        for (int32_t y = 0; y < c.height; ++y) {
            const std::vector<std::array<float, 3>> expected = expected_row(c.width, y);
            const float* row = &out[static_cast<size_t>(y) * width * 4];
            bool right = true;
            for (size_t x = 0; x < width && right; ++x)
                for (size_t i = 0; i < 3; ++i)
                    right = right && std::abs(row[x * 4 + i] - expected[x][i]) <= 2e-3f;
            if (!right && wrong_rows++ == 0)
                first_wrong = y;
        }
        EXPECT_EQ(wrong_rows, 0) << c.width << " x " << c.height << ": the first wrong row is " << first_wrong;
    }
}

TEST(AbstractExpressionism, EditedSourceHasMipmapsOfThisFramesPicture)
{
    PaintRun run;
    run.runner.frame();
    const std::vector<float> full = read_level(*edited_source, 0, GL_RGBA, 4);
    const std::vector<float> small = read_level(*edited_source, 4, GL_RGBA, 4);
    ASSERT_EQ(small.size(), static_cast<size_t>(64 * 32 * 4));
    EXPECT_GT(mean_of(full, 4), 0.05);
    EXPECT_NEAR(mean_of(small, 4), mean_of(full, 4), 0.01);
}

TEST(AbstractExpressionism, MusicPlaysMutedAndIsReplacedOnReinitialisation)
{
    PaintRun run;
    run.runner.frame();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->volume, 0.0f);
    EXPECT_FALSE(music->looping);
    EXPECT_EQ(run.runner.engine->reinit, 0);

    // Half a second into the track; a replacement starts again from the top. The old track is
    // released before the new one is made, which may take its address and its voices.
    std::vector<float> out(22050 * 2);
    ASSERT_TRUE(run.runner.engine->audio->device.render(out.data(), 22050));
    ASSERT_GT(music->get_playback_time(), 0.25f);
    run.runner.engine->reinit = 1;
    run.runner.frame();
    EXPECT_TRUE(music->is_playing(0));
    EXPECT_LT(music->get_playback_time(), 0.05f);
    EXPECT_EQ(music->volume, 0.0f);
}

TEST(AbstractExpressionism, MatchesItsReferencePicture)
{
    PaintRun run;
    run.runner.frames(2);
    EXPECT_TRUE(matches_reference("abstract_expressionism", run.runner.last_window));
}
