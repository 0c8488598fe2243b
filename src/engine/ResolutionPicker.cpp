/*
 * Shows a small start-up dialog, drawn with ImGui in its own GL window, for picking a resolution
 * and the fullscreen and borderless options. Window messages and widget clicks all go through
 * `command`, which records the choice and sets the picker's outcome. `run_resolution_picker` loops
 * until the outcome leaves open, then tears down the GUI and window. A quit ends the process, so a
 * returned picker has always been started.
 */
#include "engine/ResolutionPicker.h"

#include "platform/GlWindow.h"
#include "platform/Process.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowMessage.h"

#include <GL/glew.h>
#include <imgui.h>
#include <string>

const std::array<ResolutionEntry, 4> resolution_entries = {{
    {"720p (1280x720)", 1280, 720},
    {"1080p (1920x1080)", 1920, 1080},
    {"1440p (2560x1440)", 2560, 1440},
    {"4k (3840x2160)", 3840, 2160},
}};

void ResolutionPicker::command(int id, int notification)
{
    if (id == picker_fullscreen_id) {
        // The ticked state was already written by the checkbox, so this only copies it over as 1
        // or 0.
        fullscreen = fullscreen_ticked ? 1 : 0;
    } else if (id == picker_borderless_id) {
        borderless = borderless_ticked ? 1 : 0;
    } else if (notification == picker_selection_changed) {
        // Out-of-range selections are ignored, so the size stays at the last valid pick or at 1920
        // x 1080.
        if (selection >= 0 && selection < static_cast<int32_t>(resolution_entries.size())) {
            choice.width = resolution_entries[selection].width;
            choice.height = resolution_entries[selection].height;
        }
    } else if (id == picker_quit_id && notification == picker_clicked) {
        outcome = PickerOutcome::quit;
    } else if (id == picker_start_id && notification == picker_clicked) {
        choice.started = true;
        // Goes through `destroyed` so that `started`, set just before, makes the outcome started.
        destroyed();
    }
}

void ResolutionPicker::destroyed()
{
    // A window close before Start counts as quitting.
    outcome = choice.started ? PickerOutcome::started : PickerOutcome::quit;
}

void ResolutionPicker::key_down(uint32_t virtual_key)
{
    // Enter acts like the Start button and Escape like the Quit button.
    if (virtual_key == VK_RETURN)
        command(picker_start_id, picker_clicked);
    else if (virtual_key == VK_ESCAPE)
        command(picker_quit_id, picker_clicked);
}

namespace {

constexpr int dialog_width = 300;
constexpr int dialog_height = 200;

bool entry_text(void*, int index, const char** text)
{
    *text = resolution_entries[index].text;
    return true;
}

void handle(ResolutionPicker& picker, const platform::WindowMessage& message)
{
    // Every message goes to the GUI first, so ImGui sees clicks and keys before the picker reacts
    // to close and key-down messages.
    platform::offer_to_gui(message);
    if (message.kind == platform::MessageKind::close)
        picker.destroyed();
    else if (message.kind == platform::MessageKind::key_down)
        picker.key_down(message.key);
}

[[noreturn]] void fail(const char* text)
{
    platform::show_message_box("Error", text);
    platform::exit_process(1);
}

} // namespace

void draw_resolution_picker(ResolutionPicker& picker)
{
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos({0.0f, 0.0f});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("ResolutionPicker", nullptr, flags);

    const char* label = "Quorrelstane";
    // Centres the title in the 150-wide span starting at x = 75, the same span as the combo: a
    // title 100 wide starts at 75 + 25 = 100.
    ImGui::SetCursorPos({75.0f + (150.0f - ImGui::CalcTextSize(label).x) * 0.5f, 30.0f});
    ImGui::TextUnformatted(label);

    ImGui::SetCursorPos({30.0f, 83.0f});
    ImGui::TextUnformatted("Resolution:");
    ImGui::SetCursorPos({120.0f, 80.0f});
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::Combo("##ResPick", &picker.selection, entry_text, nullptr, static_cast<int>(resolution_entries.size())))
        picker.command(picker_list_id, picker_selection_changed);

    ImGui::SetCursorPos({30.0f, 110.0f});
    if (ImGui::Checkbox("Fullscreen", &picker.fullscreen_ticked))
        picker.command(picker_fullscreen_id, picker_clicked);
    ImGui::SetCursorPos({190.0f, 110.0f});
    if (ImGui::Checkbox("Borderless", &picker.borderless_ticked))
        picker.command(picker_borderless_id, picker_clicked);

    ImGui::SetCursorPos({20.0f, 150.0f});
    if (ImGui::Button("Quit", {120.0f, 30.0f}))
        picker.command(picker_quit_id, picker_clicked);
    ImGui::SetCursorPos({150.0f, 150.0f});
    if (ImGui::Button("Start", {120.0f, 30.0f}))
        picker.command(picker_start_id, picker_clicked);

    ImGui::End();
}

ResolutionPicker run_resolution_picker()
{
    std::string error;
    if (!platform::init_video(error))
        fail(error.c_str());
    const platform::DisplayRect placement =
        platform::place_window(platform::primary_display(), dialog_width, dialog_height, false);
    platform::GlWindowDesc desc;
    desc.title = " ";
    desc.x = placement.x;
    desc.y = placement.y;
    desc.width = dialog_width;
    desc.height = dialog_height;
    platform::GlWindow window;
    if (!platform::open_gl_window(desc, window, error))
        fail(error.c_str());

    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    platform::init_gui_backends(window, "#version 450");
    if (!platform::create_gui_fonts())
        fail("Font Creation Failed!");

    ResolutionPicker picker;
    while (picker.outcome == PickerOutcome::open) {
        // The dialog sleeps until something happens, then takes every pending message.
        platform::WindowMessage message;
        if (platform::wait_message(window, message, 100)) {
            handle(picker, message);
            // Draining stops as soon as the outcome changes, so messages after a Start or Quit are
            // left unhandled.
            while (picker.outcome == PickerOutcome::open && platform::poll_message(window, message, false))
                handle(picker, message);
        }
        // Leaving here skips drawing one more frame once the dialog is done.
        if (picker.outcome != PickerOutcome::open)
            break;
        platform::begin_gui_frame();
        draw_resolution_picker(picker);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        platform::render_gui();
        platform::swap_buffers(window);
    }
    // Torn down before a quit too, so the process ends with nothing of the dialog left behind.
    platform::shutdown_gui_backends();
    ImGui::DestroyContext(context);
    platform::close_gl_window(window);
    // A quit ends the process with code 0, so only a started picker is ever returned.
    if (picker.outcome == PickerOutcome::quit)
        platform::exit_process(0);
    return picker;
}
