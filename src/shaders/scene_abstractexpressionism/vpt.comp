// Writes the track image from the track records in "vpt_buff": each record (pixel x, pixel y,
// 16-bit colour in three words) marks one visited pixel.
layout(local_size_x = 64) in;

layout(rgba16ui) uniform writeonly uimage2D vpt_tex;
BUFFER_BLOCK(vpt_buff, uvec4);

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(vpt_buff_data.length()))
        return;
    uvec4 r = vpt_buff_data[i];
    ivec2 size = imageSize(vpt_tex);
    ivec2 pixel = ivec2(r.x & 0xFFFFu, r.x >> 16);
    if (pixel.x < size.x && pixel.y < size.y)
        imageStore(vpt_tex, pixel, uvec4(r.yzw, 65535u));
}
