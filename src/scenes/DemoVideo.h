// The video a demo scene plays: opened from a path under the working directory, with the player's
// placeholder picture when it cannot be played, and the "play/pause vid" toggle.
#pragma once

#include <string>

struct VideoPlayer;

namespace demo {

// A player for the file at `path` (relative to the working directory). For a file that cannot be
// played the player prints why; it then shows its 1 x 1 placeholder and the scene runs on.
VideoPlayer* open_video(const std::string& path);

// The change callback of "play/pause vid": a paused video resumes, a playing one pauses. A template
// so that tests can press it on a player without a decoder.
template <typename Player>
void toggle_video(Player& player)
{
    player.set_paused(!player.paused);
}

} // namespace demo
