// Sorts each row of the video by luminance with a counting sort in three passes over "sort_buff".
// Per row the buffer holds 128 luminance buckets of three words:
//   word 0: the bucket's pixel count (low 12 bits) and red sum (high 20 bits): one atomic add counts
//           a pixel and its red;
//   word 1: the green sum (low 20 bits); pass 1 puts the bucket's first position in the high 12;
//   word 2: the blue sum.
// Channels are summed at 8 bits, and 4095 pixels of 255 stay below 2^20, so no field carries into
// the next on rows of up to 4095 pixels (a 4K window has 3840). At 384 words a row the buffer's
// 4,096,000 bytes hold 2666 rows, all 2160 of a 4K window; with one bucket per 8-bit level they
// would hold only 1333. A streak steps by 1/128 in brightness, too little to see. Pixels past
// either limit keep the video's own colour rather than leaving a hole.
//   pass 0, one thread a pixel: count the pixel into its luminance bucket and add its colour.
//   pass 1, one thread a row: running sum of the counts, so each bucket knows where it starts; the
//           row's mean brightness from "cumsum_buff" tilts the order, dark rows sorting backwards.
//   pass 2, one thread a bucket of a row: fill the bucket's span of the row with its mean colour.
// The result is a picture of sorted colour streaks, one row at a time.
layout(local_size_x = 16, local_size_y = 16) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D input_tex;
uniform int pass;
layout(rgba16f) uniform writeonly image2D sort_tex;
BUFFER_BLOCK(sort_buff, uint);
BUFFER_BLOCK(cumsum_buff, float);

const uint buckets = 128u;
const uint words = 3u;
const uint widest = 4095u; // the count's and the first position's 12 bits
const uint low12 = 0xFFFu;
const uint low20 = 0xFFFFFu;

uint record(uint row, uint bucket)
{
    return (row * buckets + bucket) * words;
}

bool row_fits(uint row)
{
    return record(row + 1u, 0u) <= uint(sort_buff_data.length());
}

// Dark rows (by the running sums' row mean) sort from bright to dark.
bool reversed(uint row)
{
    return row < uint(cumsum_buff_data.length()) && cumsum_buff_data[row] < 0.02;
}

void main()
{
    ivec2 size = imageSize(sort_tex);
    uvec2 id = gl_GlobalInvocationID.xy;
    if (pass == 0) {
        if (id.x >= uint(size.x) || id.y >= uint(size.y))
            return;
        vec2 uv = (vec2(id) + 0.5) / vec2(size);
        vec3 c = clamp(video_colour(input_tex, uv), 0.0, 1.0);
        if (id.x >= widest || !row_fits(id.y)) {
            imageStore(sort_tex, ivec2(id), vec4(c, 1.0));
            return;
        }
        uint bucket = min(uint(luminance(c) * float(buckets - 1u) + 0.5), buckets - 1u);
        uvec3 c8 = uvec3(round(c * 255.0));
        uint at = record(id.y, bucket);
        atomicAdd(sort_buff_data[at], 1u | (c8.r << 12));
        atomicAdd(sort_buff_data[at + 1u], c8.g);
        atomicAdd(sort_buff_data[at + 2u], c8.b);
    } else if (pass == 1) {
        if (id.y != 0u || id.x >= uint(size.y) || !row_fits(id.x))
            return;
        uint row = id.x;
        bool backwards = reversed(row);
        uint start = 0u;
        for (uint i = 0u; i < buckets; ++i) {
            uint at = record(row, backwards ? buckets - 1u - i : i);
            sort_buff_data[at + 1u] |= start << 20;
            start += sort_buff_data[at] & low12;
        }
    } else {
        if (id.x >= buckets || id.y >= uint(size.y) || !row_fits(id.y))
            return;
        uint at = record(id.y, id.x);
        uint count_red = sort_buff_data[at];
        uint count = count_red & low12;
        if (count == 0u)
            return;
        uint first_green = sort_buff_data[at + 1u];
        uint first = first_green >> 20;
        vec3 sums = vec3(float(count_red >> 12), float(first_green & low20), float(sort_buff_data[at + 2u]));
        vec3 mean = sums / (255.0 * float(count));
        for (uint x = first; x < first + count; ++x)
            imageStore(sort_tex, ivec2(x, id.y), vec4(mean, 1.0));
    }
}
