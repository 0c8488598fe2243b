// Fills the noise volume every frame: the cloud density field, drifting slowly with time. .r is
// the shaped density the other passes read; .g, .b and .a keep the parts it was made of.
#include cloud_tracer/common.glsl
#include common/value_noise.glsl
layout(local_size_x = 8, local_size_y = 8, local_size_z = 4) in;

layout(rgba32f) uniform image3D noise_tex;

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(noise_tex);
    if (any(greaterThanEqual(cell, size)))
        return;
    vec3 q = (vec3(cell) + 0.5) / vec3(size);
    float t = globals.time;

    // Billows: four octaves over whole tiles, each octave drifting with the wind at its own pace.
    float base = 0.0;
    float amplitude = 0.5;
    int period = 4;
    for (int o = 0; o < 4; ++o) {
        vec3 p = q * float(period);
        p.x += t * 0.02 * float(period);
        p.y = q.y * 3.0 + float(o) * 7.0 + t * 0.01;
        base += amplitude * value_noise(p, period);
        amplitude *= 0.5;
        period *= 2;
    }
    base /= 0.9375;

    // Large-scale coverage decides where cloud banks are.
    float coverage = value_noise(vec3(q.xz * 2.0 + vec2(t * 0.01, 0.0), 3.0).xzy, 2);
    // Rounded bases, tapering tops.
    float h = q.y;
    float profile = smoothstep(0.0, 0.12, h) * smoothstep(1.0, 0.55, h);
    float shape = base * profile - (0.8 - 0.55 * coverage);
    float density = clamp(shape * 5.0, 0.0, 1.0);
    imageStore(noise_tex, cell, vec4(density, base, coverage, profile));
}
