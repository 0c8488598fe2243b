/*
 * Opens an SDL window with an OpenGL 4.5 core context and loads GLEW for it, and refuses to run on
 * a screenless video driver unless one was asked for. open_gl_window runs init_video, then
 * try_open with multisampling and again without, then loads and checks the entry points. Any
 * failure after the window exists ends in close_gl_window, which also resets the GlWindow. When no
 * context can be made, a hidden probe window asks the driver what it does offer, so the error can
 * name it. The interface calls wrap ImGui's SDL2 and OpenGL3 back ends and need the window's
 * context to exist.
 */
#include "platform/GlWindow.h"

#include <GL/glew.h>
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

namespace platform {

namespace {

std::string no_display_error(const std::string& reason)
{
    return "No display could be opened (" + reason + "); the program needs an X11 or Wayland display";
}

} // namespace

bool init_video(std::string& error)
{
    // A later call returns here without looking at the driver again, so only the first successful
    // call decides whether a screenless fallback is refused.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // Never the offscreen driver unless asked for: a person would wait on a dialog nobody can see.
    // Tests ask for it through SDL_VIDEODRIVER.
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    const char* x_display = SDL_getenv("DISPLAY");
    // A set SDL_VIDEODRIVER skips this check even when neither display variable is set, which is
    // how the offscreen driver gets past it.
    if (!requested && !x_display && !SDL_getenv("WAYLAND_DISPLAY")) {
        error = no_display_error("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = no_display_error(SDL_GetError());
        return false;
    }
    // SDL falls back to a driver without a screen when no display answers.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!requested && (driver == "offscreen" || driver == "dummy")) {
        // The subsystem is shut down so that SDL_WasInit is false again, and a later call retries
        // instead of returning true above with the screenless driver.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = no_display_error(x_display ? std::string("the X display ") + x_display + " does not answer"
                                           : std::string("the Wayland display does not answer"));
        return false;
    }
    return true;
}

Display primary_display()
{
    SDL_Rect bounds;
    // Display index 0 is the primary; when its bounds cannot be read, every field of the result is
    // 0.
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return {};
    Display display;
    display.bounds = {bounds.x, bounds.y, bounds.w, bounds.h};
    SDL_Rect usable;
    display.usable = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? DisplayRect{usable.x, usable.y, usable.w, usable.h}
                                                                 : display.bounds;
    return display;
}

DisplayRect place_window(const Display& display, int width, int height, bool fullscreen)
{
    if (fullscreen)
        return display.bounds;
    const DisplayRect& screen = display.bounds;
    // Example: bounds 1920 x 1080 at (0, 0) and a 2560 x 1440 window give x = -320 and y = -180,
    // both raised to the usable corner; width and height are kept.
    const int x = screen.x + (screen.width - width) / 2;
    const int y = screen.y + (screen.height - height) / 2;
    return {std::max(x, display.usable.x), std::max(y, display.usable.y), width, height};
}

