// Time per frame of each section of the built demo scene, offscreen on SDL's offscreen driver
// (llvmpipe with 8 render threads unless LP_NUM_THREADS says otherwise), at 1280 x 720 and 640 x 360.
// "engine_frame" is the engine's frame around the scene (update, loop, end of frame); "bare_loop"
// draws the same two passes with the same compiled sources and clears in plain GL, with no engine
// around it. Both wait for the GPU with glFinish and are timed by the wall clock (the render threads'
// work does not show in the calling thread's CPU time). "cpu_ms_all_threads" adds up the processor
// time of every thread of the process per frame, which stays meaningful on a busy machine where the
// wall clock does not. The music is held at its start.
#include "engine/Engine.h"
#include "engine/Logger.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneTellmarke24.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

using namespace tellmarke24;

struct Size {
    int32_t width;
    int32_t height;
};

constexpr Size sizes[] = {{1280, 720}, {640, 360}};
constexpr double section_beats[section_count] = {32.0, 80.0, 112.0, 144.0, 192.0, 240.0};
constexpr const char* section_names[section_count] = {"arrows", "rotate-thicc", "fontxor", "asym", "glass", "bubble"};

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const timeval total = {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec, usage.ru_utime.tv_usec + usage.ru_stime.tv_usec};
    return static_cast<double>(total.tv_sec) * 1e3 + static_cast<double>(total.tv_usec) / 1e3;
}

// Times the loop body of a benchmark on the wall clock and counts every thread's processor time.
template <typename Frame>
void run_frames(benchmark::State& state, Size size, const Frame& frame)
{
    for (int32_t i = 0; i < 3; ++i)
        frame(); // the first frames compile the driver's code for the programs
    const double cpu_start = process_cpu_ms();
    for (auto _ : state)
        frame();
    state.counters["cpu_ms_all_threads"] =
        benchmark::Counter(process_cpu_ms() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["megapixels"] = size.width * size.height / 1.0e6;
}

int32_t stopped_clock()
{
    return 0;
}

// The engine, made once at the larger size so every size fits in its window.
Engine& bench_engine()
{
    static Engine* engine = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("LP_NUM_THREADS", "8", 0);
        g_logger = new Logger();
        silence_logging();
        EngineOptions options;
        ResolutionChoice choice;
        choice.width = sizes[0].width;
        choice.height = sizes[0].height;
        options.resolution = choice;
        options.clock = stopped_clock;
        options.audio_device.output = platform::AudioOutput::manual_loopback;
        return new Engine(options);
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
        engine.reinit = 1;
        current = size;
    }
    return scene;
}

void engine_frame(Engine& engine, VarsTellmarke24& scene)
{
    engine.update();
    scene.loop();
    engine.end_frame();
    glFinish();
}

void bench_engine_frame(benchmark::State& state, Section section, Size size)
{
    Engine& engine = bench_engine();
    VarsTellmarke24& scene = scene_at(size);
    engine.time = section_beats[section] * 60.0 / bpm;
    run_frames(state, size, [&] { engine_frame(engine, scene); });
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
        glFinish();
    }
};

void bench_bare_loop(benchmark::State& state, Section section, Size size)
{
    scene_at(size);
    const BareLoop loop(section, size);
    run_frames(state, size, [&] { loop.frame(); });
}

// Sizes in the outer order, so the scene is set up once per size.
const bool registered = [] {
    for (Size size : sizes)
        for (int32_t s = 0; s < section_count; ++s) {
            const auto section = static_cast<Section>(s);
            const std::string suffix =
                std::string("/") + section_names[s] + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(("engine_frame" + suffix).c_str(), bench_engine_frame, section, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("bare_loop" + suffix).c_str(), bench_bare_loop, section, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

} // namespace
