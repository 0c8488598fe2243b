// Lucas-Kanade optical flow between last frame's luminance and this frame's video picture. Over a
// 4 x 4 grid of samples around the pixel (3 x 3 cells), the spatial gradients of both frames and
// the temporal difference give the 2 x 2 normal equations of the local motion; a small ridge term
// keeps flat regions at zero motion. A second step warps last frame by the first estimate and
// solves for what is left (iterative Lucas-Kanade). This frame's luminance is stored for the next
// frame as an image, and the estimate is blended with last frame's for steadiness.
// Output: rg motion in pixels per frame (y up), b the smaller eigenvalue scaled by 1000 (how well
// the motion is determined), a the luminance.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 flow;

uniform sampler2D input_tex;     // the video (rows top first)
uniform sampler2D prev_grad_tex; // last frame's output of this pass
uniform sampler2D prev_lum_tex;  // last frame's luminance
layout(r16f) uniform writeonly image2D curr_lum_tex;

const float spacing = 2.0;  // pixels between samples
const float ridge = 2e-5;   // keeps the system solvable where the picture has no texture
const float steadiness = 0.3;
const float max_motion = 8.0; // beyond a few pixels per frame the linearisation no longer holds

float video_luminance(vec2 p)
{
    vec3 c = texture(input_tex, vec2(p.x, 1.0 - p.y)).rgb;
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// Half a pixel off the pixel centres: the bilinear fetch then smooths over 2 x 2 pixels, which keeps
// fine detail from breaking the linearisation.
vec2 grid_point(int i, int j, vec2 texel)
{
    return uv + ((vec2(i, j) - 1.5) * spacing + 0.5) * texel;
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(prev_lum_tex, 0));
    float here = video_luminance(uv);
    imageStore(curr_lum_tex, ivec2(gl_FragCoord.xy), vec4(here));

    float now[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            now[j * 4 + i] = video_luminance(grid_point(i, j, texel));

    vec2 motion = vec2(0.0);
    float min_eigen = 0.0;
    for (int step = 0; step < 2; ++step) {
        float before[16];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                before[j * 4 + i] = texture(prev_lum_tex, grid_point(i, j, texel) - motion * texel).r;

        float xx = 0.0, xy = 0.0, yy = 0.0, xt = 0.0, yt = 0.0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                int k = j * 4 + i;
                float ix = ((now[k + 1] - now[k]) + (before[k + 1] - before[k]) + (now[k + 5] - now[k + 4]) +
                            (before[k + 5] - before[k + 4])) / (4.0 * spacing);
                float iy = ((now[k + 4] - now[k]) + (before[k + 4] - before[k]) + (now[k + 5] - now[k + 1]) +
                            (before[k + 5] - before[k + 1])) / (4.0 * spacing);
                float it = 0.25 * ((now[k] + now[k + 1] + now[k + 4] + now[k + 5]) -
                                   (before[k] + before[k + 1] + before[k + 4] + before[k + 5]));
                xx += ix * ix;
                xy += ix * iy;
                yy += iy * iy;
                xt += ix * it;
                yt += iy * it;
            }
        xx += ridge;
        yy += ridge;
        float det = xx * yy - xy * xy;
        motion += vec2(xy * yt - yy * xt, xy * xt - xx * yt) / det;
        float len = length(motion);
        if (len > max_motion)
            motion *= max_motion / len;
        float trace = xx + yy;
        min_eigen = 0.5 * (trace - sqrt(max(trace * trace - 4.0 * det, 0.0)));
    }

    vec2 previous = texture(prev_grad_tex, uv).rg;
    flow = vec4(mix(motion, previous, steadiness), min_eigen * 1000.0, here);
}
