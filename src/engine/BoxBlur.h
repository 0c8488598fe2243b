// Bloom: the bright parts of an image are box-filtered down a chain of half-size levels, added
// back up level by level and composited over the source. The levels are made once, at halvings of
// the render size, and rebuilt (same sizes, zeroed) by `resize`. Made with new; scenes keep theirs
// for the whole run.
#pragma once

#include "engine/PostEffect.h"
#include "engine/SmallVector.h"

#include <cstdint>

struct ShaderProgram;

struct BoxBlur : PostEffect {
    SmallVector<Framebuffer*, 20> levels;
    ShaderProgram* program = nullptr;
    float threshold = 0.07f; // "uThreshold"
    float ramp = 0.35f;      // "uRamp"
    float amount = 0.0f;     // "uAmount"
    int32_t iterations = 9;  // levels made at construction; "uIterationCnt"

    BoxBlur();
    // Deletes the levels with their textures, and the program with its fragment stage.
    ~BoxBlur();
    BoxBlur(const BoxBlur&) = delete;
    BoxBlur& operator=(const BoxBlur&) = delete;

    // Draws source + bloom into the target's current side. Passes run over at most the levels
    // that exist and at least one.
    void apply(Texture* source, Framebuffer* target) override;
    // Rebuilds the first `iterations` levels at their own sizes; the new input size is not used,
    // since each pass samples by position and each level's viewport follows its own texture.
    void resize(int32_t width, int32_t height) override;
    void recreate_all_levels();

    // The number of passes `apply` runs down (and one more than up).
    int32_t pass_count() const;
};
