#include "engine/Light.h"

#include "engine/Engine.h"
#include "engine/WAlloc.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <numbers>

namespace {

struct CubeFace {
    vec3 axis;
    vec3 up;
};

// The layer order and orientation of a cube map's faces.
constexpr std::array<CubeFace, 6> cube_faces = {{
    {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
    {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}},
}};

// The world up, unless the light looks along it: then `look_at` would have no right vector and
// every matrix would be NaN, so the light's view keeps world x as its x axis instead.
vec3 view_up(vec3 forward)
{
    const vec3 world_up{0.0f, 1.0f, 0.0f};
    if (length(cross(forward, world_up)) <= 1e-6f * length(forward))
        return {0.0f, 0.0f, forward.y > 0.0f ? 1.0f : -1.0f};
    return world_up;
}

} // namespace

Light::Light(LightDesc desc)
    : type(desc.type),
      intensity(desc.intensity),
      colour(desc.colour),
      target(desc.target),
      position(desc.position),
      direction(desc.direction),
      param(desc.param)
{
    TextureDesc depth;
    depth.width = desc.width;
    depth.height = desc.height;
    depth.depth = 1;
    depth.internal_format = GL_DEPTH_COMPONENT24;
    depth.cube = type == light_point;
    // The cube's depths are compared tap by tap: filtering them first would only blur distances, at
    // four texel reads per tap instead of one.
    if (depth.cube) {
        depth.min_filter = GL_NEAREST;
        depth.mag_filter = GL_NEAREST;
    }

    FramebufferDesc framebuffer;
    framebuffer.depth = g_engine->textures->create(depth).element;
    framebuffer.layered = type == light_point;
    framebuffer.auto_swap = type == light_point;
    framebuffer.name = "Light FB";
    shadow = new Framebuffer(framebuffer);
}

Texture* Light::shadow_texture() const { return shadow->depth_texture; }

void Light::update()
{
    if (type == light_directional) {
        projection = orthographic(-15.0f, 15.0f, -15.0f, 15.0f, near, far);
        // A light left without a direction would sit on its target, where no view exists: it
        // shines from straight above instead.
        const bool has_direction = length(direction) > 0.0f;
        position = target + 20.0f * (has_direction ? direction : vec3{0.0f, 1.0f, 0.0f});
        view = look_at(position, target, view_up(target - position));
        light_space = projection * view;
    } else if (type == light_point) {
        projection = perspective(std::numbers::pi_v<float> / 4.0f, 1.0f, near, far);
        for (size_t face = 0; face < cube_faces.size(); ++face)
            face_views[face] = look_at(position, position + cube_faces[face].axis, cube_faces[face].up);
    }
}

void Light::pack(WordWriter& writer) const
{
    PackedLight packed;
    packed.position = position;
    packed.type = type;
    packed.near = near;
    packed.far = far;
    packed.param = param;
    packed.colour = colour * intensity;
    packed.direction = direction;
    packed.view = view;
    packed.projection = projection;
    packed.face_views = face_views;
    writer.write(packed);
}
