// Text glyphs from a multi-channel signed distance field: the median of the three channels is the
// distance to the outline, 0.5 on it. A non-zero vertex value widens the shape by that many 255ths of
// the distance range and fills the widening with the second colour, an outline.
uniform sampler2D font_tex;
uniform float distance_range; // the atlas's distance range in texels

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec4 second_colour;
layout(location = 3) flat in float value;
layout(location = 0) out vec4 out_colour;

float median(vec3 v)
{
    return max(min(v.r, v.g), min(max(v.r, v.g), v.b));
}

void main()
{
    vec3 msd = texture(font_tex, uv).rgb;
    // How many screen pixels one unit of distance spans at this size, at least one.
    vec2 unit_range = vec2(distance_range) / vec2(textureSize(font_tex, 0));
    vec2 screen_texels = vec2(1.0) / fwidth(uv);
    float screen_range = max(0.5 * dot(unit_range, screen_texels), 1.0);
    float distance = median(msd) - 0.5;
    float fill = clamp(screen_range * distance + 0.5, 0.0, 1.0);
    float outline_width = value / 255.0;
    float outer = clamp(screen_range * (distance + outline_width) + 0.5, 0.0, 1.0);
    vec4 inner_colour = colour;
    vec4 ring = value > 0.0 ? second_colour : colour;
    vec4 shade = mix(ring, inner_colour, fill);
    out_colour = vec4(shade.rgb, shade.a * outer);
}
