// The game's full-screen passes: the engine's two triangles, plus what every pixel of a pass would
// otherwise read from the frame's storage buffer. This rasteriser reads a storage buffer lane by
// lane, at some ten instructions a value and pixel, so the camera's values are read here, six times
// a pass, and reach the pixels as interpolated or flat inputs; so do the one sky texel they share and
// the indirect light's block size, which every pixel would otherwise read from its first texel. (A
// program whose pixels do not read an input drops it when it is linked.)
#include scene_zyb_2024/common.glsl

layout(location = 0) out vec2 uv;
// From the camera to the far plane through this point of the screen: linear over the screen, so
// its interpolation is exact.
layout(location = 1) out vec3 far_ray;
layout(location = 2) flat out vec4 camera_and_far;  // camera position, far plane distance
layout(location = 3) flat out vec4 near_size_light; // near plane distance, width, height, ambient light
layout(location = 4) flat out int frame;
layout(location = 5) flat out vec3 zenith_sky; // the sky map straight up
layout(location = 6) flat out int gi_block_size; // see gi_block()
layout(location = 7) flat out mat4 view_projection; // the camera's, jitter included

uniform sampler2D hdri_tex; // every program of these passes is given the sky map
uniform sampler2D gi_tex;   // and indirect light, whose first texel holds its block size

const vec2 corners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                               vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main()
{
    uv = corners[gl_VertexID % 6];
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
    far_ray = world_from_depth(uv, 1.0) - globals.camera_position;
    camera_and_far = vec4(globals.camera_position, globals.camera_far);
    near_size_light = vec4(globals.camera_near, globals.width, globals.height, globals.ambient_light);
    frame = globals.frame;
    zenith_sky = textureLod(hdri_tex, vec2(0.5, 0.0), 0.0).rgb;
    gi_block_size = gi_block(gi_tex);
    view_projection = globals.projection * globals.view;
}
