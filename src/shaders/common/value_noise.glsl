// Tileable value noise for the cloud volumes: a hash per lattice point, blended smoothly, repeating
// every `period` cells across x and z so a volume tiles sideways. Periods are powers of two: the
// wrap is a mask, since integer division has no vector instruction on a CPU rasteriser.

float lattice_hash(ivec3 c)
{
    uvec3 q = uvec3(c) * uvec3(1597334673u, 3812015801u, 2798796415u);
    uint n = (q.x ^ q.y ^ q.z) * 1597334673u;
    return float(n >> 8) * (1.0 / 16777216.0);
}

float value_noise(vec3 p, int period)
{
    ivec3 i = ivec3(floor(p));
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    ivec2 x = ivec2(i.x, i.x + 1) & (period - 1);
    ivec2 z = ivec2(i.z, i.z + 1) & (period - 1);
    float a = mix(lattice_hash(ivec3(x.x, i.y, z.x)), lattice_hash(ivec3(x.y, i.y, z.x)), f.x);
    float b = mix(lattice_hash(ivec3(x.x, i.y + 1, z.x)), lattice_hash(ivec3(x.y, i.y + 1, z.x)), f.x);
    float c = mix(lattice_hash(ivec3(x.x, i.y, z.y)), lattice_hash(ivec3(x.y, i.y, z.y)), f.x);
    float d = mix(lattice_hash(ivec3(x.x, i.y + 1, z.y)), lattice_hash(ivec3(x.y, i.y + 1, z.y)), f.x);
    return mix(mix(a, b, f.y), mix(c, d, f.y), f.z);
}
