/*
 * Tests the engine's framebuffer wrapper against a live headless GL context, checking results
 * through GL queries rather than only the wrapper's own fields. Small helpers build textures
 * through the engine's texture store, gather them into attachment lists, and read back the first
 * texel, the viewport and the draw binding. Ping-pong framebuffers are checked for their back
 * side, labels and ownership, for flipping at frame end during run_loop and end_frame, and for
 * clears and blits that must reach the right side. Depth-only, layered cube, integer-format,
 * window and recreated framebuffers each get their own test.
 */
#include "engine/WAlloc.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "engine/Vars.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using FramebufferTest = EngineTest;

// Builds a single-layer 2D or cube texture of the given size and format and returns the element of
// the engine's create result; depth is fixed at 1 for both kinds.
Texture* make_texture(int32_t width, int32_t height, uint32_t internal_format, bool cube = false)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = internal_format;
    desc.cube = cube;
    return g_engine->textures->create(desc).element;
}

// Copies the texture pointers, in order, into a newly allocated array, so that count and items
// describe exactly the given list; an empty list gives count 0.
AttachmentList attachments(std::initializer_list<Texture*> textures)
{
    AttachmentList list;
    list.count = static_cast<int32_t>(textures.size());
    list.items = new Texture*[textures.size()];
    std::copy(textures.begin(), textures.end(), list.items);
    return list;
}

// Reads the whole level 0 image as RGBA floats and returns only the first texel. The byte size
// passed to GL is the full buffer: 512 bytes for an 8x4 texture (32 texels × 4 floats × 4 bytes).
std::array<float, 4> texel0(const Texture& texture)
{
    std::vector<float> texels(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return {texels[0], texels[1], texels[2], texels[3]};
}

// Returns x, y, width and height of the current GL viewport, as left by a framebuffer's bind.
std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// Reads the draw framebuffer binding; 0 is the window's default framebuffer.
GLint bound_framebuffer()
{
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    return fbo;
}

// Every ping-pong helper uses the same 8x4 RGBA32F colour attachment, so tests can compare sizes
// and texels against those numbers. auto_swap decides whether frame end flips the sides.
Framebuffer* make_ping_pong(const std::string& name, bool auto_swap)
{
    FramebufferDesc desc;
    desc.attachments = attachments({make_texture(8, 4, GL_RGBA32F)});
    desc.ping_pong = true;
    desc.auto_swap = auto_swap;
    desc.name = name;
    return new Framebuffer(desc);
}

} // namespace

