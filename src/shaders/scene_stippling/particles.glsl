// What "Particles buff B" (storage binding 12) holds for the stippling scene: the picture's
// darkness as cumulative sums (per grid row, and over the rows), the stipple count of each grid
// cell, and the particles. The grid covers the picture, row 0 at its bottom.
#define GRID 512
#define PARTICLE_COUNT 100000

layout(std430, binding = 12) buffer ParticlesB {
    float row_cumulative[GRID];     // darkness of rows 0..r, summed
    float cell_cumulative[GRID * GRID]; // darkness of cells 0..x of each row, summed
    uint cell_counts[GRID * GRID];  // stipples in each cell this frame
    vec4 particles[PARTICLE_COUNT]; // position in picture coordinates (0 to 1), velocity
};

ivec2 cell_of(vec2 p) { return clamp(ivec2(p * float(GRID)), ivec2(0), ivec2(GRID - 1)); }
