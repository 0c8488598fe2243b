// The residual picture of png.comp shown as a heat map: small residuals (well-predicted pixels)
// dark, large ones bright, the way a PNG encoder sees what compresses.
layout(local_size_x = 8, local_size_y = 8) in;

uniform sampler2D input_tex;
layout(rgba32f) uniform writeonly image2D png_result_tex;

void main()
{
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, imageSize(png_result_tex))))
        return;
    vec3 residual = texelFetch(input_tex, pixel, 0).rgb * 255.0;
    vec3 signed_residual = min(residual, 256.0 - residual); // wrap-around distance from 0
    float heat = clamp(dot(signed_residual, vec3(1.0 / 3.0)) / 32.0, 0.0, 1.0);
    imageStore(png_result_tex, pixel, vec4(heat, heat * heat, heat * heat * heat, 1.0));
}
