/*
 * Builds GL framebuffer objects over pool textures with direct-state-access calls, and tracks
 * which side of a ping-pong pair is current. The constructor copies the desc and runs `init`.
 * `init` creates the front framebuffer, plus six per-face ones when layered or a cloned back set
 * when ping-pong, then attaches depth, marks the textures as its own and registers itself.
 * `front_fbo == not_created` marks `init`'s first run; `recreate` deletes the GL objects and runs
 * `init` again over the same textures. Bind, blit and clear act on whichever side `current`
 * selects, so they follow `swap`.
 */
#include "gl/Framebuffer.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "gl/Texture.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// Colour attachment 0 gives the size, else the depth texture (a depth-only target).
Size attachment_size(const AttachmentList& front, const Texture* depth)
{
    const Texture* sized = front.count > 0 ? front.items[0] : depth;
    return {sized->width, sized->height};
}

std::vector<GLenum> draw_buffer_list(int32_t count)
{
    // Draw buffer i goes to colour attachment i: a count of 3 gives attachments 0, 1 and 2,
    // matching the order in which the list is attached.
    std::vector<GLenum> buffers;
    for (int32_t i = 0; i < count; ++i)
        buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    return buffers;
}

// A clear value as an integer of type T: saturated to T's range, NaN as 0 (a plain cast of a value
// outside the range is undefined).
template <typename T>
T saturated(float value)
{
    // The bounds are held as floats. The GLint maximum 2147483647 rounds to 2147483648.0f, so the
    // >= test below also catches values the cast could not hold; for GLuint, -3.5 gives 0.
    constexpr float low = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float high = static_cast<float>(std::numeric_limits<T>::max());
    // This test comes first because every comparison with NaN is false, so NaN would otherwise
    // reach the cast.
    if (std::isnan(value))
        return T{0};
    if (value <= low)
        return std::numeric_limits<T>::min();
    if (value >= high)
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// Integer attachments take the values as integers: a float clear on them is undefined.
void clear_colour(uint32_t fbo, int32_t draw_buffer, const Texture* texture, float r, float g, float b, float a)
{
    switch (texture_integer_kind(texture->internal_format)) {
    case IntegerKind::signed_int: {
        const GLint value[4] = {saturated<GLint>(r), saturated<GLint>(g), saturated<GLint>(b), saturated<GLint>(a)};
        // The draw buffer index equals the attachment index because `create_fbo` sets the draw
        // buffers in list order.
        glClearNamedFramebufferiv(fbo, GL_COLOR, draw_buffer, value);
        break;
    }
    case IntegerKind::unsigned_int: {
        const GLuint value[4] = {saturated<GLuint>(r), saturated<GLuint>(g), saturated<GLuint>(b),
                                 saturated<GLuint>(a)};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, draw_buffer, value);
        break;
    }
    case IntegerKind::none: {
        const GLfloat value[4] = {r, g, b, a};
        glClearNamedFramebufferfv(fbo, GL_COLOR, draw_buffer, value);
        break;
    }
    }
}

void clear_side(uint32_t fbo, const AttachmentList& list, const Texture* depth, float r, float g, float b, float a)
{
    for (int32_t i = 0; i < list.count; ++i)
        clear_colour(fbo, i, list.items[i], r, g, b, a);
    // Sets depth to 1.0 and stencil to 0 in one call.
    if (depth)
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, 1.0f, 0);
}

} // namespace

// The two flags are read from `new_desc` before it moves into `desc`. `name`, the attachment list
// and the depth texture are declared after `desc`, so they read the moved values.
Framebuffer::Framebuffer(FramebufferDesc new_desc)
    : ping_pong(new_desc.ping_pong),
      auto_swap(new_desc.auto_swap),
      desc(std::move(new_desc)),
      name(desc.name),
      front_attachments(desc.attachments),
      depth_texture(desc.depth)
{
    init();
}

