// Splat effects: a compute stage splats a 3D point set into three unsigned images with atomics, and
// a full-screen pass turns them into the window's picture. Four variants (a torus knot, the Lorenz
// attractor, a z-buffered rippled sphere, a galaxy pushed by a flow field); the built one is the
// last. The stages reach their images through image units 4 to 7, which the scene binds itself.
#pragma once

#include "engine/Vars.h"

#include <array>
#include <cstdint>

struct Framebuffer;
struct ShaderProgram;
struct Texture;

struct VarsExegfx : Vars {
    void init() override;
    void loop() override;
};

// The scene's state, kept at file scope by its source; declared here so tests can look at what a
// frame drew and choose the variant.
namespace exegfx {

enum class Variant : int32_t { knot, lorenz, sphere, galaxy };
inline constexpr int32_t variant_count = 4;

// Work groups of each variant's splat stage.
inline constexpr std::array<std::array<int32_t, 2>, variant_count> splat_groups = {{{35, 10}, {15, 10}, {15, 10}, {15, 10}}};

extern Variant variant; // the galaxy unless a test chooses another
extern Texture* blue_noise;
extern Texture* splat_tex;
extern Texture* splat_tex_b;
extern Texture* splat_tex_c;
extern Texture* pre_tex;
extern Framebuffer* main_target;
extern std::array<ShaderProgram*, variant_count> post_programs;
extern std::array<ShaderProgram*, variant_count> splat_programs;
extern ShaderProgram* pre_program;
extern bool reset;

} // namespace exegfx
