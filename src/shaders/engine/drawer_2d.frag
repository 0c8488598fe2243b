// Rectangles of the 2D drawer: the vertex colour, times the texture of the rectangle's slot.
SLOT_TEXTURES

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 2) flat in int slot;
layout(location = 0) out vec4 out_colour;

void main()
{
    out_colour = slot >= 0 ? colour * slot_texture(slot, uv) : colour;
}
