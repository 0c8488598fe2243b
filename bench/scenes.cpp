// Time of one frame of any scene by name, beside a bare loop that draws one trivial full-screen pass
// into the window in the same process. The two alternate every iteration, so both see the same load
// on a shared machine; the ratio of their sums is the figure. Every scene and size is a benchmark of
// its own ("Cat/640x360/manual_time"), so the library's flags choose, list and report them as in any
// program built on it. A chosen one runs in a child process of its own, because a scene's targets
// follow the window size and one process's texture pool and handle table hold one scene; the child
// makes its engine and scene when the benchmark starts and draws the frames this process asks for,
// so listing and filtering make no engine. Rendering is llvmpipe on SDL's offscreen driver with
// LP_NUM_THREADS render threads (8 unless set); every frame ends with glFinish so the GPU work counts.
//
//   bench_scenes [Name...] [--benchmark_...]   (every catalogued scene when no name is given)
//
// The Time column is the scene's frame alone, as the run loop makes it (update, the scene's loop,
// end of frame, swap), on the wall clock; the CPU column is this process's, which only waits for the
// child, so it shows next to nothing. "scene_ms" and "bare_ms" are wall-clock means per frame,
// "ratio" their quotient; "scene_cpu_ms" the processor time of every thread of the child per scene
// frame (steadier than the wall clock on a busy machine), "cpu_ratio" the same quotient for it;
// "init_ms" the scene's init and first frame, measured once per child; "lights" the live lights the
// scene made (each with its shadow maps). A scene that does not start, or whose shaders did not
// compile or link, stops its benchmark with an error that says why, and the others still run; an
// engine that does not start ends the program at once.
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
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// What the parent asks of the child, one character each; the child answers each with one line.
namespace request {
constexpr char warm_up = 'w'; // "ok" after a few frames of each kind that are not timed
constexpr char frame = 'f';   // one scene frame and one bare frame: their wall and processor times
constexpr char check = 'c';   // "ok <lights>", or "failed <reason>" and the child ends
} // namespace request
// The child's first line: "ready <init_ms>", or "failed <reason>" and the child ends. The child also
// ends when its requests end.
constexpr std::string_view failed_line = "failed ";

// One timed pair of frames, in milliseconds.
struct FramePair {
    double scene_wall = 0.0;
    double bare_wall = 0.0;
    double scene_cpu = 0.0;
    double bare_cpu = 0.0;
};

// Why the scene's frames cannot be timed, or empty: `engine_error` when the engine reported an error.
std::string cannot_time(const Engine& engine, const char* engine_error)
{
    if (engine.exit_code != 0)
        return std::string(engine_error) + " (the errors above say why)";
    return shader_failures(engine);
}

// The child's last line, and its end.
[[noreturn]] void end_with_failure(Engine& engine, FILE* replies, const std::string& reason)
{
    std::fprintf(replies, "%s%s\n", failed_line.data(), reason.c_str());
    std::fflush(replies);
    end_bench_program(engine, 0);
}

// The child: makes the engine and the scene, then answers the parent's requests until they end.
[[noreturn]] void serve_scene(const SceneEntry& entry, Size size, FILE* requests, FILE* replies)
{
    Engine* engine = make_engine(size);
    const double init_start = wall_ms();
    Vars* scene = entry.make(engine->create_debug_texture());
    scene->init();
    engine->time = scene_time;
    scene_frame(*engine, *scene);
    const double init_ms = wall_ms() - init_start;
    if (const std::string reason = cannot_time(*engine, "the scene did not start"); !reason.empty())
        end_with_failure(*engine, replies, reason);
    const BareLoop bare;
    std::fprintf(replies, "ready %.17g\n", init_ms);
    std::fflush(replies);

    for (int asked = std::fgetc(requests); asked != EOF; asked = std::fgetc(requests)) {
        if (asked == request::warm_up) {
            for (int32_t i = 0; i < warm_up_frames; ++i) {
                scene_frame(*engine, *scene);
                bare.frame(*engine);
            }
            std::fprintf(replies, "ok\n");
        } else if (asked == request::frame) {
            const double w0 = wall_ms(), c0 = platform::process_cpu_ms();
            scene_frame(*engine, *scene);
            const double w1 = wall_ms(), c1 = platform::process_cpu_ms();
            bare.frame(*engine);
            const double w2 = wall_ms(), c2 = platform::process_cpu_ms();
            std::fprintf(replies, "%.17g %.17g %.17g %.17g\n", w1 - w0, w2 - w1, c1 - c0, c2 - c1);
        } else if (asked == request::check) {
            if (const std::string reason = cannot_time(*engine, "the engine reported an error while timing");
                !reason.empty())
                end_with_failure(*engine, replies, reason);
            std::fprintf(replies, "ok %d\n", engine->lights->count);
        }
        std::fflush(replies);
    }
    end_bench_program(*engine, 0);
}

// The child that serves the scene and size being timed, in the parent. One lives at a time; it is
// kept while the library runs the same benchmark again (with more iterations, or repeated).
struct SceneProcess {
    const SceneEntry* entry = nullptr;
    Size size = {0, 0};
    pid_t pid = -1;
    FILE* requests = nullptr;
    FILE* replies = nullptr;
    double init_ms = 0.0;
    std::string failure; // why the scene cannot be timed, once it cannot; the child has ended then

    bool serves(const SceneEntry& e, Size s) const
    {
        return entry == &e && size.width == s.width && size.height == s.height;
    }
};

SceneProcess current;

// The child's next line without its line end; none when the child ended.
std::optional<std::string> read_reply()
{
    char* line = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&line, &capacity, current.replies);
    std::optional<std::string> reply;
    if (length > 0)
        reply.emplace(line, static_cast<size_t>(line[length - 1] == '\n' ? length - 1 : length));
    std::free(line);
    return reply;
}

