#include "platform/GifFile.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace platform {

namespace {

struct FrameControl {
    int32_t transparent = NO_TRANSPARENT_COLOR;
    int32_t disposal = DISPOSAL_UNSPECIFIED;
};

FrameControl frame_control(const GifFileType* gif, int32_t image)
{
    FrameControl control;
    GraphicsControlBlock block;
    if (DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), image, &block) == GIF_OK) {
        control.transparent = block.TransparentColor;
        control.disposal = block.DisposalMode;
    }
    return control;
}

// The canvas rows and columns a frame covers: its rectangle clipped to the canvas.
struct Span {
    int32_t x0, y0, x1, y1;
};

Span clip_to_canvas(const GifImageDesc& desc, int32_t width, int32_t height)
{
    return {std::clamp(desc.Left, 0, width), std::clamp(desc.Top, 0, height),
            std::clamp(desc.Left + desc.Width, 0, width), std::clamp(desc.Top + desc.Height, 0, height)};
}

// Each slice shows the canvas after its frame: later frames are often only the changed rectangle,
// with a transparent index where the canvas shows through, so they are drawn over what came before.
void compose_frames(const GifFileType* gif, GifFrames& out)
{
    const size_t slice_bytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    out.indices.assign(slice_bytes * static_cast<size_t>(out.frame_count), 0);
    std::vector<uint8_t> canvas(slice_bytes, 0);
    std::vector<uint8_t> before;
    for (int32_t f = 0; f < out.frame_count; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        const FrameControl control = frame_control(gif, f);
        const Span span = clip_to_canvas(image.ImageDesc, out.width, out.height);
        if (control.disposal == DISPOSE_PREVIOUS)
            before = canvas;
        for (int32_t y = span.y0; y < span.y1; ++y) {
            const uint8_t* row = image.RasterBits + static_cast<size_t>(y - image.ImageDesc.Top) * image.ImageDesc.Width;
            for (int32_t x = span.x0; x < span.x1; ++x) {
                const uint8_t index = row[x - image.ImageDesc.Left];
                if (index != control.transparent)
                    canvas[static_cast<size_t>(y) * out.width + x] = index;
            }
        }
        std::memcpy(out.indices.data() + slice_bytes * f, canvas.data(), slice_bytes);
        if (control.disposal == DISPOSE_BACKGROUND) {
            for (int32_t y = span.y0; y < span.y1; ++y)
                std::fill_n(canvas.begin() + static_cast<ptrdiff_t>(y) * out.width + span.x0, span.x1 - span.x0, 0);
        } else if (control.disposal == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
}

// The global table, or the first frame's own table when the file has none.
const ColorMapObject* colour_table(const GifFileType* gif)
{
    if (gif->SColorMap)
        return gif->SColorMap;
    return gif->ImageCount > 0 ? gif->SavedImages[0].ImageDesc.ColorMap : nullptr;
}

} // namespace

void* gif_library()
{
    static int marker;
    return &marker;
}

namespace {

std::string error_text(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "unreadable file";
}

// The reason a decoded file cannot be shown, or empty.
std::string size_error(const GifFileType* gif)
{
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return "empty canvas";
    if (gif->SWidth > gif_max_side || gif->SHeight > gif_max_side)
        return "canvas larger than " + std::to_string(gif_max_side) + " pixels a side";
    const size_t slice = static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight);
    if (static_cast<size_t>(gif->ImageCount) > gif_max_decoded_bytes / slice)
        return "frames larger than " + std::to_string(gif_max_decoded_bytes >> 20) + " MiB together";
    return {};
}

} // namespace

bool read_gif(const char* path, GifFrames& out, std::string& error)
{
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path, &code);
    if (!gif) {
        error = error_text(code);
        return false;
    }
    // The canvas is known once the file is open; refuse a huge one before reading any frame.
    error = size_error(gif);
    if (error.empty() && DGifSlurp(gif) != GIF_OK)
        error = error_text(gif->Error);
    if (error.empty() && gif->ImageCount <= 0)
        error = "no frame";
    if (error.empty())
        error = size_error(gif);
    const bool read = error.empty();
    if (read) {
        out.width = gif->SWidth;
        out.height = gif->SHeight;
        out.frame_count = gif->ImageCount;
        out.colours.fill(0);
        if (const ColorMapObject* table = colour_table(gif)) {
            const int32_t count = std::min(table->ColorCount, 256);
            for (int32_t k = 0; k < count; ++k) {
                out.colours[3 * k] = table->Colors[k].Red;
                out.colours[3 * k + 1] = table->Colors[k].Green;
                out.colours[3 * k + 2] = table->Colors[k].Blue;
            }
        }
        compose_frames(gif, out);
    }
    DGifCloseFile(gif, &code);
    return read;
}

} // namespace platform
