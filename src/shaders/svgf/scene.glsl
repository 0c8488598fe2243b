// The scene the two reservoir renderers share: a stone floor, a white ball, a steel ball, a green
// block and a red wall under the "table_mountain_split" sky, with the G-buffer layout, sky
// importance sampling over the prefiltered map's mip pyramid, reprojection into last frame and the
// light leaving a surface that a secondary ray finds. Passes include it after common/raytrace.glsl.
//
// G-buffer: texture a (RGBA16F) holds the demodulation colour and the material id; texture b
// (RGBA32F) the normal and the ray distance, which is all the filters read per tap (a software
// rasteriser reads 32-bit floats faster than it unpacks half floats). The sky leaves zeros and
// depth 1.

// The scene stands in front of where the re-initialised camera stands, looking along VIEW.
const vec3 VIEW = vec3(-0.97537, 0.0, 0.22058);
const vec3 SIDE = vec3(-0.22058, 0.0, -0.97537);
const vec3 EYE = vec3(0.062, 0.0, 1.181);
const float FLOOR_Y = -0.9;
const vec4 WHITE_BALL = vec4(EYE + VIEW * 4.2 - SIDE * 0.9 + vec3(0.0, FLOOR_Y + 0.75, 0.0), 0.75);
const vec4 STEEL_BALL = vec4(EYE + VIEW * 3.3 + SIDE * 0.85 + vec3(0.0, FLOOR_Y + 0.55, 0.0), 0.55);
const vec3 BLOCK_CENTRE = EYE + VIEW * 6.0 + SIDE * 1.9 + vec3(0.0, FLOOR_Y + 1.0, 0.0);
const vec3 BLOCK_HALF = vec3(0.6, 1.0, 0.6);
const vec3 WALL_CENTRE = EYE + VIEW * 4.8 - SIDE * 2.4 + vec3(0.0, FLOOR_Y + 1.2, 0.0);
const vec3 WALL_HALF = vec3(3.2, 1.2, 0.12);

const int SKY = 0, FLOOR = 1, WHITE = 2, STEEL = 3, GREEN = 4, RED = 5;

struct Surface {
    float t;
    vec3 normal;
    int id;
};

Surface trace_scene(vec3 ro, vec3 rd)
{
    Surface s = Surface(NO_HIT, vec3(0.0), SKY);
    if (rd.y < 0.0 && ro.y > FLOOR_Y) {
        float t = (FLOOR_Y - ro.y) / rd.y;
        if (t > 1e-3 && t < 60.0)
            s = Surface(t, vec3(0.0, 1.0, 0.0), FLOOR);
    }
    float t = hit_sphere(ro, rd, WHITE_BALL);
    if (t < s.t)
        s = Surface(t, normalize(ro + rd * t - WHITE_BALL.xyz), WHITE);
    t = hit_sphere(ro, rd, STEEL_BALL);
    if (t < s.t)
        s = Surface(t, normalize(ro + rd * t - STEEL_BALL.xyz), STEEL);
    vec3 n;
    t = hit_box(ro, rd, BLOCK_CENTRE, BLOCK_HALF, n);
    if (t < s.t)
        s = Surface(t, n, GREEN);
    t = hit_box(ro, rd, WALL_CENTRE, WALL_HALF, n);
    if (t < s.t)
        s = Surface(t, n, RED);
    return s;
}

bool occluded(vec3 ro, vec3 rd)
{
    vec3 n;
    return hit_sphere(ro, rd, WHITE_BALL) < NO_HIT || hit_sphere(ro, rd, STEEL_BALL) < NO_HIT ||
           hit_box(ro, rd, BLOCK_CENTRE, BLOCK_HALF, n) < NO_HIT || hit_box(ro, rd, WALL_CENTRE, WALL_HALF, n) < NO_HIT;
}

// Diffuse albedo, or the reflectance of the steel; the renderers light surfaces without it and the
// last à-trous iteration multiplies it back, so the filter never blurs texture.
vec3 surface_colour(int id, vec3 p)
{
    if (id == FLOOR) {
        vec2 tile = floor(p.xz * 1.25);
        float grout = step(0.93, max(fract(p.x * 1.25), fract(p.z * 1.25)));
        vec3 stone = mix(vec3(0.58, 0.55, 0.5), vec3(0.48, 0.46, 0.43), mod(tile.x + tile.y, 2.0));
        return mix(stone, vec3(0.25, 0.24, 0.23), grout);
    }
    if (id == WHITE)
        return vec3(0.8, 0.8, 0.78);
    if (id == STEEL)
        return vec3(0.9, 0.88, 0.85);
    if (id == GREEN)
        return vec3(0.2, 0.5, 0.24);
    return vec3(0.7, 0.13, 0.1);
}
const float STEEL_ROUGHNESS = 0.12;

