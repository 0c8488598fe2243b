// A JPEG look: each 8 x 8 block of the output takes its pixels from the input (stretched over the
// whole output), goes to YCbCr, through a 2D DCT, is quantised with the standard JPEG tables at a
// low quality (chroma harder than luma), and comes back through the inverse DCT. One work group per
// block, each invocation computing one coefficient and then one pixel straight from the shared
// block: two barriers per block, which cost more than the arithmetic on a software rasteriser.
layout(local_size_x = 8, local_size_y = 8) in;

uniform sampler2D input_tex;
layout(rgba32f) uniform writeonly image2D jpg_result_tex;

shared vec3 block_a[8][8];
shared vec3 block_b[8][8];

const float luma_table[64] = float[](
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99);
const float chroma_table[64] = float[](
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99);
const float quality_scale = 2.5; // about quality 20

// The orthonormal DCT-II basis: frequency k at sample n.
float basis(int k, int n)
{
    float alpha = k == 0 ? sqrt(0.125) : 0.5;
    return alpha * cos((2.0 * float(n) + 1.0) * float(k) * 3.14159265 / 16.0);
}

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
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    int x = int(gl_LocalInvocationID.x);
    int y = int(gl_LocalInvocationID.y);

    // Samples in 0..255 around zero, in display space, as a JPEG encoder sees them.
    vec2 sample_uv = (vec2(min(pixel, size - 1)) + 0.5) / vec2(size);
    vec3 rgb = pow(clamp(texture(input_tex, sample_uv).rgb, 0.0, 1.0), vec3(1.0 / 2.2));
    block_a[y][x] = to_ycbcr(rgb) * 255.0 - vec3(128.0, 0.0, 0.0);
    barrier();

    // The basis values this invocation needs: as frequency (x, y) and as sample (x, y).
    float frequency_x[8], frequency_y[8], sample_x[8], sample_y[8];
    for (int k = 0; k < 8; ++k) {
        frequency_x[k] = basis(x, k);
        frequency_y[k] = basis(y, k);
        sample_x[k] = basis(k, x);
        sample_y[k] = basis(k, y);
    }

    // Coefficient (u, v) = (x, y), quantised.
    vec3 coefficient = vec3(0.0);
    for (int n = 0; n < 8; ++n) {
        vec3 row = vec3(0.0);
        for (int m = 0; m < 8; ++m)
            row += frequency_x[m] * block_a[n][m];
        coefficient += frequency_y[n] * row;
    }
    vec3 step = quality_scale * vec3(luma_table[y * 8 + x], chroma_table[y * 8 + x], chroma_table[y * 8 + x]);
    block_b[y][x] = round(coefficient / step) * step;
    barrier();

    // Pixel (x, y) back from every coefficient.
    vec3 sum = vec3(0.0);
    for (int v = 0; v < 8; ++v) {
        vec3 row = vec3(0.0);
        for (int u = 0; u < 8; ++u)
            row += sample_x[u] * block_b[v][u];
        sum += sample_y[v] * row;
    }
    vec3 back = to_rgb((sum + vec3(128.0, 0.0, 0.0)) / 255.0);
    if (all(lessThan(pixel, size)))
        imageStore(jpg_result_tex, pixel, vec4(pow(clamp(back, 0.0, 1.0), vec3(2.2)), 1.0));
}
