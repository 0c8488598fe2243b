// The radiance cache, one voxel per invocation. It marches toward the sun and toward the sky
// from the voxel's centre, and spreads light that clouds scatter into their neighbours: the
// bounce term averages the neighbours' sun transmittance of the previous frame. Frames alternate
// which of vox_texb and vox_texc holds last frame's transmittance and which takes this frame's, so
// no invocation reads a texel another one writes in the same dispatch.
// vox_tex = (sun transmittance, sky visibility, bounce, 1) is what the render pass reads.
#include cloud_tracer/common.glsl
layout(local_size_x = 8, local_size_y = 8, local_size_z = 4) in;

layout(rgba32f) uniform image3D vox_tex;
layout(rgba32f) uniform image3D vox_texb;
layout(rgba32f) uniform image3D vox_texc;
uniform sampler3D noise_tex;
uniform vec2 sun_dir;
uniform float cloud_density;

const int SUN_STEPS = 8;
const int SKY_STEPS = 4;

float march(vec3 p, vec3 dir, int steps)
{
    float t_exit = (CLOUD_TOP - p.y) / dir.y;
    float dt = t_exit / float(steps);
    float depth = 0.0;
    for (int i = 0; i < steps; ++i)
        depth += density_at(noise_tex, p + dir * (float(i) + 0.5) * dt, cloud_density);
    return exp(-depth * dt);
}

vec4 load_previous(ivec3 cell, ivec3 size, bool previous_in_b)
{
    cell = clamp(cell, ivec3(0), size - 1);
    return previous_in_b ? imageLoad(vox_texb, cell) : imageLoad(vox_texc, cell);
}

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(vox_tex);
    if (any(greaterThanEqual(cell, size)))
        return;
    vec3 q = (vec3(cell) + 0.5) / vec3(size);
    vec3 p = vec3(q.x * TILE, mix(CLOUD_BOTTOM, CLOUD_TOP, q.y), q.z * TILE);

    float sun_t = march(p, sun_direction(sun_dir), SUN_STEPS);
    float sky_v = march(p, vec3(0.0, 1.0, 0.0), SKY_STEPS);

    bool previous_in_b = (globals.frame & 1) == 0;
    float neighbours = 0.0;
    const ivec3 offsets[6] = ivec3[](ivec3(1, 0, 0), ivec3(-1, 0, 0), ivec3(0, 1, 0),
                                     ivec3(0, -1, 0), ivec3(0, 0, 1), ivec3(0, 0, -1));
    for (int i = 0; i < 6; ++i)
        neighbours += load_previous(cell + offsets[i] * 2, size, previous_in_b).r;
    float bounce = neighbours / 6.0;

    vec4 fresh = vec4(sun_t, sky_v, bounce, 1.0);
    if (previous_in_b)
        imageStore(vox_texc, cell, fresh);
    else
        imageStore(vox_texb, cell, fresh);
    imageStore(vox_tex, cell, fresh);
}
