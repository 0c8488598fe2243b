// The pre-image pass: the video into the 1024 x 512 edited source, flattened into paint-like
// patches by a four-sector Kuwahara filter (each texel takes the mean of its calmest quadrant) and
// given richer colour. Nine samples a texel, as the pass runs over half a million texels every
// frame. Mipmaps are built from it afterwards for the soft underpainting.
layout(local_size_x = 16, local_size_y = 16) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D source_tex;
layout(rgba32f) uniform writeonly image2D source_tex_edited;

void main()
{
    ivec2 size = imageSize(source_tex_edited);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y)
        return;
    vec2 uv = (vec2(texel) + 0.5) / vec2(size);
    vec2 step = 2.0 / vec2(size);

    // A 3 x 3 grid of samples; each quadrant is one of its four 2 x 2 corners.
    vec3 grid[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            grid[j * 3 + i] = video_colour(source_tex, uv + vec2(i - 1, j - 1) * step);

    vec3 best_mean = vec3(0.0);
    float best_variance = 1e9;
    for (int q = 0; q < 4; ++q) {
        int corner = (q & 1) + 3 * (q >> 1);
        vec3 a = grid[corner], b = grid[corner + 1], c = grid[corner + 3], d = grid[corner + 4];
        vec3 mean = 0.25 * (a + b + c + d);
        vec3 variance = 0.25 * (a * a + b * b + c * c + d * d) - mean * mean;
        float v = variance.r + variance.g + variance.b;
        if (v < best_variance) {
            best_variance = v;
            best_mean = mean;
        }
    }
    float l = luminance(best_mean);
    vec3 rich = clamp(mix(vec3(l), best_mean, 1.5), 0.0, 1.0);
    imageStore(source_tex_edited, texel, vec4(rich, 1.0));
}