// A ping-pong framebuffer is expected to build back textures matching the front ones in format and
// size but with a different slot. Textures are named "name tex N" and "name backtex N", and the
// back FBO is labelled "name_backbuff".
TEST_F(FramebufferTest, PingPongFramebufferNamesItsSidesAndOwnsItsTextures)
{
    Framebuffer* main = make_ping_pong("main", true);
    Texture* front = main->front_attachments.items[0];
    ASSERT_EQ(main->back_attachments.count, 1);
    Texture* back = main->back_attachments.items[0];

    EXPECT_EQ(front->name, "main tex 0");
    EXPECT_EQ(back->name, "main backtex 0");
    EXPECT_EQ(object_label(GL_TEXTURE, front->id), "main tex 0");
    EXPECT_EQ(object_label(GL_TEXTURE, back->id), "main backtex 0");
    EXPECT_EQ(object_label(GL_FRAMEBUFFER, main->front_fbo), "main");
    EXPECT_EQ(object_label(GL_FRAMEBUFFER, main->back_fbo), "main_backbuff");
    EXPECT_NE(back->slot, front->slot);
    EXPECT_EQ(back->internal_format, GLenum{GL_RGBA32F});
    EXPECT_EQ(back->width, 8);
    EXPECT_EQ(back->height, 4);
    EXPECT_EQ(front->owner, main);
    EXPECT_EQ(back->owner, main);
    // Counting, rather than finding, makes a framebuffer that registered itself twice fail as
    // well.
    EXPECT_EQ(std::count(engine->framebuffers.begin(), engine->framebuffers.end(), main), 1);
    EXPECT_EQ(glCheckNamedFramebufferStatus(main->back_fbo, GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
}

// Without a name, "FB Unnamed" serves both as the FBO label and as the prefix of each attachment's
// name, with the index counting attachments in order.
TEST_F(FramebufferTest, UnnamedFramebufferIsLabelledFbUnnamed)
{
    FramebufferDesc desc;
    desc.attachments = attachments({make_texture(4, 4, GL_RGBA8), make_texture(4, 4, GL_RGBA8)});
    Framebuffer* framebuffer = new Framebuffer(desc);
    EXPECT_EQ(framebuffer->name, "FB Unnamed");
    EXPECT_EQ(object_label(GL_FRAMEBUFFER, framebuffer->front_fbo), "FB Unnamed");
    EXPECT_EQ(framebuffer->front_attachments.items[0]->name, "FB Unnamed tex 0");
    EXPECT_EQ(framebuffer->front_attachments.items[1]->name, "FB Unnamed tex 1");
    // A framebuffer that is not ping-pong has no back FBO and an empty back list.
    EXPECT_EQ(framebuffer->back_fbo, 0u);
    EXPECT_EQ(framebuffer->back_attachments.count, 0);
}

namespace {

// Draws a colour into the current side in its first frame and looks at the previous side in the
// second, as feedback passes do.
struct FeedbackScene : Vars {
    // Set by the test before run_loop and only read back after it returns.
    Texture* dbg_tex = nullptr;
    Framebuffer* swapping = nullptr;
    Framebuffer* manual = nullptr;
    int loops = 0;
    Texture* drawn = nullptr;
    Texture* previous = nullptr;
    // Starts at -1, so a loop that never reaches its second frame fails the comparison with 1.
    int32_t current_in_second_frame = -1;
    int32_t manual_current = -1;
    std::array<float, 4> previous_texel{};

    void init() override {}
    void loop() override
    {
        // Counts frames: frame 1 draws into the swapping framebuffer, and frame 2 reads back and
        // raises the quit flag.
        ++loops;
        if (loops == 1) {
            swapping->bind();
            swapping->clear(0.25f, 0.5f, 0.75f, 1.0f);
            // Recorded after the clear so that frame 2 can check the previous side is this very
            // texture.
            drawn = swapping->current_texture(0);
            return;
        }
        current_in_second_frame = swapping->current;
        manual_current = manual->current;
        previous = swapping->previous_texture(0);
        previous_texel = texel0(*previous);
        // The test still expects this second frame to end normally, flipping the swapping side
        // back to 0.
        g_engine->gui->quit = 1;
    }
};

} // namespace

// Trace: current starts at 0, and frame 1 draws into side 0. Frame end flips to 1, so side 0
// becomes previous. Frame 2 sees current 1 and reads (0.25, 0.5, 0.75, 1) from previous, and the
// second frame end flips back to 0. The manual framebuffer, built with auto_swap false, stays at 0
// through both frames.
TEST_F(FramebufferTest, AutoSwapFlipsAfterEachFrameAndPreviousHoldsWhatWasDrawn)
{
    FeedbackScene scene;
    scene.swapping = make_ping_pong("feedback", true);
    scene.manual = make_ping_pong("manual", false);
    // The debug texture is created before run_loop and is expected to be an R32UI texture named
    // "dbg tex".
    scene.dbg_tex = engine->create_debug_texture();
    engine->run_loop(scene);
    EXPECT_EQ(scene.current_in_second_frame, 1);
    EXPECT_EQ(scene.manual_current, 0) << "without auto-swap only the owner flips";
    EXPECT_EQ(scene.previous, scene.drawn);
    EXPECT_EQ(scene.previous_texel, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(scene.swapping->current, 0) << "flipped again at the end of the second frame";
    ASSERT_NE(scene.dbg_tex, nullptr);
    EXPECT_EQ(scene.dbg_tex->name, "dbg tex");
    EXPECT_EQ(scene.dbg_tex->internal_format, GLenum{GL_R32UI});
}

// A paused frame end leaves current at 0; the next unpaused one flips it to 1.
TEST_F(FramebufferTest, PausedFramesDoNotFlip)
{
    Framebuffer* framebuffer = make_ping_pong("paused", true);
    engine->gui->paused = 1;
    engine->end_frame();
    EXPECT_EQ(framebuffer->current, 0);
    engine->gui->paused = 0;
    engine->end_frame();
    EXPECT_EQ(framebuffer->current, 1);
}

// With no colour attachments, the viewport comes from the depth texture (16x8), and that texture's
// owner becomes the framebuffer.
TEST_F(FramebufferTest, DepthOnlyFramebufferTakesItsViewportFromTheDepthTexture)
{
    Texture* depth = make_texture(16, 8, GL_DEPTH_COMPONENT32F);
    FramebufferDesc desc;
    desc.depth = depth;
    desc.name = "shadow";
    Framebuffer* framebuffer = new Framebuffer(desc);
    framebuffer->bind();
    EXPECT_EQ(bound_framebuffer(), static_cast<GLint>(framebuffer->front_fbo));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 16, 8}));
    EXPECT_EQ(depth->owner, framebuffer);

    // The colour arguments are all 0.5, yet every depth must read 1.0, so the depth part of this
    // clear does not follow the colour given.
    framebuffer->clear(0.5f, 0.5f, 0.5f, 0.5f);
    std::vector<float> depths(16 * 8);
    glGetTextureImage(depth->id, 0, GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<GLsizei>(depths.size() * sizeof(float)),
                      depths.data());
    EXPECT_TRUE(std::all_of(depths.begin(), depths.end(), [](float d) { return d == 1.0f; }));
}

