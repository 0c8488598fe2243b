// A progressive path tracer: every frame the trace program adds one more sample per pixel to the
// mean it reads from last frame's side of "main", and the post program tone-maps the front side
// into the window. The mean starts over when the camera moves, shaders are recompiled or "reset" is
// ticked. The state lives at file scope in the scene's source; declared here so tests can look at it.
#pragma once

#include "engine/sequencer/TimelineSequence.h"
#include "scenes/DemoScene.h"
#include "engine/Vars.h"

#include <cstdint>

struct Framebuffer;
struct ShaderProgram;
struct Texture;

struct VarsPathtrace : Vars {
    void init() override;
    void loop() override;
};

namespace pathtrace {

extern Texture* blue_noise;
extern Framebuffer* main_target;
extern ShaderProgram* post_program;
extern ShaderProgram* trace_program;
extern demo::TestTimeline test_timeline;
extern bool reset;       // the "reset" parameter; true from a restart to the end of that frame
extern int32_t pt_frame; // samples in the mean: frames since the last restart

// The change callback of "reset": the mean starts over with this frame.
void restart();

} // namespace pathtrace
