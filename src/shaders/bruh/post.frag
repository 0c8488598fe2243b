// The bench's contact sheet: the six pictures of the frame in a 3 x 2 grid with thin gaps. Top row:
// the raymarched picture, its GIF-like copy, its JPEG-like copy; bottom row: the compositor's
// output, the video and the GIF player's own frame. Each tile is stretched to its cell.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D tex_render;
uniform sampler2D tex_jpg;
uniform sampler2D tex_gif;
uniform sampler2D tex_comp;
uniform sampler2D tex_vid;   // top row first
uniform sampler2D tex_gif_b;

// Tiles are picked per fragment, and llvmpipe runs every arm of a branch under a mask: each look-up
// is a single texel fetch (no filtering) so that paying for all six stays cheap.
vec3 fetch(sampler2D tex, vec2 p)
{
    ivec2 size = textureSize(tex, 0);
    return texelFetch(tex, min(ivec2(p * vec2(size)), size - 1), 0).rgb;
}

// The tile's colour, and whether it already holds display values (the GIF's colours do).
vec3 tile(int index, vec2 p, out bool display)
{
    display = index == 3 || index == 5;
    switch (index) {
    case 0: return fetch(tex_render, p);
    case 1: return fetch(tex_gif, p);
    case 2: return fetch(tex_jpg, p);
    case 3: return fetch(tex_comp, p);
    case 4: return fetch(tex_vid, vec2(p.x, 1.0 - p.y));
    default: return fetch(tex_gif_b, p);
    }
}

void main()
{
    vec2 grid = uv * vec2(3.0, 2.0);
    ivec2 cell = min(ivec2(grid), ivec2(2, 1));
    vec2 p = grid - vec2(cell);
    vec2 size = vec2(globals.width, globals.height) / vec2(3.0, 2.0);
    vec2 border = 2.0 / size;
    if (any(lessThan(p, border)) || any(greaterThan(p, 1.0 - border))) {
        colour = vec4(0.08, 0.08, 0.1, 1.0);
        return;
    }
    int index = (1 - cell.y) * 3 + cell.x;
    bool display;
    vec3 c = clamp(tile(index, (p - border) / (1.0 - 2.0 * border), display), 0.0, 1.0);
    colour = vec4(display ? c : pow(c, vec3(1.0 / 2.2)), 1.0);
}
