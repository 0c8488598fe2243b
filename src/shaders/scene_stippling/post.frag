// Ink on paper: the picture's square in the middle of the window shows the stipples counted in
// each grid cell (a pixel sums the cells it covers), faintly over the picture's own colours; the
// video's track glows over everything. Without particles the picture is shown plainly.
#include scene_stippling/particles.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform usampler2D tex_vpt;
uniform sampler2D source_tex;
uniform bool particles_on;

void main()
{
    vec2 window = vec2(globals.width, globals.height);
    float side = min(window.x, window.y) * 0.95;
    vec2 corner = (window - side) * 0.5;
    vec2 p = (gl_FragCoord.xy - corner) / side; // picture coordinates
    vec3 paper = vec3(0.93, 0.9, 0.84);
    vec3 c = paper;

    if (all(greaterThanEqual(p, vec2(0.0))) && all(lessThan(p, vec2(1.0)))) {
        vec3 picture = texture(source_tex, p).rgb;
        if (particles_on) {
            // The cells under this pixel: a pixel-sized footprint, at least one cell.
            float cells_per_pixel = float(GRID) / side;
            ivec2 first = cell_of(p);
            int span = max(1, int(ceil(cells_per_pixel)));
            uint count = 0u;
            for (int y = 0; y < span; ++y)
                for (int x = 0; x < span; ++x)
                    count += cell_counts[min(first.y + y, GRID - 1) * GRID + min(first.x + x, GRID - 1)];
            float coverage = 1.0 - exp(-float(count) * 0.9 / (cells_per_pixel * cells_per_pixel));
            vec3 ink = mix(vec3(0.08, 0.07, 0.12), picture * 0.4, 0.35);
            c = mix(mix(paper, picture, 0.12), ink, coverage);
        } else {
            c = picture;
        }
    }

    float track = float(texelFetch(tex_vpt, ivec2(gl_FragCoord.xy), 0).r) / 255.0;
    c = mix(c, vec3(1.0, 0.45, 0.2), track * 0.45);
    colour = vec4(c, 1.0);
}