// The G-buffer of a pixel.
struct GPixel {
    vec3 normal;
    int id;
    vec3 colour;
    float t;
};

GPixel read_g(sampler2D a, sampler2D b, ivec2 pixel)
{
    vec4 ta = texelFetch(a, pixel, 0);
    vec4 tb = texelFetch(b, pixel, 0);
    return GPixel(tb.xyz, int(ta.w + 0.5), ta.rgb, tb.w);
}

// Sky importance sampling. The prefiltered map holds radiance times the cosine of the latitude
// (the solid angle of a texel row), and its mip averages make a pyramid: walking down from the
// top picks a texel in proportion to the light it sends. The density of a direction is then
// luminance / (2 PI^2 * the pyramid's mean), the same whether the direction was walked to or not.
float sky_top(sampler2D filtered)
{
    return luminance(texelFetch(filtered, ivec2(0), textureQueryLevels(filtered) - 1).rgb);
}

float sky_pdf(float radiance_luminance, float mean) { return (radiance_luminance + 1e-4) / (2.0 * PI * PI * mean); }

// One step of the walk: picks among children of the given weights (w3 is what the parent leaves
// for the last), rescales u.x into the chosen child's share, and returns the chosen weight.
float pick_child(inout float u, inout ivec2 texel, float w0, float w1, float w2, float w3)
{
    float a = w0, b = a + w1, c = b + w2;
    float pick = u * (c + w3);
    bool past_a = pick >= a, past_b = pick >= b, past_c = pick >= c;
    float below = past_c ? c : past_b ? b : past_a ? a : 0.0;
    float chosen = past_c ? w3 : past_b ? w2 : past_a ? w1 : w0;
    // Reuse the one random number: rescale it into the chosen child's share.
    u = clamp((pick - below) / max(chosen, 1e-12), 0.0, 0.99999);
    texel += ivec2(past_a != past_b || past_c ? 1 : 0, past_b ? 1 : 0);
    return chosen;
}

// Walks the pyramid from its top (of luminance `top`) to a level-0 texel, returned in `texel`, and
// gives a direction within it. A parent is the mean of its children, so three reads per level
// are enough: the fourth child is what the parent leaves. Written without arrays or data-dependent
// branches: on a software rasteriser every lane of a group would run each branch.
vec3 sample_sky(sampler2D filtered, vec2 u, float top, out ivec2 texel)
{
    int levels = textureQueryLevels(filtered);
    // The 2 x 1 level under the 1 x 1 top: two children.
    // (A 1 x 1 map, the placeholder of a missing file, has one texel to pick.)
    texel = ivec2(0);
    float w0 = luminance(texelFetch(filtered, ivec2(0), max(levels - 2, 0)).rgb);
    float chosen = pick_child(u.x, texel, w0, max(2.0 * top - w0, 0.0) * float(levels > 1), 0.0, 0.0);
    for (int level = levels - 3; level >= 0; --level) {
        texel *= 2;
        w0 = luminance(texelFetch(filtered, texel, level).rgb);
        float w1 = luminance(texelFetch(filtered, texel + ivec2(1, 0), level).rgb);
        float w2 = luminance(texelFetch(filtered, texel + ivec2(0, 1), level).rgb);
        chosen = pick_child(u.x, texel, w0, w1, w2, max(4.0 * chosen - w0 - w1 - w2, 0.0));
    }
    vec2 uv = (vec2(texel) + u) / vec2(textureSize(filtered, 0));
    float longitude = (uv.x - 0.5) * 2.0 * PI;
    float latitude = (uv.y - 0.5) * PI;
    return vec3(cos(latitude) * sin(longitude), sin(latitude), -cos(latitude) * cos(longitude));
}

// Sky radiance at the texel the densities above are made of.
vec3 sky_texel(sampler2D hdri, vec3 d)
{
    ivec2 size = textureSize(hdri, 0);
    return texelFetch(hdri, min(ivec2(sky_map_uv(d) * vec2(size)), size - 1), 0).rgb;
}

// One sky sample for a diffuse point, picked by resampling a sky-map candidate and a cosine
// candidate (balance-heuristic weights). `weight` is the sum of the candidates' weights.
struct SkySample {
    vec3 dir;
    vec3 radiance;
    float target; // luminance of radiance times cosine at the point
    float weight;
};

