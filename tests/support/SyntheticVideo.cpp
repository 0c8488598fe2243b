/*
 * Sets up a video player whose picture the test fills: the player comes from opening a missing
 * file, its texture is swapped for a new sRGB texture of width x height, and show samples the
 * still-life PNG into it at a wrapping offset. Once replace hands the player to a scene, the
 * destructor no longer deletes it.
 */
#include "support/SyntheticVideo.h"

#include "engine/Engine.h"
#include "engine/WAlloc.h"
#include "engine/audio/VideoPlayer.h"
#include "gl/Texture.h"
#include "scenes/DemoVideo.h"

#include <vector>

SyntheticVideo::SyntheticVideo()
{
    player = demo::open_video("tests/data/media/no-such-video.mp4");
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = GL_SRGB8;
    desc.image_access = GL_READ_WRITE;
    picture = g_engine->textures->create(desc).element;
    player->texture = picture;
    source = read_png("src/assets/images/still_life.png");
}

SyntheticVideo::~SyntheticVideo()
{
    if (!handed_over)
        delete player;
}

void SyntheticVideo::replace(VideoPlayer*& scene_video)
{
    delete scene_video;
    scene_video = player;
    handed_over = true;
}

void SyntheticVideo::show(int32_t t, int32_t dx, int32_t dy) const
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height) * 3);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) {
            // Picture rows run top first, so moving up lowers the row.
            const int32_t sx = ((col - dx * t + 96) % source.width + source.width) % source.width;
            const int32_t sy = ((row + dy * t + 160) % source.height + source.height) % source.height;
            const uint8_t* from = &source.rgba[static_cast<size_t>(sy * source.width + sx) * 4];
            uint8_t* to = &rgb[static_cast<size_t>(row * width + col) * 3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    picture->upload(rgb.data());
}
