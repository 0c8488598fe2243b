// Composes the passes into the window: a soft underpainting from the edited source's mipmaps, the
// brush strokes of the running sums over it, sorted colour streaks laid into the bright bands the
// row sums pick, and the dithered ink dots printed through, on a faint paper grain.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D tex_render;     // "main": never drawn, zeros
uniform sampler2D source_tex;     // the edited source, with mipmaps
uniform usampler2D vpt_tex;       // the track image: nothing of this scene writes it
uniform sampler2D output_tex;     // ink dots, half size
uniform sampler2D dith_err_tex;   // what the dots got wrong, half size
uniform sampler2D cumsum_img;     // running sums, two texels wider than the window
uniform sampler2D vid_tex;        // the video
uniform sampler2D cumsum_out_tex; // the strokes
uniform sampler2D sort_tex;       // the sorted rows
BUFFER_BLOCK(cumsum_buff, float);

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 under = textureLod(source_tex, uv, 3.0).rgb;
    vec4 strokes = texelFetch(cumsum_out_tex, pixel, 0);
    vec3 c = mix(under, strokes.rgb, 0.85);

    // Sorted streaks in some bands of rows, fading in along the row as its running sum (the share of
    // the row's brightness left of the pixel) grows, only on rows bright enough to sort.
    int row = pixel.y;
    float row_mean = row < cumsum_buff_data.length() ? cumsum_buff_data[row] : 0.0;
    float width = float(textureSize(cumsum_img, 0).x - 2);
    float share = texelFetch(cumsum_img, ivec2(pixel.x + 1, row), 0).r / max(row_mean * width, 1e-4);
    bool band = (hash_u(uint(row / 6)) & 3u) == 0u;
    float streak = band ? smoothstep(0.02, 0.06, row_mean) * smoothstep(0.3, 0.7, clamp(share, 0.0, 1.0)) : 0.0;
    c = mix(c, texelFetch(sort_tex, pixel, 0).rgb, 0.7 * streak);

    // Ink: darker where a dot was printed, slightly lifted where the dot overshot.
    float ink = texture(output_tex, uv).r;
    float error = texture(dith_err_tex, uv).r;
    c *= mix(0.55, 1.0, ink) + 0.1 * error;

    vec3 extra = texelFetch(tex_render, pixel, 0).rgb + vec3(texelFetch(vpt_tex, pixel, 0).rgb) / 65535.0;
    float grain = float(hash_u(uint(pixel.x) * 1973u + uint(pixel.y) * 9277u) & 255u) / 255.0 - 0.5;
    vec3 video = video_colour(vid_tex, uv);
    c = mix(c, video, 0.05) + extra + grain * 0.03;
    colour = vec4(c, 1.0);
}
