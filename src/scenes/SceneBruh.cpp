/*
 * Runs a test-bench frame that chains several picture passes and shows their results together.
 * init replaces the GIF and video players and releases the programs, then creates the targets (the
 * GIF target at half size), the programs and a GPU-readable command buffer, and records the window
 * size. loop raymarches into render_target, reduces it into gif_target, runs the jpg compute pass
 * on that, advances both players, uploads one composite command for the GIF picture, runs the
 * compositor and lets the post pass show every result. Each pass samples what an earlier one
 * wrote, so the order must stay.
 */
#include "scenes/SceneBruh.h"

#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/audio/GifPlayer.h"
#include "engine/audio/VideoPlayer.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/VideoDecoder.h"

#include <cstring>
#include <filesystem>

namespace bruh {

std::string gif_path = "src/assets/gifs/spinner.gif";
std::string video_path = "src/assets/videos/orbits.mp4";

Texture* blue_noise = nullptr;
GifPlayer* gif = nullptr;
VideoPlayer* video = nullptr;
Framebuffer* jpg_target = nullptr;
Framebuffer* gif_target = nullptr;
Framebuffer* spare_target = nullptr;
Framebuffer* composite_target = nullptr;
Framebuffer* spare_target_b = nullptr;
demo::TestTimeline timeline;
ShaderProgram* jpg_program = nullptr;
ShaderProgram* png_program = nullptr;
ShaderProgram* png2_program = nullptr;
ShaderProgram* gif_program = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* compositor_program = nullptr;
GpuBuffer* composite_commands = nullptr;

// Only the slot comes from the texture; blend, tint and fit keep CompositeCommand's member
// defaults.
CompositeCommand gif_command(const Texture& gif_texture)
{
    CompositeCommand command;
    command.texture_slot = gif_texture.slot;
    return command;
}

} // namespace bruh

using namespace bruh;

namespace {

// One RGBA32F read-write colour texture, without ping-pong and swapped automatically, at a size
// that can differ from the window's.
Framebuffer* sized_main_framebuffer(int32_t width, int32_t height)
{
    Texture* colour[] = {demo::volume_texture(width, height, 1, GL_RGBA32F, GL_READ_WRITE)};
    return demo::scene_framebuffer({.colour = colour, .ping_pong = false, .auto_swap = true, .name = "main"});
}

// 10000 bytes hold 357 whole 28-byte commands (357 × 28 = 9996); the frame writes only the first.
GpuBuffer* make_command_buffer()
{
    GpuBufferDesc desc;
    desc.size = command_buffer_bytes;
    desc.gpu_read = true;
    return new GpuBuffer(desc);
}

} // namespace

// The players are deleted and the programs released, the member default_program among them, before
// new ones are built, so a re-initialise replaces them.
void VarsBruh::init()
{
    delete gif;
    delete video;
    demo::release_programs(jpg_program, png_program, png2_program, default_program, gif_program, post_program,
                           compositor_program);
    blue_noise = demo::blue_noise_texture();
    gif = new GifPlayer(std::filesystem::absolute(gif_path).string().c_str());
    video = new VideoPlayer(platform::file_location(std::filesystem::absolute(video_path).string()).c_str());

    const auto w = static_cast<int32_t>(g_engine->width);
    const auto h = static_cast<int32_t>(g_engine->height);
    render_target = demo::main_framebuffer();
    jpg_target = demo::main_framebuffer();
    // Half the window, rounded down: 1920×1080 gives 960×540, the size the gif pass passes to its
    // shader as output_res.
    gif_target = sized_main_framebuffer(w / 2, h / 2);
    spare_target = demo::main_framebuffer();
    composite_target = demo::main_framebuffer();
    spare_target_b = demo::main_framebuffer();

    timeline = demo::add_test_timeline(g_engine->gui->timeline, false);

    jpg_program = demo::compute_program("bruh/jpg.comp");
    png_program = demo::compute_program("bruh/png.comp");
    png2_program = demo::compute_program("bruh/png2.comp");
    default_program = demo::fullscreen_program("bruh/default.frag");
    gif_program = demo::fullscreen_program("bruh/gif.frag");
    post_program = demo::fullscreen_program("bruh/post.frag");
    compositor_program = demo::fullscreen_program("bruh/compositor.frag");

    composite_commands = make_command_buffer();
    width = g_engine->width;
    height = g_engine->height;
}

void VarsBruh::loop()
{
    static vec3 sun_colour = {1.0f, 1.0f, 1.0f};

    demo::restart_music_on_reinit(music, demo::pommvet_music);
    g_engine->gui->add_vec3("sun colour", &sun_colour, demo::colour_param_options());

    Engine::profile_marker(g_engine, "test");
    demo::fullscreen_pass("raymarch", *render_target, *default_program, [](ShaderProgram& program) {
        program.set_float("u_t", static_cast<float>(g_engine->time));
        program.set_float("u_bpm", bpm);
    });

    // Taken once and used both for the gif pass's output_res and as the jpg pass's input.
    const Texture& half = *gif_target->current_texture(0);
    demo::fullscreen_pass("gif", *gif_target, *gif_program, [this, &half](ShaderProgram& program) {
        program.set_texture("input_tex", render_target->current_texture(0));
        program.set_texture("blue_noise_tex", blue_noise);
        program.set_vec2("output_res", static_cast<float>(half.width), static_cast<float>(half.height));
    });

    // The post pass samples what "jpg" stores as an image: the barrier after it makes those stores
    // visible to texture fetches.
    const Texture& jpg_texture = *jpg_target->current_texture(0);
    demo::compute_pass("jpg", *jpg_program, {jpg_texture.width, jpg_texture.height, 0}, demo::PassBarrier::memory,
                       [&half, &jpg_texture](ShaderProgram& program) {
                           program.set_texture("input_tex", &half);
                           program.set_texture("jpg_result_tex", &jpg_texture);
                       });

    Engine::profile_marker(g_engine, "video upload");
    // Advanced before the command is built from gif->texture and before the compositor and post
    // pass sample both players.
    video->update();
    gif->draw();

    const CompositeCommand command = gif_command(*gif->texture);
    // The one command goes to the start of the CPU copy, then all 10000 bytes are uploaded from
    // offset 0; commands_cnt is set to 1 below.
    std::memcpy(composite_commands->cpu_copy, &command, sizeof(command));
    composite_commands->upload(composite_commands->cpu_copy, static_cast<int32_t>(command_buffer_bytes), 0);

    demo::fullscreen_pass("composite pass", *composite_target, *compositor_program, [](ShaderProgram& program) {
        // The GIF picture is handed over as the slot texture list that the command's texture_slot
        // refers to.
        const Texture* const referenced[] = {gif->texture};
        program.use_slot_textures("slot_textures", referenced);
        program.set_buffer("composite_commands", composite_commands);
        program.set_int("commands_cnt", 1);
    });

    // Binds the raymarch, jpg, gif and composite targets, the video and the GIF picture for the
    // window pass.
    demo::fullscreen_pass("post", *g_engine->screen_framebuffer, *post_program, [this](ShaderProgram& program) {
        program.set_texture("tex_render", render_target->current_texture(0));
        program.set_texture("tex_jpg", jpg_target->current_texture(0));
        program.set_texture("tex_gif", gif_target->current_texture(0));
        program.set_texture("tex_comp", composite_target->current_texture(0));
        program.set_texture("tex_vid", video->texture);
        program.set_texture("tex_gif_b", gif->texture);
    });
    Engine::profile_marker(g_engine, "end");
}
