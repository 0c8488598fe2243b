// The cloud shadow map: for each column of the layer, the transmittance toward the sun from four
// heights (1/8, 3/8, 5/8 and 7/8 of the layer) in .r, .g, .b, .a. The render pass interpolates
// between them instead of marching toward the sun at every step.
#include cloud_tracer/common.glsl
layout(local_size_x = 8, local_size_y = 8) in;

layout(rgba16f) uniform image2D bsm_tex;
uniform sampler3D noise_tex;
uniform vec2 sun_dir;
uniform float cloud_density;

const int SUN_STEPS = 10;

float transmittance_to_sun(vec3 p, vec3 l)
{
    float t_exit = (CLOUD_TOP - p.y) / l.y;
    float dt = t_exit / float(SUN_STEPS);
    float depth = 0.0;
    for (int i = 0; i < SUN_STEPS; ++i)
        depth += density_at(noise_tex, p + l * (float(i) + 0.5) * dt, cloud_density);
    return exp(-depth * dt);
}

void main()
{
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(bsm_tex);
    if (any(greaterThanEqual(texel, size)))
        return;
    vec2 xz = (vec2(texel) + 0.5) / vec2(size) * TILE;
    vec3 l = sun_direction(sun_dir);
    vec4 result;
    for (int k = 0; k < 4; ++k) {
        float y = mix(CLOUD_BOTTOM, CLOUD_TOP, (float(k) + 0.5) / 4.0);
        result[k] = transmittance_to_sun(vec3(xz.x, y, xz.y), l);
    }
    imageStore(bsm_tex, texel, result);
}
