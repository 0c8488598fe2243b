// One frame of an animated GIF: the colour index of each canvas pixel ("uindices", one byte per
// pixel, frame after frame, top row first) looked up in the palette ("gif_buff": the canvas size,
// then 256 colours).
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

layout(std430) buffer gif_buff {
    vec4 canvas; // width, height, 0, 0
    vec4 palette[256];
};
BUFFER_BLOCK(uindices, uint);

uniform int frame;

void main()
{
    ivec2 size = ivec2(canvas.xy);
    ivec2 pixel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    int row = size.y - 1 - pixel.y; // GIF rows run top to bottom
    int index = frame * size.x * size.y + row * size.x + pixel.x;
    uint byte_value = (uindices_data[index >> 2] >> (8 * (index & 3))) & 0xFFu;
    colour = palette[byte_value];
}
