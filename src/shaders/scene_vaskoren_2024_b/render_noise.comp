// Fills a volume with the scenes' tileable billow noise. The scenes build it but run the density
// phase of vox.comp instead, which makes the same noise slab by slab.
#include scene_vaskoren_2024_b/common.glsl
layout(local_size_x = 8, local_size_y = 8, local_size_z = 4) in;

layout(r11f_g11f_b10f) uniform image3D noise_tex;

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(cell, imageSize(noise_tex))))
        return;
    vec3 q = (vec3(cell) + 0.5) / vec3(imageSize(noise_tex));
    imageStore(noise_tex, cell, vec4(fbm(q, 4, 4), fbm(q, 32, 2), 0.0, 0.0));
}
