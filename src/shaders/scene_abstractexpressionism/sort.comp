// Sorts each row of the video by luminance with a counting sort in three passes over "sort_buff",
// which holds per row 256 buckets of three words: the pixel count (turned into the bucket's first
// position by pass 1) and the bucket's colour sums (5 bits a channel, red and green packed in one
// word, blue in the other).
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

const uint buckets = 256u;
const uint words = 3u; // count (then first position), red and green sums, blue sum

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
        if (id.x >= uint(size.x) || id.y >= uint(size.y) || !row_fits(id.y))
            return;
        vec2 uv = (vec2(id) + 0.5) / vec2(size);
        vec3 c = clamp(video_colour(input_tex, uv), 0.0, 1.0);
        uint bucket = min(uint(luminance(c) * 255.0 + 0.5), 255u);
        uvec3 c5 = uvec3(round(c * 31.0));
        uint at = record(id.y, bucket);
        atomicAdd(sort_buff_data[at], 1u);
        atomicAdd(sort_buff_data[at + 1u], (c5.r << 16) | c5.g);
        atomicAdd(sort_buff_data[at + 2u], c5.b);
    } else if (pass == 1) {
        if (id.y != 0u || id.x >= uint(size.y) || !row_fits(id.x))
            return;
        uint row = id.x;
        bool backwards = reversed(row);
        uint start = 0u;
        for (uint i = 0u; i < buckets; ++i) {
            uint bucket = backwards ? buckets - 1u - i : i;
            uint at = record(row, bucket);
            uint count = sort_buff_data[at];
            sort_buff_data[at] = start | (count << 16);
            start += count;
        }
    } else {
        if (id.x >= buckets || id.y >= uint(size.y) || !row_fits(id.y))
            return;
        uint at = record(id.y, id.x);
        uint first = sort_buff_data[at] & 0xFFFFu;
        uint count = sort_buff_data[at] >> 16;
        if (count == 0u)
            return;
        uint rg = sort_buff_data[at + 1u];
        vec3 mean = vec3(float(rg >> 16), float(rg & 0xFFFFu), float(sort_buff_data[at + 2u])) / (31.0 * float(count));
        for (uint x = first; x < first + count && x < uint(size.x); ++x)
            imageStore(sort_tex, ivec2(x, id.y), vec4(mean, 1.0));
    }
}