// Closes the pipes and waits for the child. One whose engine did not start ends this program as
// well: every other scene would build the same engine and fail the same way; it has said why.
void end_child()
{
    if (current.pid < 0)
        return;
    std::fclose(current.requests);
    std::fclose(current.replies);
    current.requests = current.replies = nullptr;
    int status = 0;
    waitpid(current.pid, &status, 0);
    current.pid = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == engine_not_started)
        platform::exit_process(engine_not_started);
    if (!current.failure.empty())
        return;
    if (WIFSIGNALED(status))
        current.failure = "the scene's process was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                          strsignal(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        current.failure = "the scene's process ended with code " + std::to_string(WEXITSTATUS(status)) +
                          " (the errors above say why)";
}

// Notes why the child cannot time, ends it and waits for it: its "failed" line when `reply` is one,
// else how the child ended, else `otherwise`.
void give_up(const std::optional<std::string>& reply, const std::string& otherwise)
{
    if (reply && reply->starts_with(failed_line))
        current.failure = reply->substr(failed_line.size());
    end_child();
    if (current.failure.empty())
        current.failure = otherwise;
}

constexpr const char* stopped_answering = "the scene's process stopped answering (the errors above say why)";

// The reply to `asked`; none after giving up, when the child cannot answer or reports a failure.
std::optional<std::string> ask(char asked)
{
    std::optional<std::string> reply;
    if (std::fputc(asked, current.requests) != EOF && std::fflush(current.requests) == 0)
        reply = read_reply();
    if (reply && !reply->starts_with(failed_line))
        return reply;
    give_up(reply, stopped_answering);
    return std::nullopt;
}

// A child that serves `entry` at `size`, made when the one before served another; `current.failure`
// says why it cannot time.
void serve(const SceneEntry& entry, Size size)
{
    if (current.serves(entry, size))
        return;
    end_child();
    current = SceneProcess{};
    current.entry = &entry;
    current.size = size;
    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (pipe(requests) != 0 || pipe(replies) != 0) {
        current.failure = std::string("no pipe to a child process: ") + std::strerror(errno);
        for (int end : {requests[0], requests[1], replies[0], replies[1]})
            if (end >= 0)
                close(end);
        return;
    }
    std::fflush(nullptr); // nothing buffered here is written again by the child
    current.pid = fork();
    if (current.pid == 0) {
        close(requests[1]);
        close(replies[0]);
        // The results on standard output (JSON, CSV) stay free of whatever the engine prints there.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::signal(SIGPIPE, SIG_DFL);
        serve_scene(entry, size, fdopen(requests[0], "r"), fdopen(replies[1], "w"));
    }
    close(requests[0]);
    close(replies[1]);
    if (current.pid < 0) {
        close(requests[1]);
        close(replies[0]);
        current.failure = std::string("no child process: ") + std::strerror(errno);
        return;
    }
    current.requests = fdopen(requests[1], "w");
    current.replies = fdopen(replies[0], "r");
    const std::optional<std::string> ready = read_reply();
    if (!ready || std::sscanf(ready->c_str(), "ready %lf", &current.init_ms) != 1)
        give_up(ready, stopped_answering);
}

void bench_scene(benchmark::State& state, const SceneEntry* entry, Size size)
{
    serve(*entry, size);
    if (current.failure.empty())
        ask(request::warm_up);
    if (!current.failure.empty()) {
        state.SkipWithError(current.failure.c_str());
        return;
    }
    FramePair sum;
    for (auto _ : state) {
        FramePair pair;
        const std::optional<std::string> reply = ask(request::frame);
        if (reply && std::sscanf(reply->c_str(), "%lf %lf %lf %lf", &pair.scene_wall, &pair.bare_wall,
                                 &pair.scene_cpu, &pair.bare_cpu) != 4)
            give_up(reply, "the scene's process answered \"" + *reply + "\" to a frame");
        if (!current.failure.empty()) {
            state.SkipWithError(current.failure.c_str());
            return;
        }
        sum.scene_wall += pair.scene_wall;
        sum.bare_wall += pair.bare_wall;
        sum.scene_cpu += pair.scene_cpu;
        sum.bare_cpu += pair.bare_cpu;
        state.SetIterationTime(pair.scene_wall / 1e3);
    }
    int lights = 0;
    const std::optional<std::string> checked = ask(request::check);
    if (checked && std::sscanf(checked->c_str(), "ok %d", &lights) != 1)
        give_up(checked, "the scene's process answered \"" + *checked + "\" to a check");
    if (!current.failure.empty()) {
        state.SkipWithError(current.failure.c_str());
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["scene_ms"] = sum.scene_wall / frames;
    state.counters["bare_ms"] = sum.bare_wall / frames;
    state.counters["scene_cpu_ms"] = sum.scene_cpu / frames;
    state.counters["ratio"] = sum.bare_wall > 0.0 ? sum.scene_wall / sum.bare_wall : 0.0;
    state.counters["cpu_ratio"] = sum.bare_cpu > 0.0 ? sum.scene_cpu / sum.bare_cpu : 0.0;
    state.counters["init_ms"] = current.init_ms;
    state.counters["lights"] = lights;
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
    // A child that ended makes writing to it fail instead of ending this process.
    std::signal(SIGPIPE, SIG_IGN);

    for (const SceneEntry* entry : chosen)
        for (Size size : sizes) {
            const std::string name =
                std::string(entry->name) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(name.c_str(), bench_scene, entry, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    const int code = run_checked_benchmarks();
    end_child();
    return code;
}
