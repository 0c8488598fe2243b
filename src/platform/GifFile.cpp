#include "platform/GifFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <gif_lib.h>

namespace platform {

namespace {

struct FrameControl {
    int32_t transparent = NO_TRANSPARENT_COLOR;
    int32_t disposal = DISPOSAL_UNSPECIFIED;
};

// The canvas rows and columns a frame covers: its rectangle clipped to the canvas.
struct Span {
    int32_t x0, y0, x1, y1;
};

Span clip_to_canvas(const GifImageDesc& desc, int32_t width, int32_t height)
{
    return {std::clamp(desc.Left, 0, width), std::clamp(desc.Top, 0, height),
            std::clamp(desc.Left + desc.Width, 0, width), std::clamp(desc.Top + desc.Height, 0, height)};
}

// The frame row that the `line`-th decoded line of an interlaced frame belongs to: every 8th row
// from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
int32_t interlaced_row(int32_t line, int32_t height)
{
    constexpr int32_t first[4] = {0, 4, 2, 1};
    constexpr int32_t step[4] = {8, 8, 4, 2};
    for (int32_t pass = 0; pass < 4; ++pass) {
        const int32_t rows = height > first[pass] ? (height - first[pass] + step[pass] - 1) / step[pass] : 0;
        if (line < rows)
            return first[pass] + line * step[pass];
        line -= rows;
    }
    return height;
}

std::string error_text(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "unreadable file";
}

// The reason the canvas cannot be shown, or empty.
std::string canvas_error(const GifFileType* gif, int32_t max_side)
{
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return "empty canvas";
    const std::string size = std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight);
    max_side = std::min(max_side, gif_max_side);
    if (gif->SWidth > max_side || gif->SHeight > max_side)
        return "canvas larger than " + std::to_string(max_side) + " pixels a side: " + size;
    if (static_cast<uint64_t>(gif->SWidth) * static_cast<uint64_t>(gif->SHeight) > gif_max_canvas_pixels)
        return "canvas larger than " + std::to_string(gif_max_canvas_pixels >> 20) + " Mi pixels: " + size;
    return {};
}

// Reads one extension record whole. The first graphic control block before a frame sets its
// transparency and disposal; a malformed one leaves the defaults.
bool read_extension(GifFileType* gif, FrameControl& control, bool& control_read)
{
    int function = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &function, &block) != GIF_OK)
        return false;
    if (function == GRAPHICS_EXT_FUNC_CODE && block && !control_read) {
        control_read = true;
        GraphicsControlBlock read{};
        if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) {
            control.transparent = read.TransparentColor;
            control.disposal = read.DisposalMode;
        }
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

// Decodes frames one line at a time into the canvas, so nothing is sized from a frame's own
// rectangle, and checks every limit at the frame's descriptor, before any of its data is decoded.
class FrameReader {
public:
    FrameReader(GifFileType* gif, GifFrames& out)
        : gif(gif)
        , out(out)
        , slice_bytes(static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight))
    {
        out.width = gif->SWidth;
        out.height = gif->SHeight;
    }

    // Empty when every frame was read up to the file's trailer; otherwise why not.
    std::string read()
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        do {
            if (DGifGetRecordType(gif, &type) != GIF_OK)
                return error_text(gif->Error);
            if (type == EXTENSION_RECORD_TYPE && !read_extension(gif, control, control_read))
                return error_text(gif->Error);
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif) != GIF_OK)
                    return error_text(gif->Error);
                std::string error = frame_error(gif->Image);
                if (!error.empty())
                    return error;
                // The canvas waits for the first frame, so a file that has none costs nothing.
                if (out.frame_count == 0) {
                    copy_colours();
                    canvas.assign(slice_bytes, 0);
                }
                if (!draw_frame())
                    return error_text(gif->Error);
                control = {};
                control_read = false;
            }
        } while (type != TERMINATE_RECORD_TYPE);
        return out.frame_count > 0 ? std::string() : "no frame";
    }

