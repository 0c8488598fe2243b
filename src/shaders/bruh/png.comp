// A PNG-style filter step: each pixel of the output holds the input minus its Paeth prediction
// from the left, upper and upper-left neighbours, in 8-bit steps.
layout(local_size_x = 8, local_size_y = 8) in;

uniform sampler2D input_tex;
layout(rgba32f) uniform writeonly image2D png_result_tex;

vec3 texel8(ivec2 p)
{
    if (p.x < 0 || p.y < 0)
        return vec3(0.0);
    return floor(clamp(texelFetch(input_tex, p, 0).rgb, 0.0, 1.0) * 255.0 + 0.5);
}

vec3 paeth(vec3 a, vec3 b, vec3 c)
{
    vec3 p = a + b - c;
    vec3 pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return mix(mix(c, b, lessThanEqual(pb, pc)), a, lessThanEqual(pa, min(pb, pc)));
}

void main()
{
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, imageSize(png_result_tex))))
        return;
    vec3 predicted = paeth(texel8(pixel - ivec2(1, 0)), texel8(pixel - ivec2(0, 1)), texel8(pixel - ivec2(1, 1)));
    vec3 residual = mod(texel8(pixel) - predicted, 256.0);
    imageStore(png_result_tex, pixel, vec4(residual / 255.0, 1.0));
}
