// Loads one model file as the engine loads its model, in a process of its own with a small headless
// engine made beforehand, and tells what the load cost:
//
//   model_load_peak /path/to/model.glb [root node...]
//
// prints "<1 loaded, 0 refused> <peak resident bytes the load added> <milliseconds> <resident bytes
// the load left>" on standard output. The model requires the root nodes named after the file, as a
// scene's does (`Model::required_root_nodes`). The line refusing the file, if any, is on standard
// error, and what the load prints on standard output (a line for each face of points or lines) goes
// nowhere. The peak is the process's highest resident set during the load (the kernel's mark, reset
// just before it) less the resident set before it; where the mark cannot be reset, it is the highest
// since the process started, which can only overstate the load's. Run it where the program runs (the
// repository's root): the engine reads its shaders from src/shaders there.
#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WorkerPool.h"
#include "engine/model/Model.h"
#include "platform/Process.h"

#include <GL/glew.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s model.glb [root node...]\n", argv[0]);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    g_logger = new Logger();
    silence_logging();
    // The small engine of the tests: what it holds is not the load's, and it starts faster.
    EngineOptions options;
    ResolutionChoice choice;
    choice.width = 64;
    choice.height = 64;
    options.resolution = choice;
    options.mdi_buffer_bytes = 1'048'576;
    options.shared_buffer_bytes = 65'536;
    options.light_buffer_bytes = 6'291'456;
    options.scene_buffer_limit_bytes = 64u << 20;
    options.audio_device.output = platform::AudioOutput::manual_loopback;
    Engine* engine = new Engine(options);
    if (engine->exit_code != 0) {
        std::fprintf(stderr, "%s: the engine did not start\n", argv[0]);
        platform::exit_process(2);
    }
    std::FILE* result = fdopen(dup(STDOUT_FILENO), "w");
    if (!result || !std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "%s: standard output cannot be set aside\n", argv[0]);
        platform::exit_process(2);
    }
    Model& model = *engine->models->create().element;
    model.path = argv[1];
    model.required_root_nodes.assign(argv + 2, argv + argc);
    // The helpers' stacks belong to the process, not to the load.
    helper_threads();
    glFinish();

    const uint64_t before = platform::resident_memory_bytes();
    if (before == 0) {
        std::fprintf(stderr, "%s: the resident set cannot be measured here\n", argv[0]);
        platform::exit_process(2);
    }
    // Where the kernel's mark cannot be reset, it still holds the engine's start: the figure can
    // then only come out higher than the load's, never lower.
    platform::reset_peak_resident_memory();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = model.load();
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint64_t peak = platform::peak_resident_memory_bytes();
    const uint64_t after = platform::resident_memory_bytes();
    std::fprintf(result, "%d %" PRIu64 " %.1f %" PRIu64 "\n", loaded ? 1 : 0, peak > before ? peak - before : 0, ms,
                 after > before ? after - before : 0);
    std::fclose(result);
    platform::exit_process(0);
}