private:
    GifFileType* gif;
    GifFrames& out;
    size_t slice_bytes;
    std::vector<uint8_t> canvas;
    std::vector<uint8_t> before;
    std::vector<uint8_t> line;
    FrameControl control;
    bool control_read = false;
    uint64_t frame_pixels = 0; // of every frame's rectangle so far, which bounds the decoding work

    std::string frame_error(const GifImageDesc& desc)
    {
        if (desc.Width <= 0 || desc.Height <= 0)
            return "empty frame";
        if (out.frame_count >= gif_max_frames)
            return "more than " + std::to_string(gif_max_frames) + " frames";
        if (static_cast<size_t>(out.frame_count + 1) > gif_max_decoded_bytes / slice_bytes)
            return "frames larger than " + std::to_string(gif_max_decoded_bytes >> 20) + " MiB together";
        frame_pixels += static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
        if (frame_pixels > gif_max_frame_pixels)
            return "frame rectangles larger than " + std::to_string(gif_max_frame_pixels >> 20) + " Mi pixels together";
        return {};
    }

    // The global table, or the first frame's own table when the file has none.
    void copy_colours()
    {
        const ColorMapObject* table = gif->SColorMap ? gif->SColorMap : gif->Image.ColorMap;
        out.colours.fill(0);
        if (!table)
            return;
        const int32_t count = std::min(table->ColorCount, 256);
        for (int32_t k = 0; k < count; ++k) {
            out.colours[3 * k] = table->Colors[k].Red;
            out.colours[3 * k + 1] = table->Colors[k].Green;
            out.colours[3 * k + 2] = table->Colors[k].Blue;
        }
    }

    // Each slice shows the canvas after its frame: later frames are often only the changed
    // rectangle, with a transparent index where the canvas shows through, so they are drawn over
    // what came before.
    bool draw_frame()
    {
        const GifImageDesc& desc = gif->Image;
        const Span span = clip_to_canvas(desc, out.width, out.height);
        if (control.disposal == DISPOSE_PREVIOUS)
            before = canvas;
        line.resize(static_cast<size_t>(desc.Width));
        for (int32_t l = 0; l < desc.Height; ++l) {
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK)
                return false;
            const int32_t y = desc.Top + (desc.Interlace ? interlaced_row(l, desc.Height) : l);
            if (y < span.y0 || y >= span.y1)
                continue;
            for (int32_t x = span.x0; x < span.x1; ++x) {
                const uint8_t index = line[static_cast<size_t>(x - desc.Left)];
                if (index != control.transparent)
                    canvas[static_cast<size_t>(y) * out.width + x] = index;
            }
        }
        append_slice();
        if (control.disposal == DISPOSE_BACKGROUND) {
            for (int32_t y = span.y0; y < span.y1; ++y)
                std::fill_n(canvas.begin() + static_cast<ptrdiff_t>(y) * out.width + span.x0, span.x1 - span.x0, 0);
        } else if (control.disposal == DISPOSE_PREVIOUS) {
            canvas = before;
        }
        return true;
    }

    // Grows the slices by doubling, but never past the decoded limit.
    void append_slice()
    {
        const size_t needed = out.indices.size() + slice_bytes;
        if (needed > out.indices.capacity())
            out.indices.reserve(std::min(std::max(needed, 2 * out.indices.capacity()), gif_max_decoded_bytes));
        out.indices.insert(out.indices.end(), canvas.begin(), canvas.end());
        out.frame_count += 1;
    }
};

} // namespace

void* gif_library()
{
    static int marker;
    return &marker;
}

bool read_gif(const char* path, GifFrames& out, std::string& error, int32_t max_side)
{
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path, &code);
    if (!gif) {
        error = error_text(code);
        return false;
    }
    // The canvas is known once the file is open; refuse a huge one before reading any frame.
    GifFrames frames;
    error = canvas_error(gif, max_side);
    // Frames within the limits may still not fit in the memory there is.
    try {
        if (error.empty())
            error = FrameReader(gif, frames).read();
    } catch (const std::bad_alloc&) {
        error = "not enough memory for its frames";
    }
    DGifCloseFile(gif, &code);
    if (!error.empty())
        return false;
    out = std::move(frames);
    return true;
}

} // namespace platform
