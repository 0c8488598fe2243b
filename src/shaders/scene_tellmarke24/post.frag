// Final pass into the window: the rendered section with a soft vignette, fine grain, and the names
// bitmap stamped small in the lower right corner. Kept to one fetch of the picture per pixel: this
// pass runs over the whole window every frame.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D tex_render; // the section's picture, at the window's size
uniform isampler2D tex;       // the names bitmap

float grain(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z) - 0.5;
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(tex_render, pixel, 0).rgb;
    ivec2 size = textureSize(tex_render, 0);

    vec2 from_centre = (uv - 0.5) * vec2(1.0, float(size.y) / float(size.x));
    float r2 = dot(from_centre, from_centre);
    c *= 1.0 - 0.7 * r2 * r2 * 4.0;

    // The stamp: each names texel as a 3-pixel square, 16 pixels in from the corner.
    ivec2 cell = (pixel - ivec2(size.x - 16 - 18 * 3, 16)) / 3;
    if (pixel.x >= size.x - 16 - 18 * 3 && pixel.y >= 16 && cell.x < 18 && cell.y < 10 &&
        texelFetch(tex, cell, 0).r > 0)
        c = 1.0 - c;

    c += grain(gl_FragCoord.xy + float(globals.frame % 64) * 17.0) / 96.0;
    colour = vec4(clamp(c, 0.0, 1.0), 1.0);
}
