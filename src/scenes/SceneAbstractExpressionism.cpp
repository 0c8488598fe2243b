/*
 * Holds the abstract-expressionism scene's state at file scope and runs its frame as a fixed chain
 * of passes over the playing video. init frees the previous painter, video and programs, then
 * sizes the images from the window and rebuilds the programs. loop paints the video into the
 * mipmapped source, ping-pongs the running sums between two images, sorts rows, dithers in three
 * iterations and lets the post pass read all of these in the window. Each pass reads what an
 * earlier one wrote, so the order and the barriers between dispatches must be kept.
 */
#include "scenes/SceneAbstractExpressionism.h"

#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/WAlloc.h"
#include "engine/audio/VideoPlayer.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/CurvePainter.h"
#include "scenes/DemoVideo.h"

#include <filesystem>

namespace abstract_expressionism {

Texture* blue_noise = nullptr;
Texture* source_picture = nullptr;
Texture* edited_source = nullptr;
Texture* track_image = nullptr;
Texture* dither_error = nullptr;
Texture* dither_output = nullptr;
Texture* cumsum_a = nullptr;
Texture* cumsum_b = nullptr;
Texture* cumsum_output = nullptr;
Texture* sort_image = nullptr;
GpuBuffer* vpt_buff = nullptr;
GpuBuffer* cumsum_buff = nullptr;
GpuBuffer* sort_buff = nullptr;
CurvePainter* curve_painter = nullptr;
VideoPlayer* video = nullptr;
Framebuffer* main_target = nullptr;
demo::TestTimeline timeline;
ShaderProgram* pre_image_program = nullptr;
ShaderProgram* particles_program = nullptr;
ShaderProgram* dith_program = nullptr;
ShaderProgram* cumsum_program = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* vpt_program = nullptr;
ShaderProgram* sort_program = nullptr;
Sound* music = nullptr;

// A 1920×1080 window gives 1922×1080, and the cumsum loop dispatches one thread per texel of this
// size.
Size cumsum_image_size(int32_t width, int32_t height)
{
    return {width + 2, height};
}

// Integer division rounds down: a 1919×1079 window gives 959×539 for both dither images.
Size dither_image_size(int32_t width, int32_t height)
{
    return {width / 2, height / 2};
}

// Iteration 0 reads A and writes B, iteration 1 reads B and writes A; with 11 iterations the last,
// 10, reads A and writes B.
CumsumSides cumsum_sides(int32_t iter)
{
    return {iter % 2 == 0};
}

// Iteration 0 runs one thread per window pixel; later iterations run one per dither_tile square,
// rounding up: 1920×1080 gives 128×72, and a width of 1000 gives (1000 + 14) / 15 = 67.
demo::Threads dither_threads(int32_t iter, int32_t width, int32_t height)
{
    if (iter == 0)
        return {width, height, 1};
    return {(width + dither_tile - 1) / dither_tile, (height + dither_tile - 1) / dither_tile, 1};
}

// Pass 0 covers every pixel, pass 1 runs one thread per row, and pass 2 (or any higher pass) runs
// 256 threads for each row.
demo::Threads sort_threads(int32_t pass, int32_t width, int32_t height)
{
    switch (pass) {
    case 0:
        return {width, height, 1};
    case 1:
        return {height, 1, 1};
    default:
        return {256, height, 1};
    }
}

// The thread counts come from `sorted`'s size, not `input`'s; a memory barrier follows each pass
// so the next one reads the buffers it wrote.
void sort_rows(const Texture* input, const Texture& sorted)
{
    sort_program->use();
    sort_program->set_texture("input_tex", input);
    sort_program->set_texture("sort_tex", &sorted);
    sort_program->set_buffer("sort_buff", sort_buff);
    sort_program->set_buffer("cumsum_buff", cumsum_buff);
    // Cleared once per call, before pass 0, so the previous call's contents of sort buff do not
    // reach this one.
    sort_buff->clear();
    for (int32_t pass = 0; pass < 3; ++pass) {
        const demo::Threads threads = sort_threads(pass, sorted.width, sorted.height);
        sort_program->set_int("pass", pass);
        sort_program->dispatch(threads.x, threads.y, threads.z, true);
        demo::issue_barrier(demo::PassBarrier::memory);
    }
}

} // namespace abstract_expressionism

