// A JPEG look: each 8 x 8 block of the output takes its pixels from the input (stretched over the
// whole output, nearest texel), goes to YCbCr, through a 2D DCT, is quantised with the standard JPEG
// tables at a low quality (chroma harder than luma), and comes back through the inverse DCT.
//
// One work group per block, each invocation computing one coefficient and then one pixel. On
// llvmpipe an invocation is a lane of an 8-wide batch (one block row) and every arm of every branch
// runs, so the shader is written for that: each invocation reads the whole shared block at
// addresses that are the same in every lane (one scalar load each, where a per-lane address would
// gather lane by lane), there is no control flow around the shared reads, the basis comes from a
// constant table, and the display transfer is a square root and a square rather than pow().
layout(local_size_x = 8, local_size_y = 8) in;

uniform sampler2D input_tex;
layout(rgba32f) uniform writeonly image2D jpg_result_tex;

shared vec3 block_a[8][8];
shared vec3 block_b[8][8];

// The orthonormal DCT-II basis: row k is frequency k over samples 0 to 7; c<k> = cos(k pi / 16) / 2.
const float c1 = 0.490392640, c2 = 0.461939766, c3 = 0.415734806, c4 = 0.353553391;
const float c5 = 0.277785117, c6 = 0.191341716, c7 = 0.097545161;
const float basis_table[64] = float[](
    c4, c4, c4, c4, c4, c4, c4, c4,
    c1, c3, c5, c7, -c7, -c5, -c3, -c1,
    c2, c6, -c6, -c2, -c2, -c6, c6, c2,
    c3, -c7, -c1, -c5, c5, c1, c7, -c3,
    c4, -c4, -c4, c4, c4, -c4, -c4, c4,
    c5, -c1, c7, c3, -c3, -c7, c1, -c5,
    c6, -c2, c2, -c6, -c6, c2, -c2, c6,
    c7, -c5, c3, -c1, c1, -c3, c5, -c7);

float basis(int k, int n)
{
    return basis_table[k * 8 + n];
}

const float luma_table[64] = float[](
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99);
const float chroma_table[64] = float[](
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99);
const float quality_scale = 2.5; // about quality 20

vec3 to_ycbcr(vec3 rgb)
{
    return vec3(0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b,
                -0.168736 * rgb.r - 0.331264 * rgb.g + 0.5 * rgb.b,
                0.5 * rgb.r - 0.418688 * rgb.g - 0.081312 * rgb.b);
}

vec3 to_rgb(vec3 ycc)
{
    return vec3(ycc.x + 1.402 * ycc.z, ycc.x - 0.344136 * ycc.y - 0.714136 * ycc.z, ycc.x + 1.772 * ycc.y);
}

void main()
{
    ivec2 size = imageSize(jpg_result_tex);
    ivec2 input_size = textureSize(input_tex, 0);
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    int x = int(gl_LocalInvocationID.x);
    int y = int(gl_LocalInvocationID.y);

    // Samples in 0..255 around zero, in display space (gamma 2), as a JPEG encoder sees them.
    vec2 sample_uv = (vec2(min(pixel, size - 1)) + 0.5) / vec2(size);
    ivec2 texel = min(ivec2(sample_uv * vec2(input_size)), input_size - 1);
    vec3 rgb = sqrt(clamp(texelFetch(input_tex, texel, 0).rgb, 0.0, 1.0));
    block_a[y][x] = to_ycbcr(rgb) * 255.0 - vec3(128.0, 0.0, 0.0);
    barrier();

    // Coefficient (u, v) = (x, y), quantised.
    vec3 coefficient = vec3(0.0);
    for (int n = 0; n < 8; ++n) {
        vec3 row = vec3(0.0);
        for (int m = 0; m < 8; ++m)
            row += basis(x, m) * block_a[n][m];
        coefficient += basis(y, n) * row;
    }
    int i = y * 8 + x;
    vec3 step = quality_scale * vec3(luma_table[i], chroma_table[i], chroma_table[i]);
    block_b[y][x] = round(coefficient / step) * step;
    barrier();

    // Pixel (x, y) back from every coefficient.
    vec3 sum = vec3(0.0);
    for (int v = 0; v < 8; ++v) {
        vec3 row = vec3(0.0);
        for (int u = 0; u < 8; ++u)
            row += basis(u, x) * block_b[v][u];
        sum += basis(v, y) * row;
    }
    vec3 back = clamp(to_rgb((sum + vec3(128.0, 0.0, 0.0)) / 255.0), 0.0, 1.0);
    if (all(lessThan(pixel, size)))
        imageStore(jpg_result_tex, pixel, vec4(back * back, 1.0));
}
