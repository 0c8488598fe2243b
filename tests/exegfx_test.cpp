// The splat scene on the headless engine at a fixed engine time: integer atomics make every frame
// the same whatever order the splats land in.
#include "gl/Texture.h"
#include "scenes/SceneExegfx.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace exegfx;

constexpr const char* variant_names[] = {"knot", "lorenz", "sphere", "galaxy"};

std::vector<uint32_t> read_counts(const Texture& texture)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<uint32_t> texels(static_cast<size_t>(texture.width * texture.height));
    glGetTextureImage(texture.id, 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                      static_cast<GLsizei>(texels.size() * sizeof(uint32_t)), texels.data());
    return texels;
}

std::vector<float> read_field(const Texture& texture)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<float> texels(static_cast<size_t>(texture.width * texture.height) * 2);
    glGetTextureImage(texture.id, 0, GL_RG, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

struct SplatImages {
    std::vector<uint32_t> a, b, c;
    bool operator==(const SplatImages&) const = default;
};

SplatImages read_splats()
{
    return {read_counts(*splat_tex), read_counts(*splat_tex_b), read_counts(*splat_tex_c)};
}

int64_t covered(const std::vector<uint32_t>& texels)
{
    int64_t count = 0;
    for (uint32_t v : texels)
        count += v != 0;
    return count;
}

struct ExegfxRun {
    SceneRunner runner;
    explicit ExegfxRun(Variant chosen) : runner("Exegfx")
    {
        variant = chosen;
        runner.engine->time = 2.0;
    }
};

} // namespace

TEST(Exegfx, EveryVariantStartsItsSplatsFromZeroEachFrame)
{
    for (int32_t v = 0; v < variant_count; ++v) {
        SCOPED_TRACE(variant_names[v]);
        ExegfxRun run(static_cast<Variant>(v));
        run.runner.frames(2);
        const std::vector<float> field = read_field(*pre_tex);

        run.runner.frame();
        const SplatImages clean = read_splats();
        EXPECT_GT(covered(clean.a), 320 * 180 / 20);

        // The same frame again from the same flow field, but with junk left in the splat images:
        // what it splats must not depend on what the images held before.
        pre_tex->upload(field.data());
        const std::vector<uint32_t> junk(static_cast<size_t>(splat_tex->width * splat_tex->height), 0x00ABCDEFu);
        for (Texture* image : {splat_tex, splat_tex_b, splat_tex_c})
            image->upload(junk.data());
        run.runner.frame();
        EXPECT_TRUE(read_splats() == clean);
    }
}

TEST(Exegfx, TheFlowFieldCarriesOverFromFrameToFrame)
{
    ExegfxRun run(Variant::galaxy);
    run.runner.frame();
    const std::vector<float> first = read_field(*pre_tex);
    run.runner.frame();
    const std::vector<float> second = read_field(*pre_tex);

    // Each frame moves the field a quarter of the way to the same target from where the last one
    // left it: 1/4 of the target after one frame, 7/16 after two, over every pixel.
    int64_t checked = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (std::abs(first[i]) < 1e-3f)
            continue;
        EXPECT_NEAR(second[i] / first[i], 1.75f, 1e-3f) << "texel " << i / 2;
        ++checked;
        if (HasFailure())
            break;
    }
    EXPECT_GT(checked, static_cast<int64_t>(first.size()) * 9 / 10);
}

TEST(Exegfx, MatchesItsReferencePictures)
{
    for (int32_t v = 0; v < variant_count; ++v) {
        ExegfxRun run(static_cast<Variant>(v));
        run.runner.frames(3);
        EXPECT_TRUE(matches_reference(std::string("exegfx_") + variant_names[v], run.runner.last_window));
    }
}