namespace {

using namespace abstract_expressionism;

Texture* scene_texture(Size size, uint32_t internal_format)
{
    return demo::volume_texture(size.width, size.height, 1, internal_format, GL_READ_WRITE);
}

// The pre-image pass's target, sampled through its mipmaps.
Texture* mipmapped_texture(Size size, uint32_t internal_format)
{
    TextureDesc desc;
    desc.width = size.width;
    desc.height = size.height;
    desc.depth = 1;
    desc.internal_format = internal_format;
    desc.mipmaps = true;
    desc.image_access = GL_READ_WRITE;
    // Mipmaps are enabled here so generate_mipmaps can fill the lower levels after each pre-image
    // pass.
    return g_engine->textures->create(desc).element;
}

} // namespace

// Can run again on re-initialise: the painter and video are deleted (deleting null does nothing on
// the first run) and the programs released before new ones replace them.
void VarsAbstractExpressionism::init()
{
    delete curve_painter;
    delete video;
    demo::release_programs(pre_image_program, particles_program, dith_program, cumsum_program, post_program,
                           vpt_program, sort_program);
    const auto width = static_cast<int32_t>(g_engine->width);
    const auto height = static_cast<int32_t>(g_engine->height);
    blue_noise = demo::blue_noise_texture();
    source_picture = demo::image_texture(std::filesystem::absolute(picture_path).string());
    // Fixed at 1024×512 whatever the window size, matching the pre-image pass's 1024×512×1
    // dispatch in loop.
    edited_source = mipmapped_texture({1024, 512}, GL_RGBA32F);
    track_image = scene_texture({width, height}, GL_RGBA16UI);
    dither_error = scene_texture(dither_image_size(width, height), GL_R32F);
    dither_output = scene_texture(dither_image_size(width, height), GL_R32F);
    cumsum_a = scene_texture(cumsum_image_size(width, height), GL_R32F);
    // The clone has cumsum_a's size and format, so the two can swap read and write sides each
    // iteration.
    cumsum_b = cumsum_a->clone();
    cumsum_output = scene_texture({width, height}, GL_RGBA16F);
    sort_image = scene_texture({width, height}, GL_RGBA16F);
    vpt_buff = demo::storage_buffer(vpt_buff_size, "VPT buff");
    cumsum_buff = demo::storage_buffer(cumsum_buff_size, "cumsum buff");
    sort_buff = demo::storage_buffer(sort_buff_size, "sort buff");
    curve_painter = new CurvePainter();
    video = demo::open_video(video_path);
    main_target = demo::main_framebuffer(GL_RGBA32F, false, true);
    timeline = demo::add_test_timeline(g_engine->gui->timeline, true);
    pre_image_program = demo::compute_program("scene_abstractexpressionism/pre_image.comp");
    particles_program = demo::compute_program("scene_abstractexpressionism/particles.comp");
    dith_program = demo::compute_program("scene_abstractexpressionism/dith.comp");
    cumsum_program = demo::compute_program("scene_abstractexpressionism/cumsum.comp");
    post_program = demo::fullscreen_program("scene_abstractexpressionism/post.frag");
    vpt_program = demo::compute_program("scene_abstractexpressionism/vpt.comp");
    sort_program = demo::compute_program("scene_abstractexpressionism/sort.comp");
}