Framebuffer::~Framebuffer()
{
    std::erase(g_engine->framebuffers, this);
    // 0 is the window's default framebuffer and `not_created` means `init` never ran; neither has
    // GL objects to delete.
    if (front_fbo != 0 && front_fbo != not_created)
        release_gl_objects();
    for (const AttachmentList* list : {&front_attachments, &back_attachments})
        for (int32_t i = 0; i < list->count; ++i)
            free_owned(list->items[i]);
    free_owned(depth_texture);
    free_owned(back_depth_texture);
    delete[] front_attachments.items;
    delete[] back_attachments.items;
}

void Framebuffer::free_owned(Texture* texture) const
{
    if (!texture || texture->owner != this)
        return;
    // A negative pool slot marks a texture not taken from the pool, such as the window's
    // placeholder.
    if (texture->pool_slot < 0) {
        delete texture; // the window's placeholder
        return;
    }
    texture->destroy();
    g_engine->textures->free(texture);
}

Framebuffer* Framebuffer::make_default()
{
    // The private constructor skips `init`, so nothing is created or registered; a `front_fbo` of
    // 0 binds the window.
    auto* window = new Framebuffer();
    window->front_fbo = 0;
    window->front_attachments.count = 1;
    window->front_attachments.items = new Texture*[1];
    window->front_attachments.items[0] = new Texture(Texture::Placeholder{
        static_cast<int32_t>(g_engine->width), static_cast<int32_t>(g_engine->height)});
    window->front_attachments.items[0]->owner = window;
    return window;
}

uint32_t Framebuffer::create_fbo(const AttachmentList& list)
{
    uint32_t fbo = 0;
    glCreateFramebuffers(1, &fbo);
    for (int32_t i = 0; i < list.count; ++i)
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), list.items[i]->id, 0);
    const auto buffers = draw_buffer_list(list.count);
    glNamedFramebufferDrawBuffers(fbo, list.count, buffers.data());
    return fbo;
}

void Framebuffer::init()
{
    const bool first = front_fbo == not_created;
    if (first) {
        if (name.empty())
            name = "FB Unnamed";
        // Texture names follow the framebuffer's name: "X" gives "X tex 0", "X tex 1" and so on.
        for (int32_t i = 0; i < front_attachments.count; ++i)
            front_attachments.items[i]->set_name(name + " tex " + std::to_string(i));
    }
    LOG_INFO("Init framebuffer: {}", name);

    // Each face framebuffer gets every colour attachment whole plus one layer of the depth
    // texture. `front_fbo` is made over the colours and gets the whole depth texture below.
    // Layered framebuffers get no back side.
    if (desc.layered) {
        const auto buffers = draw_buffer_list(front_attachments.count);
        for (int32_t face = 0; face < 6; ++face) {
            uint32_t fbo = 0;
            glCreateFramebuffers(1, &fbo);
            for (int32_t j = 0; j < front_attachments.count; ++j)
                glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(j),
                                          front_attachments.items[j]->id, 0);
            if (front_attachments.count > 0)
                glNamedFramebufferDrawBuffers(fbo, front_attachments.count, buffers.data());
            if (depth_texture)
                glNamedFramebufferTextureLayer(fbo, GL_DEPTH_ATTACHMENT, depth_texture->id, 0, face);
            face_fbos.push_back(fbo);
        }
        front_fbo = create_fbo(front_attachments);
    } else {
        front_fbo = create_fbo(front_attachments);
        if (ping_pong) {
            // Back textures are cloned only on the first run; `recreate` reuses them.
            if (first) {
                back_attachments.count = front_attachments.count;
                back_attachments.items = new Texture*[static_cast<size_t>(front_attachments.count)];
                for (int32_t m = 0; m < front_attachments.count; ++m) {
                    Texture* back = front_attachments.items[m]->clone();
                    back->set_name(name + " backtex " + std::to_string(m));
                    back_attachments.items[m] = back;
                }
            }
            back_fbo = create_fbo(back_attachments);
        }
    }

    if (depth_texture) {
        glNamedFramebufferTexture(front_fbo, GL_DEPTH_ATTACHMENT, depth_texture->id, 0);
        if (ping_pong) {
            if (first)
                back_depth_texture = depth_texture->clone();
            glNamedFramebufferTexture(back_fbo, GL_DEPTH_ATTACHMENT, back_depth_texture->id, 0);
        }
    }

    // Ownership is set on every run, so the framebuffer built last over a texture is the one that
    // frees it.
    for (const AttachmentList* list : {&front_attachments, &back_attachments})
        for (int32_t i = 0; i < list->count; ++i)
            list->items[i]->owner = this;
    if (depth_texture)
        depth_texture->owner = this;
    if (back_depth_texture)
        back_depth_texture->owner = this;

    glObjectLabel(GL_FRAMEBUFFER, front_fbo, static_cast<GLsizei>(name.size()), name.data());
    if (back_fbo != 0) {
        const std::string back_name = name + "_backbuff";
        glObjectLabel(GL_FRAMEBUFFER, back_fbo, static_cast<GLsizei>(back_name.size()), back_name.data());
    }

    // Registers only once, so a `recreate` does not add a duplicate entry.
    if (first)
        g_engine->framebuffers.push_back(this);
}

