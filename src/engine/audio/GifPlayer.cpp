#include "engine/audio/GifPlayer.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/GifFile.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A player whose file could not be read shows one frame of colour 0 (black) on a 1 x 1 canvas.
platform::GifFrames blank_frames()
{
    platform::GifFrames frames;
    frames.width = 1;
    frames.height = 1;
    frames.frame_count = 1;
    frames.indices.assign(1, 0);
    return frames;
}

// Colours are divided by 256, not 255: the brightest byte stays just below 1.
std::vector<float> palette_floats(const platform::GifFrames& frames)
{
    std::vector<float> palette(GifPlayer::palette_bytes / sizeof(float), 0.0f);
    palette[0] = static_cast<float>(frames.width);
    palette[1] = static_cast<float>(frames.height);
    for (int32_t k = 0; k < 256; ++k) {
        for (int32_t c = 0; c < 3; ++c)
            palette[4 + 4 * k + c] = frames.colours[3 * k + c] / 256.0f;
        palette[4 + 4 * k + 3] = 1.0f;
    }
    return palette;
}

// A buffer of `size` bytes that starts as the `data_size` bytes of `data` followed by zeros. The
// data is not copied: the frames of a large GIF take hundreds of MiB.
GpuBuffer* make_read_buffer(const void* data, uint32_t data_size, uint32_t size, const char* name)
{
    GpuBufferDesc desc;
    desc.size = size;
    desc.gpu_read = true;
    desc.name = name;
    auto* buffer = new GpuBuffer(desc);
    if (buffer->has_storage)
        buffer->upload(data, static_cast<int32_t>(data_size), 0);
    return buffer;
}

int32_t max_texture_size()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

} // namespace

GifPlayer::GifPlayer(const char* path)
{
    if (!g_engine->gif_module)
        g_engine->gif_module = platform::gif_library();

    platform::GifFrames frames;
    std::string error;
    // The canvas becomes a texture, so it is held to the driver's texture size too.
    loaded = platform::read_gif(path, frames, error, max_texture_size());
    if (!loaded) {
        LOG_ERROR("GIF file {} cannot be read: {}", path, error);
        frames = blank_frames();
    }
    frame_count = frames.frame_count;
    width = frames.width;
    height = frames.height;

    const std::vector<float> palette = palette_floats(frames);
    palette_buffer = make_read_buffer(palette.data(), palette_bytes, palette_bytes, path);
    // The shader reads the indices as 32-bit words: the last word is padded with zeros.
    const auto index_bytes = static_cast<uint32_t>(frames.indices.size());
    index_buffer = make_read_buffer(frames.indices.data(), index_bytes, (index_bytes + 3) / 4 * 4, "");

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = GL_RGBA32F;
    desc.image_access = GL_READ_WRITE;
    FramebufferDesc target;
    target.attachments = single_attachment(desc);
    target.name = "main";
    framebuffer = new Framebuffer(target);
    texture = framebuffer->current_texture(0);

    // Drawing into a target the driver could not make only raises GL errors every frame.
    drawable = palette_buffer->has_storage && index_buffer->has_storage && texture->id != 0 &&
               glCheckNamedFramebufferStatus(framebuffer->front_fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!drawable)
        LOG_ERROR("GIF file {}: the GPU did not make its {} x {} canvas or its buffers; it is not drawn", path, width,
                  height);
}

GifPlayer::~GifPlayer()
{
    release_gpu_buffer(palette_buffer);
    release_gpu_buffer(index_buffer);
    delete framebuffer;
}

void GifPlayer::advance(double dt)
{
    float t = static_cast<float>(time + static_cast<double>(speed) * dt);
    const float period = static_cast<float>(frame_count) / static_cast<float>(fps);
    t = t - period * std::floor(t / period);
    time = t;
    frame = static_cast<int32_t>(static_cast<float>(fps) * t) % frame_count;
}

void GifPlayer::draw()
{
    advance(g_engine->dt);
    if (!drawable)
        return;
    framebuffer->bind();
    // Every player shares the engine's program: its buffers replace the last player's before `use`
    // binds what the program was given (that player may be gone).
    ShaderProgram* program = g_engine->gif_program;
    program->set_buffer("gif_buff", palette_buffer);
    program->set_buffer("uindices", index_buffer);
    program->use();
    program->set_int("frame", frame);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}
