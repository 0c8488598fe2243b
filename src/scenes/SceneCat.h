// A raymarched cat on a checked floor, nodding to its 115 bpm track: one full-screen raymarch pass
// into "main", then a post pass into the window. Its state lives at file scope, made once by
// `init`; the object itself holds nothing.
#pragma once

#include "scenes/DemoScene.h"
#include "engine/Vars.h"

struct Framebuffer;
struct ShaderProgram;
struct Sound;
struct Texture;

struct VarsCat : Vars {
    void init() override;
    void loop() override;
};

// Declared here so tests can look at what a frame drew and set.
namespace cat {

inline constexpr float bpm = 115.0f;

extern Texture* blue_noise;
extern Framebuffer* main_target;
extern demo::TestTimeline timeline;
extern ShaderProgram* raymarch_program;
extern ShaderProgram* post_program;
extern ShaderProgram* thing_program; // built as the scene always has; no pass draws with it
extern Sound* music;

} // namespace cat