// The source depth is cleared straight through GL to 0.25, so only blit_to can carry it into the
// target. With equal 16x8 sizes every target texel must read exactly 0.25; GL accepts only
// GL_NEAREST for depth blits.
TEST_F(FramebufferTest, DepthOnlyFramebufferBlitsItsDepth)
{
    FramebufferDesc source_desc;
    source_desc.depth = make_texture(16, 8, GL_DEPTH_COMPONENT32F);
    Framebuffer* source = new Framebuffer(source_desc);
    FramebufferDesc target_desc;
    target_desc.depth = make_texture(16, 8, GL_DEPTH_COMPONENT32F);
    Framebuffer* target = new Framebuffer(target_desc);
    glClearNamedFramebufferfv(source->front_fbo, GL_DEPTH, 0, std::array<float, 1>{0.25f}.data());
    source->blit_to(*target, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    std::vector<float> depths(16 * 8);
    glGetTextureImage(target_desc.depth->id, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      static_cast<GLsizei>(depths.size() * sizeof(float)), depths.data());
    EXPECT_TRUE(std::all_of(depths.begin(), depths.end(), [](float d) { return d == 0.25f; }));
}

// A layered cube depth framebuffer gets one FBO per face, six in all. bind_face binds that face's
// FBO and sets the viewport to the 4x4 face size.
TEST_F(FramebufferTest, LayeredFramebufferClearsOneCubeFace)
{
    Texture* cube = make_texture(4, 4, GL_DEPTH_COMPONENT32F, true);
    FramebufferDesc desc;
    desc.depth = cube;
    desc.layered = true;
    desc.name = "point shadow";
    Framebuffer* framebuffer = new Framebuffer(desc);
    ASSERT_EQ(framebuffer->face_fbos.size(), 6u);

    framebuffer->bind_face(3);
    EXPECT_EQ(bound_framebuffer(), static_cast<GLint>(framebuffer->face_fbos[3]));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 4, 4}));

    // Only face 3 is cleared; the zero colour arguments still give depth 1.0 there, while the
    // other faces are expected to read 0.0.
    framebuffer->clear_face(3, 0, 0, 0, 0);
    for (int32_t face = 0; face < 6; ++face) {
        // Prefilled with -1, so a read that writes nothing cannot match either expected value.
        std::vector<float> depths(16, -1.0f);
        // For a cube map texture the z offset selects the face, so each pass reads one 4x4 face.
        glGetTextureSubImage(cube->id, 0, 0, 0, face, 4, 4, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                             static_cast<GLsizei>(depths.size() * sizeof(float)), depths.data());
        const float expected = face == 3 ? 1.0f : 0.0f;
        EXPECT_TRUE(std::all_of(depths.begin(), depths.end(), [&](float d) { return d == expected; }))
            << "face " << face << " holds " << depths[0];
    }
}

// One clear call covers three formats. The red value 7 must land as integer 7 in the R32UI and
// R32I targets and as float 7 in the RGBA16F target, so the clear has to take the integer or float
// form for each attachment.
TEST_F(FramebufferTest, IntegerAttachmentsClearToIntegerValues)
{
    Texture* unsigned_target = make_texture(4, 4, GL_R32UI);
    Texture* signed_target = make_texture(4, 4, GL_R32I);
    Texture* float_target = make_texture(4, 4, GL_RGBA16F);
    FramebufferDesc desc;
    desc.attachments = attachments({unsigned_target, signed_target, float_target});
    Framebuffer* framebuffer = new Framebuffer(desc);
    framebuffer->clear(7.0f, 0.0f, 0.0f, 1.0f);

    GLuint u = 0;
    glGetTextureSubImage(unsigned_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_INT, sizeof(u), &u);
    EXPECT_EQ(u, 7u);
    GLint s = 0;
    glGetTextureSubImage(signed_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_INT, sizeof(s), &s);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(texel0(*float_target), (std::array<float, 4>{7.0f, 0.0f, 0.0f, 1.0f}));

    // -3 is expected as -3 in the signed target and, per the read below, as 0 in the unsigned one.
    framebuffer->clear(-3.0f, 0.0f, 0.0f, 0.0f);
    glGetTextureSubImage(signed_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_INT, sizeof(s), &s);
    EXPECT_EQ(s, -3);
    // Values outside an integer attachment's range saturate instead of wrapping.
    glGetTextureSubImage(unsigned_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_INT, sizeof(u), &u);
    EXPECT_EQ(u, 0u);
    // 1e10 exceeds both integer ranges, so both targets are expected at their maximum.
    framebuffer->clear(1e10f, 0.0f, 0.0f, 0.0f);
    glGetTextureSubImage(unsigned_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_INT, sizeof(u), &u);
    EXPECT_EQ(u, std::numeric_limits<GLuint>::max());
    glGetTextureSubImage(signed_target->id, 0, 0, 0, 0, 1, 1, 1, GL_RED_INTEGER, GL_INT, sizeof(s), &s);
    EXPECT_EQ(s, std::numeric_limits<GLint>::max());
}

