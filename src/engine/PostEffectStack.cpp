/*
 * Holds one RGBA 32-bit float ping-pong framebuffer at the engine's render size and runs the
 * stack's effects into it. `run_effects` resizes the effects when the input size changes and swaps
 * the framebuffer itself, because it was made with automatic swapping off.
 */
#include "engine/PostEffectStack.h"

#include "engine/Engine.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"

PostEffectStack::PostEffectStack()
    : width(static_cast<int32_t>(g_engine->width)),
      height(static_cast<int32_t>(g_engine->height))
{
    TextureDesc texture_desc;
    texture_desc.width = width;
    texture_desc.height = height;
    texture_desc.depth = 1;
    texture_desc.internal_format = GL_RGBA32F;
    FramebufferDesc desc;
    desc.attachments = single_attachment(texture_desc);
    desc.ping_pong = true;
    desc.auto_swap = false;
    framebuffer = new Framebuffer(desc);
}

PostEffectStack::~PostEffectStack()
{
    delete framebuffer;
}

void PostEffectStack::add(PostEffect* effect)
{
    effects.append(effect);
}

Texture* PostEffectStack::run_effects(Texture* input)
{
    if (input->width != width || input->height != height) {
        width = input->width;
        height = input->height;
        // Effects are resized before any apply, so each one draws at the new input size.
        for (uint64_t i = 0; i < effects.count; ++i)
            effects[i]->resize(width, height);
    }
    if (effects.count == 0)
        return input;
    effects[0]->apply(input, framebuffer);
    framebuffer->swap();
    // After the swap, the texture just written becomes the previous one, so this index returns the
    // effect's output.
    return framebuffer->previous_texture(0);
}
