// Optical flow on a playing video: a flow pass estimates each pixel's motion from the video's
// luminance this frame and last frame, a feedback pass carries its own picture along that motion
// from frame to frame, and a post pass composes both into the window. The three targets flip sides
// every unpaused frame, so last frame's results are the previous sides. "play/pause vid" pauses
// and resumes the video.
#pragma once

#include "engine/Vars.h"

#include <string>

struct Framebuffer;
struct ShaderProgram;
struct Texture;
struct VideoPlayer;

struct VarsOpflow : Vars {
    void init() override;
    void loop() override;
};

// The scene's state, kept at file scope by its source; declared here so tests can look at it and
// give the passes a picture of their own in place of the video's.
namespace opflow {

inline const std::string video_path = "src/assets/videos/orbits.mp4";

extern Texture* blue_noise;
extern VideoPlayer* video;
extern Framebuffer* flow_target;
extern Framebuffer* luminance_target;
extern Framebuffer* feedback_target;
extern ShaderProgram* post_program;
extern ShaderProgram* flow_program;
extern ShaderProgram* feedback_program;

} // namespace opflow
