// Final pass into the window: the rendered section with a slight colour fringe towards the edges,
// a soft vignette, fine grain, and the names bitmap stamped small in the lower right corner.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D tex_render; // the section's picture
uniform isampler2D tex;       // the names bitmap

float grain(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z) - 0.5;
}

void main()
{
    vec2 size = vec2(textureSize(tex_render, 0));
    vec2 from_centre = uv - 0.5;
    // Whole-pixel fetches: the picture is drawn at the window's size, so nothing needs filtering.
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 fringe = ivec2(round(from_centre * dot(from_centre, from_centre) * 0.012 * size));
    ivec2 last = ivec2(size) - 1;
    vec3 c;
    c.r = texelFetch(tex_render, clamp(pixel - fringe, ivec2(0), last), 0).r;
    c.g = texelFetch(tex_render, pixel, 0).g;
    c.b = texelFetch(tex_render, clamp(pixel + fringe, ivec2(0), last), 0).b;

    float vignette = 1.0 - 0.35 * pow(length(from_centre * vec2(1.0, size.y / size.x)) * 1.25, 2.5);
    c *= clamp(vignette, 0.0, 1.0);

    // The stamp: each names texel as a 3-pixel square, 16 pixels in from the corner.
    vec2 stamp_origin = vec2(size.x - 16.0 - 18.0 * 3.0, 16.0);
    ivec2 cell = ivec2(floor((gl_FragCoord.xy - stamp_origin) / 3.0));
    if (all(greaterThanEqual(cell, ivec2(0))) && all(lessThan(cell, ivec2(18, 10)))) {
        int value = texelFetch(tex, cell, 0).r;
        if (value > 0)
            c = 1.0 - c;
    }

    c += grain(gl_FragCoord.xy + float(globals.frame % 64) * 17.0) / 96.0;
    colour = vec4(clamp(c, 0.0, 1.0), 1.0);
}
