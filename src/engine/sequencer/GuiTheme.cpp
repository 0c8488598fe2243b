/*
 * Overwrites the colour table of the current ImGui context's style with fixed values and hands
 * that same style back to the caller. Each entry is an ImVec4 of red, green, blue and alpha
 * between 0 and 1, and each assignment replaces one slot whole. Slots not named here keep whatever
 * the style already held. It writes through ImGui::GetStyle, so an ImGui context must exist before
 * the call.
 */
#include "engine/sequencer/GuiTheme.h"

#include "imgui.h"

// Returns a reference into the live style, so later changes by the caller take effect directly.
ImGuiStyle& apply_gui_theme()
{
    ImGuiStyle& style = ImGui::GetStyle();
    // The array is indexed by the ImGuiCol_ enumerators.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = ImVec4(1.00f, 1.00f, 1.00f, 0.95f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.50f, 0.50f, 0.50f, 1.00f);
    // Window, popup and title backgrounds share one near-black at alpha 0.5, so what lies behind
    // them shows through at half strength.
    c[ImGuiCol_WindowBg] = ImVec4(0.05f, 0.05f, 0.05f, 0.50f);
    c[ImGuiCol_ChildBg] = ImVec4(1.00f, 1.00f, 1.00f, 0.00f);
    c[ImGuiCol_PopupBg] = ImVec4(0.05f, 0.05f, 0.05f, 0.50f);
    // This border alpha does not last; the last step of the function sets it to zero.
    c[ImGuiCol_Border] = ImVec4(0.53f, 0.53f, 0.53f, 0.46f);
    c[ImGuiCol_BorderShadow] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
    c[ImGuiCol_FrameBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.85f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.22f, 0.22f, 0.22f, 0.40f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.16f, 0.16f, 0.16f, 0.53f);
    c[ImGuiCol_TitleBg] = ImVec4(0.05f, 0.05f, 0.05f, 0.50f);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.05f, 0.05f, 0.05f, 0.50f);
    c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.00f, 0.00f, 0.00f, 0.51f);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.02f, 0.02f, 0.02f, 0.53f);
    c[ImGuiCol_ScrollbarGrab] = ImVec4(0.31f, 0.31f, 0.31f, 1.00f);
    c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.41f, 0.41f, 0.41f, 1.00f);
    c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.48f, 0.48f, 0.48f, 1.00f);
    c[ImGuiCol_CheckMark] = ImVec4(0.79f, 0.79f, 0.79f, 1.00f);
    c[ImGuiCol_SliderGrab] = ImVec4(0.48f, 0.47f, 0.47f, 0.91f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(0.56f, 0.55f, 0.55f, 0.62f);
    c[ImGuiCol_Button] = ImVec4(0.50f, 0.50f, 0.50f, 0.63f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.67f, 0.67f, 0.68f, 0.63f);
    // The pressed button is the one tinted colour among the buttons: a dull red of (0.40, 0.26,
    // 0.26), where idle and hovered buttons are grey.
    c[ImGuiCol_ButtonActive] = ImVec4(0.40f, 0.26f, 0.26f, 0.63f);
    c[ImGuiCol_Header] = ImVec4(0.54f, 0.54f, 0.54f, 0.58f);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.64f, 0.65f, 0.65f, 0.80f);
    c[ImGuiCol_HeaderActive] = ImVec4(0.25f, 0.25f, 0.25f, 0.80f);
    c[ImGuiCol_Separator] = ImVec4(0.58f, 0.58f, 0.58f, 0.50f);
    c[ImGuiCol_SeparatorHovered] = ImVec4(0.81f, 0.81f, 0.81f, 0.64f);
    c[ImGuiCol_SeparatorActive] = ImVec4(0.81f, 0.81f, 0.81f, 0.64f);
    c[ImGuiCol_ResizeGrip] = ImVec4(0.87f, 0.87f, 0.87f, 0.53f);
    c[ImGuiCol_ResizeGripHovered] = ImVec4(0.87f, 0.87f, 0.87f, 0.74f);
    c[ImGuiCol_ResizeGripActive] = ImVec4(0.87f, 0.87f, 0.87f, 0.74f);
    c[ImGuiCol_Tab] = ImVec4(0.01f, 0.01f, 0.01f, 0.86f);
    c[ImGuiCol_TabHovered] = ImVec4(0.29f, 0.29f, 0.29f, 1.00f);
    c[ImGuiCol_TabActive] = ImVec4(0.31f, 0.31f, 0.31f, 1.00f);
    c[ImGuiCol_TabUnfocused] = ImVec4(0.02f, 0.02f, 0.02f, 1.00f);
    c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.19f, 0.19f, 0.19f, 1.00f);
    c[ImGuiCol_PlotLines] = ImVec4(0.61f, 0.61f, 0.61f, 1.00f);
    c[ImGuiCol_PlotLinesHovered] = ImVec4(0.68f, 0.68f, 0.68f, 1.00f);
    // The histogram is gold and turns a deeper orange on hover, the only warm colours apart from
    // the pressed button.
    c[ImGuiCol_PlotHistogram] = ImVec4(0.90f, 0.77f, 0.33f, 1.00f);
    c[ImGuiCol_PlotHistogramHovered] = ImVec4(0.87f, 0.55f, 0.08f, 1.00f);
    c[ImGuiCol_TextSelectedBg] = ImVec4(0.47f, 0.60f, 0.76f, 0.47f);
    c[ImGuiCol_DragDropTarget] = ImVec4(0.58f, 0.58f, 0.58f, 0.90f);
    c[ImGuiCol_NavHighlight] = ImVec4(0.60f, 0.60f, 0.60f, 1.00f);
    c[ImGuiCol_NavWindowingHighlight] = ImVec4(1.00f, 1.00f, 1.00f, 0.70f);
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.20f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.35f);
    // Borders stay invisible.
    c[ImGuiCol_Border].w = 0.00f;
    // Returned after the border override, so the caller sees the final values.
    return style;
}
