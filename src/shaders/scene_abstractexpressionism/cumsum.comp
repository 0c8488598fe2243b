// Running sums along each row (Hillis-Steele scan): iteration i adds the value 2^i texels to the
// left, reading one image and writing the other, so after `iters` iterations every texel holds the
// sum of everything to its left. Column 0 and the last column are padding: column x + 1 holds pixel
// x, so S[x] sums the pixels before x and any run's sum is a difference of two texels. The values
// summed are the video's luminance above "thresh".
// The last iteration turns the sums into strokes: each pixel becomes the mean of a horizontal run
// whose length grows with the brightness there, coloured by the video, so bright regions smear into
// long strokes and dark ones keep their detail. It also leaves each row's total in "cumsum_buff".
layout(local_size_x = 64, local_size_y = 4) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D input_tex;
uniform int iters;
uniform int iter;
uniform float thresh;
layout(r32f) uniform readonly image2D cumsum_img;
layout(r32f) uniform writeonly image2D write_cumsum_img;
layout(rgba16f) uniform writeonly image2D out_tex;
BUFFER_BLOCK(cumsum_buff, float);

float seed(ivec2 texel, ivec2 size)
{
    if (texel.x < 1 || texel.x >= size.x - 1)
        return 0.0;
    vec2 uv = (vec2(texel.x - 1, texel.y) + 0.5) / vec2(size.x - 2, size.y);
    float l = luminance(video_colour(input_tex, uv));
    return max(l - thresh, 0.0);
}

// This iteration's input at column x of the row.
float scanned(int x, int y, ivec2 size)
{
    return iter == 0 ? seed(ivec2(x, y), size) : imageLoad(cumsum_img, ivec2(x, y)).r;
}

// The finished sum at column x (what the last iteration writes), from its input.
float finished(int x, int y, ivec2 size)
{
    x = clamp(x, 0, size.x - 1);
    int reach = 1 << iter;
    return scanned(x, y, size) + (x >= reach ? scanned(x - reach, y, size) : 0.0);
}

void main()
{
    ivec2 size = imageSize(write_cumsum_img);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y)
        return;
    float sum = finished(texel.x, texel.y, size);
    imageStore(write_cumsum_img, texel, vec4(sum));
    if (iter != iters - 1)
        return;

    if (texel.x == size.x - 1 && texel.y < cumsum_buff_data.length())
        cumsum_buff_data[texel.y] = sum / float(size.x - 2);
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
    float mean = (finished(b + 1, texel.y, size) - finished(a, texel.y, size)) / float(b - a + 1);
    vec3 centre = video_colour(input_tex, (vec2(0.5 * float(a + b), texel.y) + 0.5) / vec2(size.x - 2, size.y));
    vec3 stroke = centre * clamp((mean + thresh) / max(luminance(centre), 1e-3), 0.5, 1.5);
    imageStore(out_tex, ivec2(x, texel.y), vec4(mix(here, stroke, smoothstep(thresh, thresh + 0.2, l)), mean));
}
