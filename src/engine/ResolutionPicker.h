// The start dialog: the user picks the render size and whether the window is fullscreen or
// borderless. `ResolutionPicker` holds the dialog's choice logic, driven by control commands so it
// runs without a window; `run_resolution_picker` shows it as a small SDL window drawn with the
// interface library and returns once "Start" was pressed. Quit and close end the process.
#pragma once

#include "engine/ResolutionChoice.h"

#include <array>
#include <cstdint>

// Control ids and notification codes of the dialog's commands.
inline constexpr int picker_list_id = 1;
inline constexpr int picker_start_id = 2;
inline constexpr int picker_fullscreen_id = 3;
inline constexpr int picker_quit_id = 4;
inline constexpr int picker_borderless_id = 5;
inline constexpr int picker_clicked = 0;
inline constexpr int picker_selection_changed = 1;

struct ResolutionEntry {
    const char* text;
    int32_t width;
    int32_t height;
};
extern const std::array<ResolutionEntry, 4> resolution_entries;

enum class PickerOutcome { open, started, quit };

struct ResolutionPicker {
    ResolutionChoice choice;
    uint8_t fullscreen = 0; // what the engine's fullscreen and borderless fields receive
    uint8_t borderless = 0;
    // The controls' own state, as drawn; commands copy it into the fields above.
    int32_t selection = 1;
    bool fullscreen_ticked = false;
    bool borderless_ticked = false;
    PickerOutcome outcome = PickerOutcome::open;

    // A control reports a change (box toggled, list selection changed) or a click.
    void command(int id, int notification);
    // The dialog window is gone: started, or else the user closed it.
    void destroyed();
    // Enter starts with the current choice and Escape quits, as a dialog's default and cancel buttons do.
    void key_down(uint32_t virtual_key);
};

// Draws the dialog's controls into the current interface frame and passes what the user did with
// them to `picker.command`.
void draw_resolution_picker(ResolutionPicker& picker);

// Runs the dialog until the user starts (returns the picker) or quits (ends the process with 0).
// A dialog that cannot be opened or whose font cannot be made shows a message box and ends the
// process with 1: the engine cannot be built without a choice.
ResolutionPicker run_resolution_picker();
