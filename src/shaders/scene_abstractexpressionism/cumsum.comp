// Running sums along each row: every texel ends up holding the sum of everything to its left.
// Column 0 and the last column are padding: column x + 1 holds pixel x, so S[x] sums the pixels
// before x and any run's sum is a difference of two texels. The values summed are the video's
// luminance above "thresh". The rows are cut into chunks of 32 texels:
//   iter 0: the first threads of each row, one a chunk, sum their chunk serially.
//   iter 1: the first thread of each row sums the chunk totals serially and leaves each chunk's
//           start value at texel (chunk, row) of the other image.
//   iter 2: every texel adds its chunk's start value: the sums are finished.
//   iter 3: copies them into the other image, so both images hold them; later iterations have
//           nothing left to do.
// Serial chunks keep the work free of barriers, which a software rasteriser runs slowly.
// The last iteration turns the sums into strokes: each pixel becomes the mean of a horizontal run
// whose length grows with the brightness there, coloured by the video, so bright regions smear into
// long strokes and dark ones keep their detail. It also leaves each row's mean in "cumsum_buff".
layout(local_size_x = 64, local_size_y = 4) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D input_tex;
uniform int iters;
uniform int iter;
uniform float thresh;
layout(r32f) uniform readonly image2D cumsum_img;
layout(r32f) uniform image2D write_cumsum_img;
layout(rgba16f) uniform writeonly image2D out_tex;
BUFFER_BLOCK(cumsum_buff, float);

const int chunk = 32;

float seed(ivec2 texel, ivec2 size)
{
    if (texel.x < 1 || texel.x >= size.x - 1)
        return 0.0;
    vec2 uv = (vec2(texel.x - 1, texel.y) + 0.5) / vec2(size.x - 2, size.y);
    float l = luminance(video_colour(input_tex, uv));
    return max(l - thresh, 0.0);
}

void strokes(ivec2 texel, ivec2 size)
{
    if (texel.x == size.x - 1 && texel.y < cumsum_buff_data.length())
        cumsum_buff_data[texel.y] = imageLoad(cumsum_img, texel).r / float(size.x - 2);
    int x = texel.x - 1;
    if (x < 0 || x >= size.x - 2)
        return;

    // Rows go in bands of three with their own offset, like the bristles of one brush stroke.
    int band = texel.y / 3;
    float jitter = float(hash_u(uint(band)) & 15u) - 8.0;
    vec2 uv = (vec2(x, texel.y) + 0.5) / vec2(size.x - 2, size.y);
    vec3 here = video_colour(input_tex, uv);
    float l = luminance(here);
    int half_run = int(mix(1.0, 24.0, smoothstep(thresh, 1.0, l)));
    int a = clamp(x - half_run + int(jitter), 0, size.x - 3);
    int b = clamp(x + half_run + int(jitter), 0, size.x - 3);
    float sum = imageLoad(cumsum_img, ivec2(b + 1, texel.y)).r - imageLoad(cumsum_img, ivec2(a, texel.y)).r;
    float mean = sum / float(b - a + 1);
    vec3 centre = video_colour(input_tex, (vec2(0.5 * float(a + b), texel.y) + 0.5) / vec2(size.x - 2, size.y));
    vec3 stroke = centre * clamp((mean + thresh) / max(luminance(centre), 1e-3), 0.5, 1.5);
    imageStore(out_tex, ivec2(x, texel.y), vec4(mix(here, stroke, smoothstep(thresh, thresh + 0.2, l)), mean));
}

void main()
{
    ivec2 size = imageSize(write_cumsum_img);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y)
        return;
    int chunks = (size.x + chunk - 1) / chunk;
    if (iter == 0) {
        if (texel.x >= chunks)
            return;
        float sum = 0.0;
        for (int x = texel.x * chunk; x < min((texel.x + 1) * chunk, size.x); ++x) {
            sum += seed(ivec2(x, texel.y), size);
            imageStore(write_cumsum_img, ivec2(x, texel.y), vec4(sum));
        }
    } else if (iter == 1) {
        if (texel.x != 0)
            return;
        float start = 0.0;
        for (int c = 0; c < chunks; ++c) {
            imageStore(write_cumsum_img, ivec2(c, texel.y), vec4(start));
            start += imageLoad(cumsum_img, ivec2(min((c + 1) * chunk, size.x) - 1, texel.y)).r;
        }
    } else if (iter == 2) {
        float start = imageLoad(cumsum_img, ivec2(texel.x / chunk, texel.y)).r;
        imageStore(write_cumsum_img, texel, vec4(imageLoad(write_cumsum_img, texel).r + start));
    } else if (iter == iters - 1) {
        strokes(texel, size);
    } else if (iter == 3) {
        imageStore(write_cumsum_img, texel, imageLoad(cumsum_img, texel));
    }
}
