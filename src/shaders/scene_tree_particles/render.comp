// Splats every live particle into "splat_tex": bark and tips into the low 16 bits, leaves into
// the high 16, as small discs whose size follows the branch width. With "indirect_dispatch" on it
// also writes next frame's simulation dispatch: enough groups of 32 for the slots handed out,
// counted down from the last one. A resetting frame asks for every slot: the next frame's
// substeps clear the other particle buffer, which this frame's did not write.
#include scene_tree_particles/common.glsl

layout(local_size_x = 64) in;

uniform sampler2D blue_noise_tex;
layout(r32ui) uniform uimage2D splat_tex;
uniform bool indirect_dispatch;
uniform bool to_reset;
BUFFER_BLOCK(dispatch_indirect_buffer, uint);

void main()
{
    uint slot = gl_GlobalInvocationID.x;
    if (slot == 0u && indirect_dispatch) {
        uint used = to_reset ? uint(CAPACITY) : uint(free_words[2]);
        dispatch_indirect_buffer_data[0] = (used + 31u) / 32u;
        dispatch_indirect_buffer_data[1] = 1u;
        dispatch_indirect_buffer_data[2] = 1u;
    }
    if (slot >= uint(CAPACITY))
        return;
    Particle p = particles_out[slot];
    int kind = int(p.life.w);
    if (kind == KIND_NONE)
        return;

    ivec2 size = imageSize(splat_tex);
    vec2 uv = vec2(p.position.x / aspect(), p.position.y) * 0.5 + 0.5;
    // Seeded by the particle, not its slot: slots are handed out in no fixed order.
    vec2 jitter = texelFetch(blue_noise_tex, ivec2(p.seed.x % 64u, (p.seed.x / 64u) % 64u), 0).rg - 0.5;
    vec2 centre = uv * vec2(size) + (kind == KIND_LEAF ? jitter * 3.0 : vec2(0.0));
    float scale = float(size.y) / 360.0;
    float radius = max(0.7, (kind == KIND_LEAF ? 2.2 : p.velocity.z) * scale);
    float fade = kind == KIND_LEAF ? 1.0 - smoothstep(0.8, 1.0, p.life.x / p.life.y) : 1.0;
    int reach = int(ceil(radius));
    for (int y = -reach; y <= reach; ++y)
        for (int x = -reach; x <= reach; ++x) {
            ivec2 pixel = ivec2(centre) + ivec2(x, y);
            if (any(lessThan(pixel, ivec2(0))) || any(greaterThanEqual(pixel, size)))
                continue;
            float d = length(vec2(pixel) + 0.5 - centre);
            uint weight = uint(8.0 * fade * clamp(radius + 0.5 - d, 0.0, 1.0));
            if (weight > 0u)
                imageAtomicAdd(splat_tex, pixel, kind == KIND_LEAF ? weight << 16u : weight);
        }
}
