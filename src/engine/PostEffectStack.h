// Runs image effects on a texture into the stack's own ping-pong framebuffer and hands back the
// result. The owner adds effects once and installs `run`, whose body is `run_effects`; the stack
// swaps its framebuffer itself (the engine never flips it). Made with new; scenes keep theirs for
// the whole run. The stack does not own its effects.
#pragma once

#include "engine/PostEffect.h"
#include "engine/SmallVector.h"

#include <cstdint>
#include <functional>

struct PostEffectStack {
    int32_t width = 0; // the input size last seen; the render size at construction
    int32_t height = 0;
    SmallVector<PostEffect*, 20> effects;
    Framebuffer* framebuffer = nullptr;
    std::function<Texture*(Texture*)> run;

    PostEffectStack();
    // Deletes the framebuffer with its textures; the effects stay.
    ~PostEffectStack();
    PostEffectStack(const PostEffectStack&) = delete;
    PostEffectStack& operator=(const PostEffectStack&) = delete;

    void add(PostEffect* effect);
    // Resizes every effect when the input's size differs from the last one seen, applies the first
    // effect into the framebuffer, swaps it and returns the texture just written. With no effects
    // the input comes back unchanged.
    Texture* run_effects(Texture* input);
};
