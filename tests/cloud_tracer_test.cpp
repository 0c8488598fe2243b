// The cloud tracer through the headless engine: which voxel pass runs, what the passes receive,
// the first frame, and its reference picture.
#include "engine/Camera.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneCloudTracer.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Reads mip level 0 of the whole texture as RGBA floats. The size covers width × height × depth,
// so 3D volumes are read whole, and the byte count passed lets GL refuse rather than overrun.
std::vector<float> texels(const Texture& texture)
{
    std::vector<float> values(static_cast<size_t>(texture.width) * texture.height * texture.depth * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(values.size() * sizeof(float)),
                      values.data());
    return values;
}

bool all_zero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}

// Exact-name linear search. Null means the scene showed no value under that name.
const NamedValue* watch_value(const DebugGui& gui, const std::string& name)
{
    for (const NamedValue& value : gui.values)
        if (value.name == name)
            return &value;
    return nullptr;
}

// Prefilled with -1 so components that are not written stand out. glGetUniformfv writes every
// component of the uniform, so count must be at least that many.
std::vector<float> uniform(const ShaderProgram& program, const char* name, size_t count)
{
    std::vector<float> value(count, -1.0f);
    glGetUniformfv(program.id, glGetUniformLocation(program.id, name), value.data());
    return value;
}

// static_cast, so the runner must have been built with "CloudTracer", as every test here is.
VarsCloudTracer& scene_of(SceneRunner& runner)
{
    return *static_cast<VarsCloudTracer*>(runner.scene);
}

} // namespace

// With "enable bsm" on the shadow map is drawn and the radiance cache is left alone; turned off,
// the cache is filled and the shadow map keeps what it had.
TEST(CloudTracer, ShadowMapOrRadianceCacheRunsEachFrame)
{
    SceneRunner runner("CloudTracer");
    ASSERT_NE(runner.scene, nullptr);
    VarsCloudTracer& scene = scene_of(runner);
    runner.engine->time = 4.0;
    runner.frame();

    const std::vector<float> shadow = texels(*scene.shadow_map);
    EXPECT_FALSE(all_zero(shadow));
    // Transmittance: at most one, and below one under the clouds somewhere.
    EXPECT_LE(*std::max_element(shadow.begin(), shadow.end()), 1.0f);
    // The largest value is at most 1 and the smallest is below 0.9, so some texel lies under
    // cloud.
    EXPECT_LT(*std::min_element(shadow.begin(), shadow.end()), 0.9f);
    // While the shadow map is drawn, the cache volume stays untouched.
    EXPECT_TRUE(all_zero(texels(*scene.vox_a)));
    EXPECT_EQ(watch_value(*runner.engine->gui, "vox disp sz"), nullptr);

    scene.params.enable_bsm = false;
    runner.frame();
    const std::vector<float> cache = texels(*scene.vox_a);
    // Stride 4 from index 3 visits each voxel's alpha. A 1 there marks a voxel the cache pass
    // wrote.
    for (size_t i = 3; i < cache.size(); i += 4)
        ASSERT_EQ(cache[i], 1.0f) << "voxel " << i / 4 << " was not written";
    EXPECT_FALSE(all_zero(texels(*scene.vox_b)) && all_zero(texels(*scene.vox_c)));
    // An identical shadow map shows it was not redrawn.
    EXPECT_EQ(texels(*scene.shadow_map), shadow);
    const NamedValue* size = watch_value(*runner.engine->gui, "vox disp sz");
    ASSERT_NE(size, nullptr);
    // The watch value appears only on a frame with the cache pass and reports 128 per axis.
    EXPECT_EQ(size->value, (std::array<float, 3>{128.0f, 128.0f, 128.0f}));
}

TEST(CloudTracer, SunColourIsScaledByTheIntensity)
{
    SceneRunner runner("CloudTracer");
    ASSERT_NE(runner.scene, nullptr);
    VarsCloudTracer& scene = scene_of(runner);
    scene.params.sun_intensity = 2.0f;
    scene.params.sun_colour = {1.0f, 0.5f, 0.25f};
    runner.frame();
    // Colour times intensity: (1, 0.5, 0.25) × 2 = (2, 1, 0.5).
    EXPECT_EQ(uniform(*scene.render_program, "sun_colour", 3), (std::vector<float>{2.0f, 1.0f, 0.5f}));
    for (ShaderProgram* program : {scene.bsm_program, scene.render_program}) {
        // Both programs get the same two-component sun direction and a density of 1.
        EXPECT_EQ(uniform(*program, "sun_dir", 2), (std::vector<float>{-0.2f, -0.2f}));
        EXPECT_EQ(uniform(*program, "cloud_density", 1), std::vector<float>{1.0f});
    }
}

TEST(CloudTracer, FirstFrameLogsTheReinitialisationOnceAndLeavesTheCamera)
{
    SceneRunner runner("CloudTracer");
    ASSERT_NE(runner.scene, nullptr);
    // Saved before any frame so the test can check that the first frame leaves the camera alone.
    const vec3 position = runner.engine->camera->position;
    LogCapture log;
    runner.frames(2);
    const std::string text = log.text();
    const std::string statement = "-- RE-INITIALIZING -- ";
    const size_t first = text.find(statement);
    ASSERT_NE(first, std::string::npos) << text;
    // The first and last occurrence are the same position, so the line was logged once across two
    // frames.
    EXPECT_EQ(first, text.rfind(statement)) << text;
    EXPECT_NE(text.find("SceneCloudTracer.cpp"), std::string::npos) << text;
    // The engine's reinit flag is clear once the first frame has run.
    EXPECT_EQ(runner.engine->reinit, 0);
    EXPECT_EQ(runner.engine->camera->position, position);
}

TEST(CloudTracer, MatchesItsReferencePicture)
{
    SceneRunner runner("CloudTracer");
    ASSERT_NE(runner.scene, nullptr);
    runner.engine->time = 4.0;
    runner.frames(2);
    EXPECT_TRUE(matches_reference("cloud_tracer", runner.last_window));
}