SkySample sky_candidates(sampler2D hdri, sampler2D filtered, vec3 n, float top)
{
    ivec2 texel;
    vec3 from_map = sample_sky(filtered, rand2(), top, texel);
    vec3 from_cosine = sample_cosine(n, rand2());
    vec3 radiance_map = texelFetch(hdri, texel, 0).rgb;
    vec3 radiance_cos = sky_texel(hdri, from_cosine);
    float cos_map = max(dot(from_map, n), 0.0), cos_cos = max(dot(from_cosine, n), 0.0);
    float l_map = luminance(radiance_map), l_cos = luminance(radiance_cos);
    float mean = max(top, 1e-6);
    float w_map = l_map * cos_map / (sky_pdf(l_map, mean) + cos_map / PI);
    float w_cos = l_cos * cos_cos / (sky_pdf(l_cos, mean) + cos_cos / PI);
    float total = w_map + w_cos;
    bool take_map = rand() * total < w_map;
    return SkySample(take_map ? from_map : from_cosine, take_map ? radiance_map : radiance_cos,
                     take_map ? l_map * cos_map : l_cos * cos_cos, total);
}

// Where a pixel's one secondary look-up into the sky map goes, and what scales it.
struct SkyLookup {
    vec3 dir;
    float level;
    vec3 scale;
};

// Light leaving a surface toward a secondary ray: its colour times the sky's light over the
// hemisphere around its normal, read from a coarse level of the sky map (a cosine-wide blur), and
// without shadows: a cheap stand-in where a second sky sample per pixel would double the cost.
// The steel reflects the blurred sky.
SkyLookup secondary_lookup(sampler2D hdri, vec3 p, vec3 n, int id, vec3 rd)
{
    bool steel = id == STEEL;
    return SkyLookup(steel ? reflect(rd, n) : normalize(n + vec3(0.0, 0.3, 0.0)),
                     steel ? 3.0 : float(textureQueryLevels(hdri)) - 3.0, surface_colour(id, p));
}

vec3 sky_light(sampler2D hdri, SkyLookup l) { return l.scale * textureLod(hdri, sky_map_uv(l.dir), l.level).rgb; }

// Last frame's camera. Every value of the frame block costs a software rasteriser a loop over the
// lanes of a group, and its reads are never merged: a pass reads it once and hands it on.
struct PrevCamera {
    mat4 view;
    mat4 projection;
};
PrevCamera prev_camera() { return PrevCamera(globals.prev_view, globals.prev_projection); }

// Where a world point lay on last frame's target, or (-1, -1) when it was off screen or hidden there:
// its distance from last frame's camera and its normal disagree with last frame's G-buffer. (The
// distance is in the same texel as the normal; the depth texture would be one read more.)
ivec2 reproject(PrevCamera camera, vec3 p, vec3 n, sampler2D g_b_prev)
{
    vec4 view = camera.view * vec4(p, 1.0);
    vec4 clip = camera.projection * view;
    ivec2 size = textureSize(g_b_prev, 0);
    ivec2 pixel = ivec2(floor((clip.xy / clip.w * 0.5 + 0.5) * vec2(size)));
    bool inside = clip.w > 0.0 && all(greaterThanEqual(pixel, ivec2(0))) && all(lessThan(pixel, size));
    vec4 before = texelFetch(g_b_prev, clamp(pixel, ivec2(0), size - 1), 0);
    float expected = length(view.xyz);
    bool same = abs(before.w - expected) <= 0.03 * expected && dot(n, before.xyz) >= 0.9;
    return inside && same ? pixel : ivec2(-1);
}

// "PT" keeps in .a the frames in a pixel's blend and where its point lay last frame, so that the
// variance pass follows it without reprojecting again (the camera matrices are the dearest part of
// reprojection on a software rasteriser): frames + 64 * ((dx + 128) + 256 * (dy + 128)), an integer
// well inside a 32-bit float's exact range. The sky and a cleared target hold 0.
struct PtHistory {
    float frames;
    ivec2 motion; // last frame's pixel minus this one's
};

PtHistory pt_history(float a)
{
    int code = int(a);
    return PtHistory(float(code & 63), ivec2((code >> 6) & 255, code >> 14) - 128);
}

// This frame's lighting blended into last frame's at the same surface point, over at most 32
// frames so that lighting changes still show. A point last frame did not hold (a reset, a
// disocclusion, or a move of 128 pixels or more) starts the blend afresh.
vec4 accumulate(sampler2D prev_frame, ivec2 pixel, ivec2 prev_pixel, vec3 lighting)
{
    ivec2 motion = prev_pixel - pixel;
    bool kept = prev_pixel.x >= 0 && all(lessThan(abs(motion), ivec2(128)));
    vec4 prev = kept ? texelFetch(prev_frame, prev_pixel, 0) : vec4(0.0);
    float frames = min(pt_history(prev.a).frames + 1.0, 32.0);
    int code = kept ? (motion.x + 128) + 256 * (motion.y + 128) : 0;
    return vec4(mix(prev.rgb, lighting, 1.0 / frames), frames + 64.0 * float(code));
}

// Bright rare paths would stay as blotches through the filter: keep each frame's lighting bounded.
vec3 clamp_lighting(vec3 c)
{
    float l = luminance(c);
    return l > 24.0 ? c * (24.0 / l) : c;
}
