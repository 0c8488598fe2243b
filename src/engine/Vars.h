// The scene interface: the run loop builds one scene, calls `init` once and `loop` once per
// unpaused frame. Scenes are never destroyed, so there is no virtual destructor.
#pragma once

struct Vars {
    virtual void init() = 0;
    virtual void loop() = 0;
};
