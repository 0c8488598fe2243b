/*
 * Runs an interface context that only builds its font atlas, with a fixed display size and frame
 * time, and reads what widgets drew back out of the host window's draw list. A test calls begin,
 * draws its widgets, calls end, and then inspects window_draw_list. It uses bounds_of to find
 * filled shapes of one colour, or text_of to get the characters drawn in one colour.
 */
#include "support/HeadlessGui.h"

#include <algorithm>

HeadlessGui::HeadlessGui(ImVec2 display)
{
    // Saved so the destructor can make it current again.
    previous = ImGui::GetCurrentContext();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // With no ini file, no window settings are read or written between tests.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Building the font atlas is needed before NewFrame can run; the pixels are not uploaded
    // anywhere.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0.0f;
    style.FramePadding = ImVec2(0, 0);
    style.ItemSpacing = ImVec2(0, 0);
    // Fills and lines are drawn without anti-aliased fringes, which is the case bounds_of relies
    // on.
    style.AntiAliasedFill = false;
    style.AntiAliasedLines = false;
}

HeadlessGui::~HeadlessGui()
{
    // DestroyContext leaves no context current when it destroys the current one, so the previous
    // context is set afterwards.
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
}

void HeadlessGui::begin(const MouseState& mouse)
{
    ImGuiIO& io = ImGui::GetIO();
    // The mouse state is set before NewFrame so that this frame's widgets see it.
    io.MousePos = mouse.position;
    io.MouseDown[0] = mouse.left;
    io.MouseDown[1] = mouse.right;
    io.MouseDown[2] = mouse.middle;
    io.MouseWheel = mouse.wheel;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // The fixed position, the full-display size and the missing decoration, together with the zero
    // padding set in the constructor, put the first widget at (0, 0).
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    // Kept so the widgets' draw commands can be inspected after end.
    host_list = ImGui::GetWindowDrawList();
}

void HeadlessGui::end()
{
    ImGui::End();
    ImGui::Render();
}

Bounds bounds_of(const ImDrawList* list, uint32_t colour)
{
    Bounds bounds;
    for (const ImDrawVert& vertex : list->VtxBuffer) {
        // A vertex counts only when its packed colour matches exactly, alpha included.
        if (vertex.col != colour)
            continue;
        bounds.min = ImVec2(std::min(bounds.min.x, vertex.pos.x), std::min(bounds.min.y, vertex.pos.y));
        bounds.max = ImVec2(std::max(bounds.max.x, vertex.pos.x), std::max(bounds.max.y, vertex.pos.y));
        ++bounds.vertices;
    }
    return bounds;
}

std::string text_of(const ImDrawList* list, uint32_t colour, float max_x)
{
    const ImFont* font = ImGui::GetFont();
    std::string text;
    // A glyph is one quad: four vertices, the first at its top-left atlas corner.
    for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
        const ImDrawVert& vertex = list->VtxBuffer[v];
        if (vertex.col != colour || vertex.pos.x >= max_x)
            continue;
        for (const ImFontGlyph& glyph : font->Glyphs) {
            // Glyphs are matched by their top-left atlas corner; the U0 != U1 check skips glyphs
            // that have no width in the atlas.
            if (glyph.Visible && glyph.U0 == vertex.uv.x && glyph.V0 == vertex.uv.y && glyph.U0 != glyph.U1) {
                // The codepoint is cast to char, so only single-byte characters come back as they
                // were written.
                text += static_cast<char>(glyph.Codepoint);
                v += 3;
                break;
            }
        }
    }
    return text;
}
