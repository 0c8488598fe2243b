// Rectangles of the 2D drawer: the vertex colour, times the texture of the rectangle's slot.
SLOT_TEXTURES

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 2) flat in int slot;
layout(location = 0) out vec4 out_colour;

void main()
{
    // Outside the branch: a 2 x 2 block of fragments may straddle a textured and a plain rectangle.
    const vec2 dx = dFdx(uv);
    const vec2 dy = dFdy(uv);
    out_colour = slot >= 0 ? colour * slot_texture_grad(slot, uv, dx, dy) : colour;
}
