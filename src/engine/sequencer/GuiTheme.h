// The program's interface colour theme: neutral greys with half-transparent window backgrounds, a
// dark red pressed button and a gold plot histogram, written over the library's stock dark colours.
// The window set-up applies it once, after ImGui::StyleColorsDark; the colours it leaves alone
// (the table colours) keep their stock dark values.
#pragma once

struct ImGuiStyle;

// Writes the theme's colours into the current ImGui context's style and returns that style.
ImGuiStyle& apply_gui_theme();