void Framebuffer::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, current_fbo());
    // In fullscreen, the window's viewport is the screen size rather than the placeholder's render
    // size.
    if (this == g_engine->screen_framebuffer && g_engine->fullscreen) {
        glViewport(0, 0, static_cast<GLsizei>(g_engine->screen_width), static_cast<GLsizei>(g_engine->screen_height));
        return;
    }
    const Size size = attachment_size(front_attachments, depth_texture);
    glViewport(0, 0, size.width, size.height);
}

void Framebuffer::bind_face(int32_t face) const
{
    // Per-face framebuffers use the size of the front attachments.
    const Size size = attachment_size(front_attachments, depth_texture);
    glViewport(0, 0, size.width, size.height);
    glBindFramebuffer(GL_FRAMEBUFFER, face_fbos[static_cast<size_t>(face)]);
}

void Framebuffer::blit_to(const Framebuffer& target, GLbitfield mask, GLenum filter) const
{
    const Size size = attachment_size(front_attachments, depth_texture);
    // The rectangle is the same on both sides, so nothing is scaled. The target is always written
    // on its front side, whichever side is current for it.
    glBlitNamedFramebuffer(current_fbo(), target.front_fbo, 0, 0, size.width, size.height, 0, 0, size.width,
                           size.height, mask, filter);
}

void Framebuffer::clear(float r, float g, float b, float a) const
{
    clear_side(current_fbo(), current_attachments(), current_depth(), r, g, b, a);
}

void Framebuffer::clear_previous(float r, float g, float b, float a) const
{
    // For a ping-pong framebuffer, this is the side that `bind` does not use.
    clear_side(previous_fbo(), previous_attachments(), previous_depth(), r, g, b, a);
}

void Framebuffer::clear_face(int32_t face, float r, float g, float b, float a) const
{
    const uint32_t fbo = face_fbos[static_cast<size_t>(face)];
    // Only colour attachment 0 is cleared here, together with the depth layer attached to that
    // face's framebuffer.
    if (front_attachments.count > 0)
        clear_colour(fbo, 0, front_attachments.items[0], r, g, b, a);
    if (depth_texture)
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, 1.0f, 0);
}

void Framebuffer::recreate(int32_t, int32_t)
{
    // The textures are rebuilt first so that `init` attaches the new GL textures; depth textures
    // are left as they are. Because `front_fbo` is no longer `not_created`, `init` skips naming,
    // cloning and registering.
    for (const AttachmentList* list : {&front_attachments, &back_attachments})
        for (int32_t i = 0; i < list->count; ++i) {
            Texture* texture = list->items[i];
            texture->destroy();
            texture->create(texture->desc);
        }
    release_gl_objects();
    init();
}

void Framebuffer::release_gl_objects()
{
    for (uint32_t fbo : face_fbos)
        glDeleteFramebuffers(1, &fbo);
    // The list is emptied so that a later `init` of a layered framebuffer does not append to stale
    // names.
    face_fbos.clear();
    glDeleteFramebuffers(1, &front_fbo);
    if (back_fbo != 0)
        glDeleteFramebuffers(1, &back_fbo);
}

AttachmentList single_attachment(const TextureDesc& desc)
{
    // The array is made with new[] because the framebuffer's destructor deletes it with delete[].
    return {1, new Texture*[1]{g_engine->textures->create(desc).element}};
}
