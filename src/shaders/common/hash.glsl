// A 32-bit integer hash with good avalanche: scenes seed their random numbers from pixel, particle
// and frame numbers through it, so pictures repeat exactly from run to run.
uint hash_u(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
