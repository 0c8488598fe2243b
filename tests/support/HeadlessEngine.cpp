/*
 * Builds one engine per process with GL debug output switched on. Every error message the driver
 * reports goes into a list guarded by a mutex; take_gl_errors empties that list, and
 * EngineTest::TearDown turns each taken message into a test failure.
 */
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <mutex>

namespace {

std::mutex errors_mutex;
std::vector<std::string> gl_errors;
HeadlessOptions built_with;

void GLAPIENTRY record_gl_message(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    // Only messages of the error type are kept; all other debug output is dropped.
    if (type != GL_DEBUG_TYPE_ERROR)
        return;
    std::lock_guard lock(errors_mutex);
    gl_errors.emplace_back(message);
}

} // namespace

Engine* make_headless_engine(const HeadlessOptions& options)
{
    // Later calls return the engine already built, and built_with keeps the first call's options
    // so later calls can be compared with them.
    if (g_engine) {
        if (!(options == built_with))
            ADD_FAILURE() << "this process's engine was built with other options; run this test in a "
                             "process of its own (a suite of its own, or a suite kept separate in "
                             "tests/CMakeLists.txt)";
        return g_engine;
    }
    built_with = options;
    EngineOptions engine_options;
    ResolutionChoice choice;
    choice.width = options.width;
    choice.height = options.height;
    engine_options.resolution = choice;
    engine_options.clock = options.clock;
    engine_options.mdi_buffer_bytes = options.mdi_buffer_bytes;
    engine_options.shared_buffer_bytes = options.shared_buffer_bytes;
    engine_options.light_buffer_bytes = options.light_buffer_bytes;
    engine_options.scene_buffer_limit_bytes = options.scene_buffer_limit_bytes;
    engine_options.gl_debug_context = true;
    engine_options.audio_device.output = options.audio_output;
    engine_options.max_track_frames = options.max_track_frames;
    Engine* engine = new Engine(engine_options);
    // Synchronous output runs the callback inside the failing GL call, so the error is recorded
    // before that call returns.
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(record_gl_message, nullptr);
    return engine;
}

std::vector<std::string> take_gl_errors()
{
    std::lock_guard lock(errors_mutex);
    std::vector<std::string> taken;
    // Swapping the list out empties it, so each error fails only the test whose TearDown takes it.
    taken.swap(gl_errors);
    return taken;
}

void EngineTest::TearDown()
{
    for (const std::string& error : take_gl_errors())
        ADD_FAILURE() << "GL error: " << error;
}