namespace {

void set_context_attributes(bool multisampled, bool debug)
{
    // Resetting first drops attributes left by earlier calls, such as the probe window's defaults,
    // so each attempt starts from SDL's defaults.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // Without multisampling both the buffer count and the sample count are set to 0.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampled ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisampled ? 4 : 0);
}

enum class OpenResult { opened, no_window, no_context };

// Reports which step failed so the caller can tell a missing window from a missing context; `out`
// is written only when both exist.
OpenResult try_open(const GlWindowDesc& desc, bool multisampled, GlWindow& out, std::string& error)
{
    set_context_attributes(multisampled, desc.debug_context);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    // Fullscreen is only borderless here; open_gl_window moves and sizes it over the display
    // afterwards.
    if (desc.borderless || desc.fullscreen)
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow(desc.title, desc.x, desc.y, desc.width, desc.height, flags);
    if (!window) {
        error = std::string("Could not create the window: ") + SDL_GetError();
        return OpenResult::no_window;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = SDL_GetError();
        SDL_DestroyWindow(window);
        return OpenResult::no_context;
    }
    out.window = window;
    out.context = context;
    out.multisampled = multisampled;
    return OpenResult::opened;
}

// GLEW's experimental mode misreports 4.6 and bindless support on Mesa, so it stays off. Under
// SDL's EGL-backed drivers glewInit answers GLEW_ERROR_NO_GLX_DISPLAY although every entry point
// is loaded: that answer counts as success when the 4.5 entry points are present.
bool load_entry_points(std::string& error)
{
    glewExperimental = GL_FALSE;
    GLenum result = glewInit();
    if (result == GLEW_OK || (result == GLEW_ERROR_NO_GLX_DISPLAY && GLEW_VERSION_4_5))
        return true;
    error = std::string("Error Loading Glew: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
    return false;
}

std::string gl_string(GLenum name)
{
    using GetString = const GLubyte* (*)(GLenum);
    // Looked up through SDL rather than GLEW, so it also works on the probe context, where GLEW's
    // entry points may not be loaded.
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const GLubyte* text = get_string ? get_string(name) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "unknown";
}

// What the driver offers, from a context of whatever version it gives without being asked for one.
// Empty when not even that context can be made.
std::string offered_gl_version()
{
    // With the attributes reset, no version or profile is requested, so the driver gives whatever
    // context it makes by default.
    SDL_GL_ResetAttributes();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return {};
    std::string offered;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        offered = "OpenGL " + gl_string(GL_VERSION) + " on " + gl_string(GL_RENDERER);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    return offered;
}

std::string version_needed_error(const std::string& reason)
{
    const std::string offered = offered_gl_version();
    return "OpenGL 4.5 core is needed, but the driver " +
           (offered.empty() ? std::string("gives no OpenGL context at all") : "offers only " + offered) + " (" +
           reason + ")";
}

} // namespace

bool open_gl_window(const GlWindowDesc& desc, GlWindow& out, std::string& error)
{
    if (!init_video(error))
        return false;
    // Some X visuals have no multisampled form, so the window itself may need the retry too.
    OpenResult opened = try_open(desc, true, out, error);
    if (opened != OpenResult::opened)
        opened = try_open(desc, false, out, error);
    // Only a context failure runs the probe; SDL's message from try_open becomes the reason in
    // parentheses.
    if (opened == OpenResult::no_context)
        error = version_needed_error(error);
    if (opened != OpenResult::opened)
        return false;
    if (!load_entry_points(error)) {
        close_gl_window(out);
        return false;
    }
    // glewInit can succeed on a context older than 4.5; the version and renderer are read before
    // closing, since glGetString needs the context.
    if (!GLEW_VERSION_4_5) {
        const std::string offered = "OpenGL " + gl_string(GL_VERSION) + " on " + gl_string(GL_RENDERER);
        close_gl_window(out);
        error = "OpenGL 4.5 core is needed, but the driver offers only " + offered;
        return false;
    }
    if (desc.fullscreen) {
        // The window is resized to the primary display's bounds whatever position and size `desc`
        // gave.
        const DisplayRect screen = primary_display().bounds;
        SDL_SetWindowPosition(out.window, screen.x, screen.y);
        SDL_SetWindowSize(out.window, screen.width, screen.height);
    }
    SDL_RaiseWindow(out.window);
    // The window manager may not hand over the focus when the window is raised, so this can start
    // false.
    out.active = (SDL_GetWindowFlags(out.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    return true;
}

void init_gui_backends(const GlWindow& window, const char* glsl_version)
{
    ImGui_ImplSDL2_InitForOpenGL(window.window, window.context);
    ImGui_ImplOpenGL3_Init(glsl_version);
}

bool create_gui_fonts()
{
    // The device objects are not created when the atlas fails to build.
    return ImGui::GetIO().Fonts->Build() && ImGui_ImplOpenGL3_CreateDeviceObjects();
}

void begin_gui_frame()
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void render_gui()
{
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void shutdown_gui_backends()
{
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

void swap_buffers(const GlWindow& window)
{
    SDL_GL_SwapWindow(window.window);
}

void set_window_title(const GlWindow& window, const char* title)
{
    SDL_SetWindowTitle(window.window, title);
}

void close_gl_window(GlWindow& window)
{
    // The null checks let this run on a half-filled or already closed window; resetting makes a
    // second call do nothing.
    if (window.context)
        SDL_GL_DeleteContext(window.context);
    if (window.window)
        SDL_DestroyWindow(window.window);
    window = {};
}

void show_message_box(const char* caption, const char* text)
{
    // Written and flushed before the box, so the text is kept even when no box can be shown; an
    // empty caption prints only the text.
    std::fprintf(stderr, "%s%s%s\n", caption, *caption ? ": " : "", text);
    std::fflush(stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, nullptr);
}

} // namespace platform
