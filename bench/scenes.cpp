// Time of one frame of any scene by name, beside a bare loop that draws one trivial full-screen pass
// into the window in the same process. The two alternate every iteration, so both see the same load
// on a shared machine; the ratio of their sums is the figure. Each scene and size runs in a child
// process of its own, because a scene's targets follow the window size and one process's texture
// pool and handle table hold one scene. Rendering is llvmpipe on SDL's offscreen driver with
// LP_NUM_THREADS render threads (8 unless set); every frame ends with glFinish so the GPU work counts.
//
//   bench_scenes [Name...] [--benchmark_...]   (every catalogued scene when no name is given)
//
// The Time column is the scene's frame alone, as the run loop makes it (update, the scene's loop,
// end of frame, swap), on the wall clock. "scene_ms" and "bare_ms" are wall-clock means per frame,
// "ratio" their quotient; "scene_cpu_ms" the processor time of every thread of the process per scene
// frame (steadier than the wall clock on a busy machine), "cpu_ratio" the same quotient for it;
// "init_ms" the scene's init and first frame, measured once; "lights" the live lights the scene made
// (each with its shadow maps). A scene that does not start is reported and the others still run;
// an engine that does not start ends the program at once.
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/Engine.h"
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "engine/Window.h"
#include "platform/Clock.h"
#include "scenes/SceneCatalog.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Size {
    int32_t width;
    int32_t height;
};

constexpr Size sizes[] = {{1280, 720}, {640, 360}};
constexpr double scene_time = 4.0; // seconds on the engine clock, which stands still
constexpr int32_t warm_up_frames = 3;

double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

GLuint compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// One full-screen pass of a gradient into the window: the least a frame can draw.
struct BareLoop {
    GLuint program = 0;

    BareLoop()
    {
        const char* vertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    uv = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1))[gl_VertexID % 6];
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
})";
        const char* fragment = R"(#version 450
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    colour = vec4(uv, 0.5, 1.0);
})";
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
        glLinkProgram(program);
    }

    void frame(const Engine& engine) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, static_cast<GLsizei>(engine.width), static_cast<GLsizei>(engine.height));
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        engine.window->swap();
        glFinish();
    }
};

// One frame as the run loop makes it.
void scene_frame(Engine& engine, Vars& scene)
{
    engine.draw_frame(scene);
    engine.present_frame();
    glFinish();
}

Engine* make_engine(Size size)
{
    EngineOptions options;
    options.clock = stopped_clock;
    Engine* engine = make_bench_engine(size.width, size.height, options);
    glBindVertexArray(engine->window->vertex_array);
    return engine;
}

// One scene at one size, in the child; returns its exit code.
int run_child(const SceneEntry& entry, Size size)
{
    const std::string name =
        std::string(entry.name) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
    Engine* engine = make_engine(size);
    const double init_start = wall_ms();
    Vars* scene = entry.make(engine->create_debug_texture());
    scene->init();
    engine->time = scene_time;
    scene_frame(*engine, *scene);
    const double init_ms = wall_ms() - init_start;
    stop_unless_started(*engine, ("the scene " + name).c_str());
    const BareLoop bare;

    benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& state) {
        for (int32_t i = 0; i < warm_up_frames; ++i) {
            scene_frame(*engine, *scene);
            bare.frame(*engine);
        }
        double scene_wall = 0.0, bare_wall = 0.0, scene_cpu = 0.0, bare_cpu = 0.0;
        for (auto _ : state) {
            const double w0 = wall_ms(), c0 = platform::process_cpu_ms();
            scene_frame(*engine, *scene);
            const double w1 = wall_ms(), c1 = platform::process_cpu_ms();
            bare.frame(*engine);
            const double w2 = wall_ms(), c2 = platform::process_cpu_ms();
            scene_wall += w1 - w0;
            bare_wall += w2 - w1;
            scene_cpu += c1 - c0;
            bare_cpu += c2 - c1;
            state.SetIterationTime((w1 - w0) / 1e3);
        }
        const double frames = static_cast<double>(state.iterations());
        state.counters["scene_ms"] = scene_wall / frames;
        state.counters["bare_ms"] = bare_wall / frames;
        state.counters["scene_cpu_ms"] = scene_cpu / frames;
        state.counters["ratio"] = bare_wall > 0.0 ? scene_wall / bare_wall : 0.0;
        state.counters["cpu_ratio"] = bare_cpu > 0.0 ? scene_cpu / bare_cpu : 0.0;
        state.counters["init_ms"] = init_ms;
        state.counters["lights"] = static_cast<double>(engine->lights->count);
        if (engine->exit_code != 0)
            state.SkipWithError("the engine reported an error while timing (see above)");
    })->UseManualTime()->Unit(benchmark::kMillisecond);

    // The library's flags were read by the parent before it forked.
    const int code = run_checked_benchmarks();
    std::cout.flush();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<const SceneEntry*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("-")) {
            std::fprintf(stderr, "bench_scenes: unknown flag %s (--help lists the flags)\n", argv[i]);
            return 2;
        }
        const SceneEntry* entry = find_scene(arg);
        if (!entry) {
            std::fprintf(stderr, "bench_scenes: no scene named %s. The scenes are:", argv[i]);
            for (const SceneEntry& e : scene_catalog())
                std::fprintf(stderr, " %.*s", static_cast<int>(e.name.size()), e.name.data());
            std::fprintf(stderr, "\n");
            return 2;
        }
        chosen.push_back(entry);
    }
    if (chosen.empty())
        for (const SceneEntry& entry : scene_catalog())
            chosen.push_back(&entry);
    if (!enter_data_folder(QUORRELSTANE_SOURCE_ROOT))
        return 1;

    state_llvmpipe_threads("8");
    std::fflush(nullptr); // nothing buffered is written twice by the children
    int failures = 0;
    for (const SceneEntry* entry : chosen)
        for (Size size : sizes) {
            const pid_t child = fork();
            if (child == 0)
                platform::exit_process(run_child(*entry, size));
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                continue;
            // Every other child would build the same engine and fail the same way.
            if (WIFEXITED(status) && WEXITSTATUS(status) == engine_not_started)
                return engine_not_started;
            std::fprintf(stderr, "bench_scenes: %.*s at %dx%d failed\n", static_cast<int>(entry->name.size()),
                         entry->name.data(), size.width, size.height);
            ++failures;
        }
    return failures == 0 ? 0 : 1;
}
