// Time per frame of each section of the built demo scene beside a bare GL loop, offscreen on SDL's
// offscreen driver (llvmpipe with 8 render threads unless LP_NUM_THREADS says otherwise; the count
// is named in the results' context and reported as "lp_threads"), at 1280 x 720 and 640 x 360. The
// engine's frame is the frame as the run loop makes it (update, loop, end of frame, swap); the bare
// frame draws the same two passes with the same compiled sources, clears and swaps in plain GL,
// with no engine around it. Each iteration runs one engine frame and one bare frame, in turns as to
// which goes first, so a busy machine slows both alike and the ratio holds where the times
// themselves swing. Both wait for the GPU with glFinish. The Time column is the engine's frame
// alone on the wall clock. Per frame and for each of the two: "*_ms" on the wall clock,
// "*_thread_cpu_ms" the calling thread's processor time (the engine's own work; llvmpipe's render
// threads do not show in it), "*_all_cpu_ms" the processor time of every thread of the process;
// "ratio_*" is engine over bare for each. The music is held at its start. Where a shader did not
// compile or link, a section stops with an error that names it, and shows no time.
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/Engine.h"
#include "engine/Window.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/Clock.h"
#include "scenes/SceneTellmarke24.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace tellmarke24;

struct Size {
    int32_t width;
    int32_t height;
};

constexpr Size sizes[] = {{1280, 720}, {640, 360}};
constexpr double section_beats[section_count] = {32.0, 80.0, 112.0, 144.0, 192.0, 240.0};
constexpr const char* section_names[section_count] = {"arrows", "rotate-thicc", "fontxor", "asym", "glass", "bubble"};

// Wall, calling-thread and whole-process time of frames of one kind, added up.
struct FrameTimes {
    double wall_ms = 0.0;
    double thread_cpu_ms = 0.0;
    double all_cpu_ms = 0.0;

    // Returns the frame's wall time in milliseconds.
    template <typename Frame>
    double add(const Frame& frame)
    {
        const auto wall_start = std::chrono::steady_clock::now();
        const double thread_start = platform::thread_cpu_ms();
        const double all_start = platform::process_cpu_ms();
        frame();
        all_cpu_ms += platform::process_cpu_ms() - all_start;
        thread_cpu_ms += platform::thread_cpu_ms() - thread_start;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
        wall_ms += wall;
        return wall;
    }
};

double lp_threads()
{
    const char* value = getenv("LP_NUM_THREADS");
    return value ? atof(value) : 0.0;
}

