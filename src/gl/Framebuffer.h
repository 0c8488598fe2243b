// A render target over colour textures and an optional depth texture. Ping-pong framebuffers keep a
// second, back set of textures (clones) and flip sides each unpaused frame when `auto_swap` is set;
// layered ones add six per-face framebuffers over a cube depth texture; `make_default` wraps the
// window. Made with new by their owners; those made from a desc register themselves in
// `Engine::framebuffers`. One that is deleted takes its textures with it. Main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <string>
#include <vector>

struct Texture;

// A framebuffer's colour textures. The desc's creator allocates `items` with new[]; the framebuffer
// keeps that array as its front list and deletes it when it goes.
struct AttachmentList {
    int32_t count = 0;
    Texture** items = nullptr;
};

struct TextureDesc;

// A list of one colour attachment: a new texture from the pool, made from `desc`.
AttachmentList single_attachment(const TextureDesc& desc);

struct FramebufferDesc {
    AttachmentList attachments; // attached in list order, all of one size
    bool ping_pong = false;
    bool auto_swap = true; // only together with ping_pong
    Texture* depth = nullptr;
    bool layered = false; // six per-face framebuffers; `depth` is a cube depth texture
    std::string name;
};

struct Framebuffer {
    // `front_fbo` before the first `init`.
    static constexpr uint32_t not_created = 0x100000;

    bool ping_pong = false;
    bool auto_swap = true;
    int32_t current = 0; // 0 front, 1 back
    FramebufferDesc desc;
    uint32_t front_fbo = not_created;
    uint32_t back_fbo = 0;
    std::vector<uint32_t> face_fbos; // +X, -X, +Y, -Y, +Z, -Z
    std::string name;
    AttachmentList front_attachments;
    AttachmentList back_attachments;
    Texture* depth_texture = nullptr;
    Texture* back_depth_texture = nullptr;

    explicit Framebuffer(FramebufferDesc new_desc);
    // Leaves `Engine::framebuffers`, deletes the GL framebuffers, and frees every texture it still
    // owns (a texture another framebuffer was built over since belongs to that one) with both
    // attachment arrays.
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    // The window: GL framebuffer 0 with a placeholder texture of the render size; not registered.
    static Framebuffer* make_default();

    // Binds the current side with a viewport of the attachments' size (the screen size for the window
    // in fullscreen).
    void bind() const;
    void bind_face(int32_t face) const;
    // Copies the current side into the target's front side, at this framebuffer's size.
    void blit_to(const Framebuffer& target, GLbitfield mask, GLenum filter) const;
    // Colour attachments to (r, g, b, a) (integer attachments get the values as integers); depth to 1.
    void clear(float r, float g, float b, float a) const;
    void clear_previous(float r, float g, float b, float a) const;
    void clear_face(int32_t face, float r, float g, float b, float a) const;

    uint32_t current_fbo() const { return current ? back_fbo : front_fbo; }
    uint32_t previous_fbo() const { return current ? front_fbo : back_fbo; }
    const AttachmentList& current_attachments() const { return current ? back_attachments : front_attachments; }
    const AttachmentList& previous_attachments() const { return current ? front_attachments : back_attachments; }
    Texture* current_texture(int32_t i) const { return current_attachments().items[i]; }
    Texture* previous_texture(int32_t i) const { return previous_attachments().items[i]; }
    Texture* current_depth() const { return current ? back_depth_texture : depth_texture; }
    Texture* previous_depth() const { return current ? depth_texture : back_depth_texture; }

    void swap() { current = 1 - current; }
    // Rebuilds with fresh, zeroed colour textures in the same slots; the stored sizes stay (the
    // arguments are not applied). Not for layered framebuffers.
    void recreate(int32_t width, int32_t height);
    // Deletes the GL framebuffers (per-face, front and back); the textures stay.
    void release_gl_objects();
    // One GL framebuffer over a list, with draw buffers over all of it.
    static uint32_t create_fbo(const AttachmentList& list);

private:
    Framebuffer() = default;
    void init();
    // Destroys `texture` and frees its pool slot (deletes the window's placeholder) when it is ours.
    void free_owned(Texture* texture) const;
};
