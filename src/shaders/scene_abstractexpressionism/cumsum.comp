// Running sums along each row: every texel ends up holding the sum of everything to its left.
// Column 0 and the last column are padding: column x + 1 holds pixel x, so S[x] sums the pixels
// before x and any run's sum is a difference of two texels. The values summed are the video's
// luminance above "thresh".
//   iter 0: each work group scans its 256 texels of a row in shared memory.
//   iter 1, 2, ...: each texel adds the running sum that ends 2^(iter - 1) blocks earlier
//           (Hillis-Steele over blocks), until the blocks cover the row; one more iteration copies
//           the finished sums into the other image, and the iterations after it have nothing left
//           to do, so both images hold the finished sums.
// The last iteration turns the sums into strokes: each pixel becomes the mean of a horizontal run
// whose length grows with the brightness there, coloured by the video, so bright regions smear into
// long strokes and dark ones keep their detail. It also leaves each row's mean in "cumsum_buff".
layout(local_size_x = 256, local_size_y = 1) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D input_tex;
uniform int iters;
uniform int iter;
uniform float thresh;
layout(r32f) uniform readonly image2D cumsum_img;
layout(r32f) uniform writeonly image2D write_cumsum_img;
layout(rgba16f) uniform writeonly image2D out_tex;
BUFFER_BLOCK(cumsum_buff, float);

const int block = 256;
shared float scan[block];

float seed(ivec2 texel, ivec2 size)
{
    if (texel.x < 1 || texel.x >= size.x - 1)
        return 0.0;
    vec2 uv = (vec2(texel.x - 1, texel.y) + 0.5) / vec2(size.x - 2, size.y);
    float l = luminance(video_colour(input_tex, uv));
    return max(l - thresh, 0.0);
}

void scan_block(ivec2 texel, ivec2 size)
{
    int lane = int(gl_LocalInvocationID.x);
    scan[lane] = texel.x < size.x ? seed(texel, size) : 0.0;
    for (int reach = 1; reach < block; reach *= 2) {
        barrier();
        float add = lane >= reach ? scan[lane - reach] : 0.0;
        barrier();
        scan[lane] += add;
    }
    if (texel.x < size.x)
        imageStore(write_cumsum_img, texel, vec4(scan[lane]));
}

// Steps over blocks that the row needs after the first iteration.
int block_steps(int width)
{
    int blocks = (width + block - 1) / block;
    int steps = 0;
    while ((1 << steps) < blocks)
        ++steps;
    return steps;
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
    if (iter == 0) {
        // Every lane of the group takes part in the shared scan, those past the row's end too.
        scan_block(texel, size);
        return;
    }
    if (texel.x >= size.x || texel.y >= size.y)
        return;
    if (iter == iters - 1) {
        strokes(texel, size);
        return;
    }
    int steps = block_steps(size.x);
    if (iter <= steps) {
        int reach = block << (iter - 1);
        int from = (texel.x / block) * block - reach + block - 1;
        float sum = imageLoad(cumsum_img, texel).r + (from >= 0 ? imageLoad(cumsum_img, ivec2(from, texel.y)).r : 0.0);
        imageStore(write_cumsum_img, texel, vec4(sum));
    } else if (iter == steps + 1) {
        imageStore(write_cumsum_img, texel, imageLoad(cumsum_img, texel));
    }
}
