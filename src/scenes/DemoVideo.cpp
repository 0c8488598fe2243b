#include "scenes/DemoVideo.h"

#include "engine/Logger.h"
#include "engine/audio/VideoPlayer.h"
#include "platform/VideoDecoder.h"

namespace demo {

VideoPlayer* open_video(const std::string& path)
{
    auto* player = new VideoPlayer(platform::file_location(path).c_str());
    if (!player->loaded && !player->first_picture_late)
        LOG_ERROR("video {} cannot be played; the scene shows a placeholder", path);
    return player;
}

} // namespace demo