// Without auto-swap, the sides change only through swap(). clear fills the current side red and
// clear_previous fills the other side green. After swap the green side is current, and the blit
// must deliver green, so blit_to reads from the current side.
TEST_F(FramebufferTest, ClearPreviousAndBlitWorkOnTheRightSides)
{
    Framebuffer* source = make_ping_pong("source", false);
    source->clear(1.0f, 0.0f, 0.0f, 1.0f);
    source->clear_previous(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(texel0(*source->current_texture(0)), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(texel0(*source->previous_texture(0)), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));

    FramebufferDesc desc;
    desc.attachments = attachments({make_texture(8, 4, GL_RGBA32F)});
    Framebuffer* target = new Framebuffer(desc);
    source->swap();
    source->blit_to(*target, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(texel0(*target->front_attachments.items[0]), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
}

// The screen framebuffer wraps GL's default framebuffer 0. Its placeholder attachment has no GL
// texture (id 0) and no slot (-1) but carries the expected 320x180 size, and the framebuffer is
// kept out of the engine's framebuffer list.
TEST_F(FramebufferTest, WindowFramebufferWrapsFramebufferZeroAtRenderOrScreenSize)
{
    Framebuffer* window = engine->screen_framebuffer;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->front_fbo, 0u);
    ASSERT_EQ(window->front_attachments.count, 1);
    const Texture* placeholder = window->front_attachments.items[0];
    EXPECT_EQ(placeholder->id, 0u);
    EXPECT_EQ(placeholder->slot, -1);
    EXPECT_EQ(placeholder->width, 320);
    EXPECT_EQ(placeholder->height, 180);
    EXPECT_EQ(std::count(engine->framebuffers.begin(), engine->framebuffers.end(), window), 0);

    window->bind();
    EXPECT_EQ(bound_framebuffer(), 0);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 320, 180}));
    window->clear(0.0f, 0.0f, 0.0f, 1.0f);

    // fullscreen is reset right after bind so it does not carry into later code. The viewport set
    // during bind stays in GL state, so the check afterwards still sees the screen size.
    engine->fullscreen = 1;
    window->bind();
    engine->fullscreen = 0;
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, static_cast<GLint>(engine->screen_width),
                                                static_cast<GLint>(engine->screen_height)}));
}

// recreate at the same 8x4 size is expected to keep the same Texture objects and their slots, zero
// both sides, keep the back label, and not register the framebuffer a second time.
TEST_F(FramebufferTest, RecreateKeepsSlotsAndZeroesTheTextures)
{
    Framebuffer* framebuffer = make_ping_pong("stipple", true);
    Texture* front = framebuffer->front_attachments.items[0];
    Texture* back = framebuffer->back_attachments.items[0];
    const int32_t front_slot = front->slot;
    const int32_t back_slot = back->slot;
    // Both sides are filled with ones first, so zero texels afterwards can only come from
    // recreate.
    framebuffer->clear(1.0f, 1.0f, 1.0f, 1.0f);
    framebuffer->clear_previous(1.0f, 1.0f, 1.0f, 1.0f);

    framebuffer->recreate(8, 4);
    EXPECT_EQ(front->slot, front_slot);
    EXPECT_EQ(back->slot, back_slot);
    EXPECT_EQ(framebuffer->front_attachments.items[0], front);
    EXPECT_EQ(texel0(*front), (std::array<float, 4>{}));
    EXPECT_EQ(texel0(*back), (std::array<float, 4>{}));
    EXPECT_EQ(object_label(GL_FRAMEBUFFER, framebuffer->back_fbo), "stipple_backbuff");
    EXPECT_EQ(std::count(engine->framebuffers.begin(), engine->framebuffers.end(), framebuffer), 1);
    EXPECT_EQ(glCheckNamedFramebufferStatus(framebuffer->front_fbo, GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
}
