// What the game's passes share: the G-buffer's encodings, positions from depth, the sky map and the
// light records by pool slot.

const float PI = 3.14159265;
const uint MATERIAL_SURFACE = 0u;
const uint MATERIAL_EMISSIVE = 1u;

// A unit normal folded onto an octahedron and stored as two bytes.
uint encode_normal(vec3 n)
{
    n /= abs(n.x) + abs(n.y) + abs(n.z);
    vec2 e = n.z >= 0.0 ? n.xy : (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    uvec2 q = uvec2(clamp(e * 0.5 + 0.5, 0.0, 1.0) * 255.0 + 0.5);
    return q.x | (q.y << 8);
}

vec3 decode_normal(uint code)
{
    vec2 e = vec2(float(code & 255u), float((code >> 8) & 255u)) / 255.0 * 2.0 - 1.0;
    vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0)
        n.xy = (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return normalize(n);
}

// World position of a pixel from its depth (0 to 1) through the camera's inverse matrices.
vec3 world_from_depth(vec2 uv, float depth)
{
    vec4 clip = vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    vec4 view = globals.inv_projection * clip;
    view /= view.w;
    return (globals.inv_view * view).xyz;
}

// Distance along the view axis of a depth-buffer value (0 to 1).
float linear_depth_between(float depth, float n, float f)
{
    float z = depth * 2.0 - 1.0;
    return 2.0 * n * f / (f + n - z * (f - n));
}

float linear_depth(float depth)
{
    return linear_depth_between(depth, globals.camera_near, globals.camera_far);
}

vec3 view_ray(vec2 uv)
{
    return normalize(world_from_depth(uv, 1.0) - globals.camera_position);
}

// atan(y, x) and acos(y) to within 3e-4 radians: the built-in ones cost this rasteriser several
// times as much, for every pixel of a pass.
float fast_atan2(float y, float x)
{
    float a = min(abs(x), abs(y)) / max(max(abs(x), abs(y)), 1e-20);
    float s = a * a;
    float r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    r = abs(y) > abs(x) ? 0.5 * PI - r : r;
    r = x < 0.0 ? PI - r : r;
    return y < 0.0 ? -r : r;
}

float fast_acos(float y)
{
    float a = abs(y);
    float r = sqrt(max(1.0 - a, 0.0)) * (((-0.0187293 * a + 0.0742610) * a - 0.2121144) * a + 1.5707288);
    return y < 0.0 ? PI - r : r;
}

// The equirectangular sky map in a world direction.
vec3 sky(sampler2D hdri, vec3 dir)
{
    vec2 uv = vec2(fast_atan2(dir.z, dir.x) / (2.0 * PI) + 0.5, fast_acos(clamp(dir.y, -1.0, 1.0)) / PI);
    return textureLod(hdri, uv, 0.0).rgb;
}

// A cubic close to the sRGB curve (within 0.002): pow costs a logarithm and an exponential per
// channel and pixel here.
vec3 srgb_to_linear(vec3 c)
{
    return c * (c * (c * 0.305306011 + 0.682171111) + 0.012522878);
}

// The inverse of srgb_to_linear: a square-root guess refined by one Newton step on the cubic, so a
// colour stored encoded in 8 bits and decoded by srgb_to_linear comes back as it was (to within
// 1% from 0.002 up), dark tones included.
vec3 linear_to_srgb(vec3 c)
{
    c = max(c, vec3(0.0));
    vec3 s = 1.138 * sqrt(c) - 0.138 * c;
    vec3 slope = s * (s * 0.915918033 + 1.364342222) + 0.012522878;
    return clamp(s - (srgb_to_linear(s) - c) / slope, 0.0, 1.0);
}

float luminance(vec3 c)
{
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// The indirect light is kept at a lower resolution: one texel per block of B x B pixels, in the
// lower-left corner of its full-size images, the first texel's alpha holding B. A texel stands for
// the pixel at the middle of its block.
int gi_block(sampler2D gi)
{
    return max(int(texelFetch(gi, ivec2(0), 0).a + 0.5), 1);
}

// Blocks are 1, 2 or 4 pixels wide, so dividing by one is a shift: this rasteriser has no vector
// integer division and divides lane by lane, several times a pixel.
int gi_block_shift(int block)
{
    return block >> 1;
}

ivec2 gi_size(ivec2 size, int block)
{
    return (size + block - 1) >> gi_block_shift(block);
}

// The pixel of a block that turns each frame, from its lower-left corner (frame numbers are not
// negative).
ivec2 gi_turn_offset(int frame_number, int block)
{
    int turn = frame_number & (block * block - 1);
    return ivec2(turn & (block - 1), turn >> gi_block_shift(block));
}

// The filtering pass keeps its result in "Prev Frame GI Tex" for the next frame, in one of two
// corners side by side: frames of odd number write the right one and read last frame's from the
// left one, even frames the other way round, so no pass copies the texels over. Each corner's
// first texel holds the block size.
ivec2 gi_history_corner(int frame_number, ivec2 size, int block)
{
    return (frame_number & 1) == 1 ? ivec2(gi_size(size, block).x, 0) : ivec2(0);
}

// Where a texel of the corner at `corner` is kept. At an odd width the right corner of 2 x 2 blocks
// is one column wider than the image has room for: that column lies along the free row above both
// corners instead. Only an image too narrow for the row (or of one row) has texels share a place.
ivec2 gi_history_texel(ivec2 corner, ivec2 texel, ivec2 size, int block)
{
    ivec2 at = corner + texel;
    at = at.x < size.x ? at : ivec2(texel.y, gi_size(size, block).y);
    return min(at, size - 1);
}

ivec2 gi_block_centre(ivec2 texel, int block, ivec2 size)
{
    return min(texel * block + block / 2, size - 1);
}

// Packed record index of the light in a pool slot: live lights are packed in slot order.
int packed_light_index(int pool_slot)
{
    int index = 0;
    for (int j = 0; j < pool_slot && j < 64; ++j)
        index += shadow_map_slots[j] != -1 ? 1 : 0;
    return index;
}

// A per-pixel, per-frame hash in 0 to 1.
float hash(uvec3 v)
{
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    return float(v.x & 0xFFFFFFu) / float(0x1000000);
}
