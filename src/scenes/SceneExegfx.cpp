/*
 * Builds the splat scene and draws one frame of it. `init` first passes the programs from any
 * earlier `init` to `demo::release_programs`. It then makes the three unsigned splat images, the
 * flow-field image and one splat/post program pair per variant. Each frame `loop` binds the images
 * to units 4 to 7 and clears the splat images. For the galaxy only, it runs the flow-field stage.
 * It then dispatches the chosen variant's splat stage and draws that variant's post program into
 * the window. `reset` is raised by a camera move, a shader reload or the gui, and is lowered at
 * the end of the frame.
 */
#include "scenes/SceneExegfx.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ProgramBindings.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

namespace exegfx {

Variant variant = Variant::galaxy;
Texture* blue_noise = nullptr;
Texture* splat_tex = nullptr;
Texture* splat_tex_b = nullptr;
Texture* splat_tex_c = nullptr;
Texture* pre_tex = nullptr;
Framebuffer* main_target = nullptr;
// Both arrays are indexed by `static_cast<size_t>(variant)`, as is `splat_groups`, so slot i of
// each must belong to the same variant.
std::array<ShaderProgram*, variant_count> post_programs = {};
std::array<ShaderProgram*, variant_count> splat_programs = {};
ShaderProgram* pre_program = nullptr;
bool reset = true;

} // namespace exegfx

using namespace exegfx;

void VarsExegfx::init()
{
    for (size_t i = 0; i < post_programs.size(); ++i)
        demo::release_programs(post_programs[i], splat_programs[i]);
    demo::release_programs(pre_program);
    blue_noise = demo::blue_noise_texture();
    splat_tex = demo::screen_texture(GL_R32UI, GL_READ_WRITE, "splat tex");
    splat_tex_b = demo::screen_texture(GL_R32UI, GL_READ_WRITE, "splat tex b");
    splat_tex_c = demo::screen_texture(GL_R32UI, GL_READ_WRITE, "splat tex c");
    pre_tex = demo::screen_texture(GL_RG32F, GL_READ_WRITE, "pre tex");
    main_target = demo::main_framebuffer(GL_RGBA32F, true, true);
    const char* posts[] = {"scene_exegfx/post.frag", "scene_exegfx/2post.frag", "scene_exegfx/3post.frag",
                           "scene_exegfx/4post.frag"};
    const char* splats[] = {"scene_exegfx/splat.comp", "scene_exegfx/2splat.comp", "scene_exegfx/3splat.comp",
                            "scene_exegfx/4splat.comp"};
    // Slot i gets the i-th file of each list, so the lists follow the `Variant` order. For
    // example, galaxy (3) gets "4post.frag" and "4splat.comp".
    for (int32_t i = 0; i < variant_count; ++i) {
        post_programs[static_cast<size_t>(i)] = demo::fullscreen_program(posts[i]);
        splat_programs[static_cast<size_t>(i)] = demo::compute_program(splats[i]);
    }
    pre_program = demo::compute_program("scene_exegfx/4pre.comp");
}

void VarsExegfx::loop()
{
    Engine* engine = g_engine;
    const float width = static_cast<float>(engine->width);
    const float height = static_cast<float>(engine->height);

    Engine::profile_marker(engine, "start");
    engine->gui->add_float("fov", &engine->camera->fov, ParamOptions{});
    engine->gui->add_bool("reset", &reset, ParamOptions{.on_change = [] { reset = true; }});
    if (engine->camera->moved || engine->shader_registry->reloaded)
        reset = true;

    // Bound every frame because the stages find their images by these unit numbers and nothing
    // else binds them. `pre_tex` is also put on texture unit 4, which is separate from image unit
    // 4, so a stage can sample the flow field as well as load it.
    bind_image_unit(4, pre_tex);
    bind_image_unit(5, splat_tex_c);
    bind_image_unit(6, splat_tex);
    bind_image_unit(7, splat_tex_b);
    glBindTextureUnit(4, pre_tex->id);

    Engine::profile_marker(engine, "splat");
    // The splat stage adds into these images with atomics, so without a clear each frame's counts
    // would pile onto the last frame's.
    splat_tex->clear();
    splat_tex_b->clear();
    splat_tex_c->clear();

    // For example, galaxy gives index 3. That picks "4splat.comp", "4post.frag" and 15 by 10 work
    // groups.
    const auto index = static_cast<size_t>(variant);
    if (variant == Variant::galaxy) {
        // The flow field is stored as an image and read by the splat stage: its stores must land first.
        demo::compute_pass(nullptr, *pre_program, {pre_tex->width, pre_tex->height, 1}, demo::PassBarrier::memory,
                           [&](ShaderProgram& program) { program.set_vec2("res", width, height); });
    }
    ShaderProgram& splat = *splat_programs[index];
    splat.use();
    splat.set_vec2("res", width, height);
    // The group counts come from `splat_groups`. The knot, at index 0, dispatches 35 by 10 groups;
    // every other variant dispatches 15 by 10.
    splat.dispatch(splat_groups[index][0], splat_groups[index][1], 1, false);
    // The post pass reads the splat images that the atomics just wrote.
    demo::issue_barrier(demo::PassBarrier::memory);

    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_programs[index],
                          [&](ShaderProgram& program) { program.set_vec2("res", width, height); });

    Engine::profile_marker(engine, "end");
    // Lowered only after both passes, so anything reading `reset` during this frame still sees the
    // raise.
    reset = false;
}