// The static values keep their GUI edits across frames and are reached from the pass lambdas,
// which capture nothing.
void VarsAbstractExpressionism::loop()
{
    Engine* engine = g_engine;
    static vec3 some_col = {1.0f, 1.0f, 1.0f};
    static float some_val = 0.1f;
    static float thresh = 0.25f;
    static bool flag = true;
    const auto width = static_cast<int32_t>(engine->width);
    const auto height = static_cast<int32_t>(engine->height);

    Engine::profile_marker(engine, "start");
    demo::restart_music_on_reinit(music, music_path, 0.0f, demo::Playback::once);

    engine->gui->add_vec3("some_col", &some_col, demo::colour_param_options());
    engine->gui->add_float("some_val", &some_val, ParamOptions{});
    // The "reset" and "play/pause vid" checkboxes both point at flag; only the second one's
    // handler toggles the video.
    engine->gui->add_bool("reset", &flag, ParamOptions{.on_change = [] { flag = true; }});
    engine->gui->add_bool("play/pause vid", &flag, ParamOptions{.on_change = [] { demo::toggle_video(*video); }});

    // Updated before any pass binds video->texture.
    video->update();

    // The mipmaps are built from what the pass stored as an image: the stores must land first.
    demo::compute_pass("pre image pass", *pre_image_program, {1024, 512, 1}, demo::PassBarrier::texture,
                       [](ShaderProgram& program) {
                           program.set_texture("source_tex", video->texture);
                           program.set_texture("source_tex_edited", edited_source);
                       });
    edited_source->generate_mipmaps();

    engine->gui->add_float("thresh", &thresh, ParamOptions{});

    Engine::profile_marker(engine, "cumsum pass`");
    // Only A is cleared, since iteration 0 reads A and writes B.
    cumsum_a->clear();
    cumsum_program->use();
    cumsum_program->set_texture("input_tex", video->texture);
    // Set once before the loop; only iter and the two image bindings change between iterations.
    cumsum_program->set_int("iters", cumsum_iterations);
    cumsum_program->set_float("thresh", thresh);
    cumsum_program->set_texture("out_tex", cumsum_output);
    for (int32_t iter = 0; iter < cumsum_iterations; ++iter) {
        const bool reads_a = cumsum_sides(iter).reads_a;
        cumsum_program->set_int("iter", iter);
        cumsum_program->set_texture("cumsum_img", reads_a ? cumsum_a : cumsum_b);
        cumsum_program->set_texture("write_cumsum_img", reads_a ? cumsum_b : cumsum_a);
        cumsum_program->set_buffer("cumsum_buff", cumsum_buff);
        cumsum_program->dispatch(cumsum_a->width, cumsum_a->height, 1, true);
        // Each iteration reads what the previous one wrote, so those image stores must be visible
        // first.
        demo::issue_barrier(demo::PassBarrier::memory);
    }

    Engine::profile_marker(engine, "sort pass");
    sort_rows(video->texture, *sort_image);

    Engine::profile_marker(engine, "dither pass`");
    dith_program->use();
    dith_program->set_texture("error_tex", dither_error);
    dith_program->set_texture("output_tex", dither_output);
    // The dither reads cumsum_output, which the cumsum passes above write, so it must run after
    // them.
    dith_program->set_texture("input_tex", cumsum_output);
    // Carries the same tile size that dither_threads divides by.
    dith_program->set_int("dith_rep", dither_tile);
    for (int32_t iter = 0; iter < 3; ++iter) {
        const demo::Threads threads = dither_threads(iter, width, height);
        dith_program->set_int("iter", iter);
        dith_program->dispatch(threads.x, threads.y, threads.z, true);
        demo::issue_barrier(demo::PassBarrier::memory);
    }

    // Draws straight into the window, with every earlier image bound as a texture.
    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_program, [](ShaderProgram& program) {
        program.set_texture("tex_render", main_target->current_texture(0));
        program.set_texture("source_tex", edited_source);
        program.set_texture("vpt_tex", track_image);
        program.set_texture("output_tex", dither_output);
        program.set_texture("dith_err_tex", dither_error);
        program.set_texture("cumsum_img", cumsum_a);
        program.set_texture("vid_tex", video->texture);
        program.set_buffer("cumsum_buff", cumsum_buff);
        program.set_texture("cumsum_out_tex", cumsum_output);
        program.set_texture("sort_tex", sort_image);
    });

    Engine::profile_marker(engine, "end");
    // Cleared after the passes; the "reset" handler is what sets it true again.
    flag = false;
}
