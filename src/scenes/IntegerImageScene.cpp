/*
 * Implements the integer-image helpers: three zeroed R32UI screen images, the font, and the fixed
 * opening and closing steps that run around each frame's render pass.
 */
#include "scenes/IntegerImageScene.h"

#include "engine/Engine.h"
#include "game/MsdfFont.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"

#include <GL/glew.h>

namespace integer_image {

Images make_images()
{
    // The images are made in r, g, b order to match the aggregate's fields.
    return {demo::screen_texture(GL_R32UI, GL_READ_WRITE), demo::screen_texture(GL_R32UI, GL_READ_WRITE),
            demo::screen_texture(GL_R32UI, GL_READ_WRITE)};
}

MsdfFont* make_font()
{
    return new MsdfFont(font_file);
}

void begin_frame(int32_t& frame, ShaderProgram& clean_program, const Texture& dbg_tex, std::source_location where)
{
    demo::set_frame_state();
    // where is passed through, so the re-initialise log names the calling scene's file and line.
    demo::reinitialise_block([] { demo::place_camera_at_start(); }, where);
    // The counter is raised after any re-initialisation, so the frame after a restart also counts
    // on from there.
    frame += 1;
    demo::clean_debug_texture(clean_program, dbg_tex);
    demo::mark_frame_start();
}

void clear_images(const Images& images)
{
    images.r->clear();
    images.g->clear();
    images.b->clear();
}

void set_images(ShaderProgram& program, const Images& images)
{
    program.set_texture("img_r", images.r);
    program.set_texture("img_g", images.g);
    program.set_texture("img_b", images.b);
}

void end_frame()
{
    demo::mark_frame_end();
    // Both drawers are reset after the frame-end marker.
    g_engine->drawer3d->reset();
    g_engine->drawer2d->reset();
}

} // namespace integer_image
