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

vec3 tile(int index, vec2 p)
{
    switch (index) {
    case 0: return texture(tex_render, p).rgb;
    case 1: return texture(tex_gif, p).rgb;
    case 2: return texture(tex_jpg, p).rgb;
    case 3: return pow(texture(tex_comp, p).rgb, vec3(2.2)); // GIF colours are display values
    case 4: return texture(tex_vid, vec2(p.x, 1.0 - p.y)).rgb;
    default: return pow(texture(tex_gif_b, p).rgb, vec3(2.2));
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
    vec3 c = tile(index, (p - border) / (1.0 - 2.0 * border));
    colour = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
