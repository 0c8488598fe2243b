// Weighted stippling: particle i owns the i-th point of a low-discrepancy sequence, carried through
// the picture's darkness distribution (inverse cumulative sums, rows then cells), so the particles
// together are spread as densely as the picture is dark and evenly within that. Each particle
// eases toward its point and is stirred where last frame's video track is bright, so the stipples
// flow and settle back onto the picture.
//   pass 0 (sim): move toward the target.
//   pass 1 (spawn): clear the cell counts; on reset also build the rows' cumulative sums from the
//                   picture and scatter the particles.
//   pass 2 (kill): a particle that left the picture is put back at its target; every particle is
//                  counted in its cell. On reset thread 0 sums the rows.
#include scene_stippling/particles.glsl

layout(local_size_x = 256) in;

uniform int pass;
uniform bool reset;
uniform usampler2D tex_vpt;  // last frame's track, at the window's size
uniform sampler2D source_tex;

float darkness(vec2 p)
{
    vec3 c = texture(source_tex, p).rgb;
    float luma = dot(c, vec3(0.299, 0.587, 0.114));
    return 0.01 + pow(1.0 - luma, 1.5); // a little everywhere, so white areas are not empty
}

float hash(uint n)
{
    n = (n << 13u) ^ n;
    n = n * (n * n * 15731u + 789221u) + 1376312589u;
    return float(n & 0x7fffffffu) / float(0x7fffffff);
}

// First row (then cell of `row`) whose cumulative darkness exceeds `value`.
int search_row_sums(float value)
{
    int low = 0, high = GRID - 1;
    while (low < high) {
        int mid = (low + high) / 2;
        if (row_cumulative[mid] > value) high = mid; else low = mid + 1;
    }
    return low;
}

int search_cells(int row, float value)
{
    int low = 0, high = GRID - 1;
    while (low < high) {
        int mid = (low + high) / 2;
        if (cell_cumulative[row * GRID + mid] > value) high = mid; else low = mid + 1;
    }
    return low;
}

vec2 target_of(uint i)
{
    // The R2 sequence: evenly spread points in the unit square.
    vec2 u = fract(vec2(0.5) + float(i) * vec2(0.7548776662, 0.5698402910));
    float total = row_cumulative[GRID - 1];
    int row = search_row_sums(u.y * total);
    float row_start = row > 0 ? row_cumulative[row - 1] : 0.0;
    float row_total = row_cumulative[row] - row_start;
    float within_row = (u.y * total - row_start) / max(row_total, 1e-6);
    float cell_value = u.x * cell_cumulative[row * GRID + GRID - 1];
    int cell = search_cells(row, cell_value);
    float cell_start = cell > 0 ? cell_cumulative[row * GRID + cell - 1] : 0.0;
    float cell_weight = cell_cumulative[row * GRID + cell] - cell_start;
    float within_cell = (cell_value - cell_start) / max(cell_weight, 1e-6);
    return (vec2(cell, row) + clamp(vec2(within_cell, within_row), 0.0, 1.0)) / float(GRID);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(PARTICLE_COUNT))
        return;
    vec4 particle = particles[i];

    if (pass == 0) {
        if (reset)
            return;
        vec2 target = target_of(i);
        ivec2 track_size = textureSize(tex_vpt, 0);
        uint track = texelFetch(tex_vpt, clamp(ivec2(particle.xy * vec2(track_size)), ivec2(0), track_size - 1), 0).r;
        float stir = float(min(track, 255u)) / 255.0;
        float angle = 6.2831853 * hash(i * 7919u + uint(globals.frame));
        vec2 velocity = particle.zw * 0.6 + (target - particle.xy) * 0.12 + stir * 0.004 * vec2(cos(angle), sin(angle));
        particles[i] = vec4(particle.xy + velocity, velocity);
        return;
    }

    if (pass == 1) {
        for (uint cell = i; cell < uint(GRID * GRID); cell += uint(PARTICLE_COUNT))
            cell_counts[cell] = 0u;
        if (!reset)
            return;
        if (i < uint(GRID)) {
            float sum = 0.0;
            for (int x = 0; x < GRID; ++x) {
                sum += darkness((vec2(x, i) + 0.5) / float(GRID));
                cell_cumulative[i * uint(GRID) + uint(x)] = sum;
            }
        }
        particles[i] = vec4(hash(i * 2u), hash(i * 2u + 1u), 0.0, 0.0);
        return;
    }

    if (reset && i == 0u) {
        float sum = 0.0;
        for (int row = 0; row < GRID; ++row) {
            sum += cell_cumulative[row * GRID + GRID - 1];
            row_cumulative[row] = sum;
        }
    }
    if (any(lessThan(particle.xy, vec2(0.0))) || any(greaterThanEqual(particle.xy, vec2(1.0)))) {
        particle = vec4(target_of(i), 0.0, 0.0);
        particles[i] = particle;
    }
    ivec2 cell = cell_of(particle.xy);
    atomicAdd(cell_counts[cell.y * GRID + cell.x], 1u);
}