// Engine and bare frames in turns; each reported per frame, with the ratios of the two.
template <typename EngineFrame, typename BareFrame>
void run_frames(benchmark::State& state, Size size, const EngineFrame& engine_frame, const BareFrame& bare_frame)
{
    for (int32_t i = 0; i < 3; ++i) {
        engine_frame(); // the first frames compile the driver's code for the programs
        bare_frame();
    }
    FrameTimes engine;
    FrameTimes bare;
    bool engine_first = true;
    for (auto _ : state) {
        double engine_wall_ms = 0.0;
        if (engine_first) {
            engine_wall_ms = engine.add(engine_frame);
            bare.add(bare_frame);
        } else {
            bare.add(bare_frame);
            engine_wall_ms = engine.add(engine_frame);
        }
        state.SetIterationTime(engine_wall_ms / 1000.0);
        engine_first = !engine_first;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine.wall_ms / frames;
    state.counters["bare_ms"] = bare.wall_ms / frames;
    state.counters["ratio_wall"] = engine.wall_ms / bare.wall_ms;
    state.counters["engine_thread_cpu_ms"] = engine.thread_cpu_ms / frames;
    state.counters["bare_thread_cpu_ms"] = bare.thread_cpu_ms / frames;
    state.counters["ratio_thread_cpu"] = engine.thread_cpu_ms / bare.thread_cpu_ms;
    state.counters["engine_all_cpu_ms"] = engine.all_cpu_ms / frames;
    state.counters["bare_all_cpu_ms"] = bare.all_cpu_ms / frames;
    state.counters["ratio_all_cpu"] = engine.all_cpu_ms / bare.all_cpu_ms;
    state.counters["lp_threads"] = lp_threads();
    state.counters["megapixels"] = size.width * size.height / 1.0e6;
}

// The engine, made once at the larger size so every size fits in its window.
Engine& bench_engine()
{
    static Engine* engine = [] {
        EngineOptions options;
        options.clock = stopped_clock;
        return make_bench_engine(sizes[0].width, sizes[0].height, options);
    }();
    return *engine;
}

// The scene set up for a render size: the engine's size and window target follow it, and the
// scene's targets and programs are made again whenever the size changes.
VarsTellmarke24& scene_at(Size size)
{
    static VarsTellmarke24 scene;
    static Size current = {0, 0};
    Engine& engine = bench_engine();
    if (current.width != size.width || current.height != size.height) {
        engine.width = static_cast<uint32_t>(size.width);
        engine.height = static_cast<uint32_t>(size.height);
        engine.screen_framebuffer = Framebuffer::make_default();
        scene.init();
        stop_unless_started(engine, "the demo scene");
        engine.reinit = 1;
        current = size;
    }
    return scene;
}

// The run loop's frame.
void engine_frame(Engine& engine, VarsTellmarke24& scene)
{
    engine.draw_frame(scene);
    engine.present_frame();
    glFinish();
}

GLuint compile(GLenum type, const std::string& source)
{
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint link(const ShaderProgram& program)
{
    GLuint id = glCreateProgram();
    glAttachShader(id, compile(GL_VERTEX_SHADER, program.vertex->source));
    glAttachShader(id, compile(GL_FRAGMENT_SHADER, program.fragment->source));
    glLinkProgram(id);
    GLint linked = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (!linked)
        fprintf(stderr, "bare loop: %.*s does not link\n", static_cast<int>(program.fragment->path.size()),
                program.fragment->path.data());
    return id;
}

// The section pass into an RGBA32F target and the post pass into the window, in plain GL.
struct BareLoop {
    Size size;
    GLuint section = 0;
    GLuint post = 0;
    GLuint target = 0;
    GLuint target_fbo = 0;
    GLuint names = 0;
    GLuint nearest = 0;
    GLint u_t = -1, u_bpm = -1, bg = -1, main = -1, silent = -1, hl = -1, tex = -1;
    GLint post_render = -1, post_names = -1;

    BareLoop(Section which, Size at) : size(at)
    {
        section = link(*section_programs[which]);
        post = link(*post_program);
        glCreateTextures(GL_TEXTURE_2D, 1, &target);
        glTextureStorage2D(target, 1, GL_RGBA32F, size.width, size.height);
        glCreateFramebuffers(1, &target_fbo);
        glNamedFramebufferTexture(target_fbo, GL_COLOR_ATTACHMENT0, target, 0);
        names = names_target->current_texture(0)->id;
        glCreateSamplers(1, &nearest);
        glSamplerParameteri(nearest, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(nearest, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        u_t = glGetUniformLocation(section, "u_t");
        u_bpm = glGetUniformLocation(section, "u_bpm");
        bg = glGetUniformLocation(section, "bg_col");
        main = glGetUniformLocation(section, "main_col");
        silent = glGetUniformLocation(section, "silent_col");
        hl = glGetUniformLocation(section, "hl_col");
        tex = glGetUniformLocation(section, "tex");
        post_render = glGetUniformLocation(post, "tex_render");
        post_names = glGetUniformLocation(post, "tex");
    }
    ~BareLoop()
    {
        glDeleteProgram(section);
        glDeleteProgram(post);
        glDeleteFramebuffers(1, &target_fbo);
        glDeleteTextures(1, &target);
        glDeleteSamplers(1, &nearest);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    void frame() const
    {
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
        glViewport(0, 0, size.width, size.height);
        glClearNamedFramebufferfv(target_fbo, GL_COLOR, 0, clear);
        glUseProgram(section);
        glUniform1f(u_t, 0.0f);
        glUniform1f(u_bpm, static_cast<float>(bpm));
        glUniform3fv(bg, 1, &bg_col.x);
        glUniform3fv(main, 1, &main_col.x);
        glUniform3fv(silent, 1, &silent_col.x);
        glUniform3fv(hl, 1, &highlight_col.x);
        glBindTextureUnit(1, names);
        glBindSampler(1, nearest);
        glUniform1i(tex, 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);

        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearNamedFramebufferfv(0, GL_COLOR, 0, clear);
        glUseProgram(post);
        glBindTextureUnit(0, target);
        glBindSampler(0, 0);
        glUniform1i(post_render, 0);
        glUniform1i(post_names, 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        // The engine's next frame finds texture unit 1 as it left it.
        glBindSampler(1, 0);
        g_engine->window->swap();
        glFinish();
    }
};

void bench_section(benchmark::State& state, Section section, Size size)
{
    Engine& engine = bench_engine();
    VarsTellmarke24& scene = scene_at(size);
    if (!shaders_linked(state, engine))
        return;
    const BareLoop bare(section, size);
    engine.time = section_beats[section] * 60.0 / bpm;
    run_frames(state, size, [&] { engine_frame(engine, scene); }, [&] { bare.frame(); });
    if (engine.exit_code != 0)
        state.SkipWithError("the engine reported an error while timing (see above)");
    else
        shaders_linked(state, engine);
}

// Sizes in the outer order, so the scene is set up once per size.
const bool registered = [] {
    for (Size size : sizes)
        for (int32_t s = 0; s < section_count; ++s) {
            const auto section = static_cast<Section>(s);
            const std::string suffix =
                std::string("/") + section_names[s] + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            // Two seconds of engine frames, a few seconds per section with the bare frames: the wall
            // ratio of a dozen frames swings on a shared machine.
            benchmark::RegisterBenchmark(("section" + suffix).c_str(), bench_section, section, size)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->MinTime(2.0);
        }
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return run_bench_program(argc, argv);
}
