#include "scenes/DemoVideo.h"

#include "engine/Logger.h"
#include "engine/audio/VideoPlayer.h"
#include "platform/VideoDecoder.h"

namespace demo {

VideoPlayer* open_video(const std::string& path)
{
    auto* player = new VideoPlayer(platform::file_location(path).c_str());
    // The player has already printed why; this only notes the placeholder in the log.
    if (!player->loaded && !player->first_picture_late)
        LOG_INFO("video {} cannot be played; the scene shows a placeholder", path);
    return player;
}

} // namespace demo
