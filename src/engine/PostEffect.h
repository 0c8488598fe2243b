// An image effect that a `PostEffectStack` runs: it is told when the stack's input size changes
// and draws a source texture into a target framebuffer. Effects are made with new by their
// owners, which delete them through their own type.
#pragma once

#include <cstdint>

struct Framebuffer;
struct Texture;

struct PostEffect {
    virtual void resize(int32_t width, int32_t height) = 0;
    virtual void apply(Texture* source, Framebuffer* target) = 0;

protected:
    ~PostEffect() = default;
};
