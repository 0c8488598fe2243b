// Animated GIF files decoded whole with giflib, line by line, into one colour table and one
// canvas-sized slice of colour indices per frame. The caller owns the result; nothing is kept here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct GifFrames {
    int32_t width = 0; // canvas size
    int32_t height = 0;
    int32_t frame_count = 0;
    // 256 colours as red, green, blue bytes; entries the file's table does not have are 0.
    std::array<uint8_t, 768> colours{};
    // frame_count slices of width x height indices, rows top to bottom.
    std::vector<uint8_t> indices;
};

// Non-null once the GIF decoder is usable; it is linked in, so always.
void* gif_library();

// Limits checked before anything canvas-sized is allocated or a frame is decoded: a canvas side,
// the canvas's pixels (the player draws it into a float RGBA texture, 16 bytes a pixel: 256 MiB at
// most), all composed frames together (which also keeps their size within 32 bits), the frame
// count, and the pixels of all frame rectangles together (a frame may claim far more than the
// canvas, and decoding it costs time even though only its part on the canvas is kept).
inline constexpr int32_t gif_max_side = 16384;
inline constexpr uint64_t gif_max_canvas_pixels = uint64_t{16} << 20;
inline constexpr size_t gif_max_decoded_bytes = size_t{256} << 20;
inline constexpr int32_t gif_max_frames = 65536;
inline constexpr uint64_t gif_max_frame_pixels = uint64_t{256} << 20;

// False, with `out` untouched and `error` saying why, when the file cannot be opened or read, holds
// no frame, is larger than the limits above, has a canvas side past `max_side` (the caller's
// texture size; gif_max_side at most), or cannot be decoded in the memory there is.
bool read_gif(const char* path, GifFrames& out, std::string& error, int32_t max_side = gif_max_side);

} // namespace platform
