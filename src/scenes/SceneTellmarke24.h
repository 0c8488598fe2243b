// The built demo scene: one full-screen section per range of beats at 175 bpm, drawn into "main",
// then a post pass into the window, with its drum-and-bass track. `init` builds the targets and
// programs once; every (re)initialised frame redraws the names bitmap and restarts the music.
// Escape quits. The run loop owns the scene object; its state lives for the whole process.
#pragma once

#include "engine/Math.h"
#include "engine/Vars.h"

#include <array>
#include <cstdint>

struct Framebuffer;
struct ShaderProgram;
struct Sound;
struct Texture;

struct VarsTellmarke24 : Vars {
    Texture* dbg_tex = nullptr;

    void init() override;
    void loop() override;
};

// The scene's state, kept at file scope by its source; declared here so tests can look at what a
// frame drew and set.
namespace tellmarke24 {

inline constexpr double bpm = 175.0;

enum Section : int32_t { arrows, rotate_thicc, fontxor, asym, glass, bubble, section_count };

// The section shown at a beat: the first range whose upper bound the beat is below.
Section section_at(double beat);

extern Texture* blue_noise;
extern Framebuffer* main_target;
extern Framebuffer* names_target;
extern std::array<ShaderProgram*, section_count> section_programs;
extern ShaderProgram* name_writer;
extern ShaderProgram* post_program;
extern ShaderProgram* thing_program;
extern Sound* music;
extern vec3 bg_col;
extern vec3 main_col;
extern vec3 highlight_col;
extern vec3 silent_col;

} // namespace tellmarke24
