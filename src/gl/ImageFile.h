#pragma once
// Picture files other than Radiance HDR, decoded by stb_image into 8-bit texels, bottom row first
// (the order GL uploads expect). The size the header gives is checked before any pixels are
// allocated, so a small hostile file cannot ask for gigabytes.

#include <cstdint>
#include <memory>
#include <string>

struct ImageFile {
    int32_t width = 0;
    int32_t height = 0;
    // 3 or 4: one- and two-channel files are expanded to RGBA, so uploads never read past the buffer.
    int32_t channels = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, [](void*) {}};
    std::string error; // empty on success
};

// The largest picture accepted from any file (the Radiance HDR reader's too), in texels.
inline constexpr int64_t image_max_texels = int64_t{1} << 26;

ImageFile read_image_file(const std::string& path);
