// A video whose pictures the test chooses: a player opened on a missing file (its decoder never
// writes) whose texture is replaced by a video-size texture the test fills. Frame t shows the
// still-life picture moved by t times a step, so scenes that follow motion see a known motion.
#pragma once

#include "support/ReferenceImage.h"

#include <cstdint>

struct Texture;
struct VideoPlayer;

struct SyntheticVideo {
    VideoPlayer* player = nullptr;
    Texture* picture = nullptr; // GL_SRGB8, rows top first, as the player's own
    Picture source;             // src/assets/images/still_life.png
    int32_t width = 320;
    int32_t height = 180;
    bool handed_over = false; // put into a scene, which owns it now

    SyntheticVideo();
    // Deletes the player unless a scene owns it.
    ~SyntheticVideo();
    SyntheticVideo(const SyntheticVideo&) = delete;
    SyntheticVideo& operator=(const SyntheticVideo&) = delete;

    // Puts the player in the scene's place for its video, deleting the scene's own player there
    // (the scene keeps no other pointer to it). The scene owns the player from then on: it frees
    // it when it starts again.
    void replace(VideoPlayer*& scene_video);
    // Uploads frame `t`: the content moved `dx` pixels right and `dy` pixels up per frame.
    void show(int32_t t, int32_t dx, int32_t dy) const;
};
