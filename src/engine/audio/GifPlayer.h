// An animated GIF played into a texture. The constructor decodes the whole file into a palette
// buffer and a buffer of per-frame colour indices; each `draw` advances the player's own clock and
// renders the current frame into `texture` with the engine's GIF program. Made with new by a
// scene, which keeps it for the whole run; main thread only.
#pragma once

#include <cstdint>

struct Framebuffer;
struct GpuBuffer;
struct Texture;

struct GifPlayer {
    // Bytes of the palette buffer: the canvas size and two zeros, then 256 RGBA float colours.
    static constexpr uint32_t palette_bytes = 16 + 256 * 16;

    int32_t frame_count = 0;
    int32_t frame = 0;
    float speed = 1.0f;
    GpuBuffer* palette_buffer = nullptr;
    GpuBuffer* index_buffer = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    Texture* texture = nullptr;
    Framebuffer* framebuffer = nullptr;
    double time = 0.0;
    int32_t fps = 15;
    // False when the file could not be read: the player then shows one black 1 x 1 frame.
    bool loaded = false;
    // False when the GPU did not make the buffers, texture or framebuffer: `draw` then draws nothing.
    bool drawable = false;

    explicit GifPlayer(const char* path);
    // Frees both buffers and the framebuffer with its texture.
    ~GifPlayer();
    GifPlayer(const GifPlayer&) = delete;
    GifPlayer& operator=(const GifPlayer&) = delete;

    // Advances the clock by `Engine::dt` and draws the frame it falls on.
    void draw();
    // Moves the clock on by `dt` times `speed`, wrapped into one loop, and picks the frame.
    void advance(double dt);
};
