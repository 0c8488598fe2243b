// Lucas-Kanade optical flow between last frame's luminance and this frame's video picture. Over a
// 3 x 3 grid of samples around the pixel (2 x 2 cells), the spatial gradients of both frames and the
// temporal difference give the 2 x 2 normal equations of the local motion; a small ridge term keeps
// flat regions at zero motion. Last frame's estimate is the starting point: last frame's picture is
// sampled where that motion says each sample came from, and only what is left is solved for, so a
// steady motion is refined from frame to frame (iterative Lucas-Kanade spread over frames).
// This frame's luminance is stored for the next frame as an image.
// Output: rg motion in pixels per frame (y up), b the smaller eigenvalue scaled by 1000 (how well
// the motion is determined), a the luminance.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 flow;

uniform sampler2D input_tex;     // the video (rows top first)
uniform sampler2D prev_grad_tex; // last frame's output of this pass
uniform sampler2D prev_lum_tex;  // last frame's luminance
layout(r16f) uniform writeonly image2D curr_lum_tex;

const float spacing = 3.0;    // pixels between samples
const float ridge = 2e-5;     // keeps the system solvable where the picture has no texture
const float max_motion = 8.0; // beyond a few pixels per frame the linearisation no longer holds

float video_luminance(vec2 p)
{
    vec3 c = texture(input_tex, vec2(p.x, 1.0 - p.y)).rgb;
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(prev_lum_tex, 0));
    vec2 prior = texture(prev_grad_tex, uv).rg;

    float now[9];
    float before[9];
    float history = 0.0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Half a pixel off the pixel centres: the bilinear fetch then smooths over 2 x 2 pixels,
            // which keeps fine detail from breaking the linearisation.
            vec2 p = uv + ((vec2(i, j) - 1.0) * spacing + 0.5) * texel;
            now[j * 3 + i] = video_luminance(p);
            before[j * 3 + i] = texture(prev_lum_tex, p - prior * texel).r;
            history += before[j * 3 + i];
        }
    float here = video_luminance(uv);
    imageStore(curr_lum_tex, ivec2(gl_FragCoord.xy), vec4(here));

    float xx = ridge, xy = 0.0, yy = ridge, xt = 0.0, yt = 0.0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int k = j * 3 + i;
            float ix = ((now[k + 1] - now[k]) + (before[k + 1] - before[k]) + (now[k + 4] - now[k + 3]) +
                        (before[k + 4] - before[k + 3])) / (4.0 * spacing);
            float iy = ((now[k + 3] - now[k]) + (before[k + 3] - before[k]) + (now[k + 4] - now[k + 1]) +
                        (before[k + 4] - before[k + 1])) / (4.0 * spacing);
            float it = 0.25 * ((now[k] + now[k + 1] + now[k + 3] + now[k + 4]) -
                               (before[k] + before[k + 1] + before[k + 3] + before[k + 4]));
            xx += ix * ix;
            xy += ix * iy;
            yy += iy * iy;
            xt += ix * it;
            yt += iy * it;
        }
    float det = xx * yy - xy * xy;
    vec2 motion = prior + vec2(xy * yt - yy * xt, xy * xt - xx * yt) / det;
    // Without last frame's picture (the first frame) there is nothing to compare with.
    if (history == 0.0)
        motion = vec2(0.0);
    float len = length(motion);
    if (len > max_motion)
        motion *= max_motion / len;
    float trace = xx + yy;
    float min_eigen = 0.5 * (trace - sqrt(max(trace * trace - 4.0 * det, 0.0)));
    flow = vec4(motion, min_eigen * 1000.0, here);
}
