// The interface colour theme as the window set-up leaves it: written colours by name, the stock
// dark colours it leaves alone, and a second application changing nothing.
#include "engine/sequencer/GuiTheme.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

// Compares all four channels with EXPECT_FLOAT_EQ and labels any failure with the colour's name.
void expect_colour(const ImVec4& actual, const ImVec4& expected, const char* name)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << name;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << name;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << name;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << name;
}

// A fresh style with the library's stock dark colours, the baseline for the colours the theme must
// leave as they are.
ImGuiStyle stock_dark()
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    return style;
}

} // namespace

using GuiThemeTest = EngineTest;

TEST_F(GuiThemeTest, WindowSetUpAppliesTheThemeOverTheStockDarkColours)
{
    // The fixture's engine has already set up its window, so the library's current style is the
    // themed one.
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.WindowRounding, 0.0f);

    struct Case {
        const char* name;
        ImGuiCol colour;
        ImVec4 value;
    };
    // Each value is compared to within four ULPs, so it must match what the theme writes to float
    // precision.
    const Case written[] = {
        {"Text", ImGuiCol_Text, {1.00f, 1.00f, 1.00f, 0.95f}},
        {"WindowBg", ImGuiCol_WindowBg, {0.05f, 0.05f, 0.05f, 0.50f}},
        {"Border ends transparent", ImGuiCol_Border, {0.53f, 0.53f, 0.53f, 0.00f}},
        {"FrameBg", ImGuiCol_FrameBg, {0.00f, 0.00f, 0.00f, 0.85f}},
        {"ButtonActive is dark red", ImGuiCol_ButtonActive, {0.40f, 0.26f, 0.26f, 0.63f}},
        {"HeaderActive", ImGuiCol_HeaderActive, {0.25f, 0.25f, 0.25f, 0.80f}},
        {"TabUnfocusedActive", ImGuiCol_TabUnfocusedActive, {0.19f, 0.19f, 0.19f, 1.00f}},
        {"PlotLines", ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
        {"PlotHistogram is gold", ImGuiCol_PlotHistogram, {0.90f, 0.77f, 0.33f, 1.00f}},
        {"TextSelectedBg", ImGuiCol_TextSelectedBg, {0.47f, 0.60f, 0.76f, 0.47f}},
        {"ModalWindowDimBg", ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
    };
    for (const Case& c : written)
        expect_colour(style.Colors[c.colour], c.value, c.name);

    const ImGuiStyle dark = stock_dark();
    // The value field is unused here; each entry is compared with the same colour of the stock
    // dark style.
    const Case untouched[] = {
        {"TableHeaderBg", ImGuiCol_TableHeaderBg, {}},         {"TableBorderStrong", ImGuiCol_TableBorderStrong, {}},
        {"TableBorderLight", ImGuiCol_TableBorderLight, {}},   {"TableRowBg", ImGuiCol_TableRowBg, {}},
        {"TableRowBgAlt", ImGuiCol_TableRowBgAlt, {}},
    };
    for (const Case& c : untouched)
        expect_colour(style.Colors[c.colour], dark.Colors[c.colour], c.name);
}

TEST_F(GuiThemeTest, ApplyingTwiceEqualsApplyingOnce)
{
    // Copied by value, so the reference returned by the next call cannot alias it.
    const ImGuiStyle once = ImGui::GetStyle();
    // apply_gui_theme returns the library's global style, which the next line checks by address.
    ImGuiStyle& twice = apply_gui_theme();
    EXPECT_EQ(&twice, &ImGui::GetStyle());
    // Every colour slot up to ImGuiCol_COUNT is compared, not only the written ones.
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
        expect_colour(twice.Colors[i], once.Colors[i], ImGui::GetStyleColorName(i));
    EXPECT_EQ(twice.WindowRounding, once.WindowRounding);
    EXPECT_EQ(twice.FrameRounding, once.FrameRounding);
}
