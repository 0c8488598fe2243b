// Draws a list of textures over each other, first to last. The list is raw 32-bit words, 7 per
// command (28 bytes): the texture's slot, its blend mode (0 over, 1 add), a tint (4 floats) that
// multiplies it, and how it is fitted to the target (0 stretch, 1 contain, 2 cover; the texture
// keeps its aspect in the last two). Where nothing is drawn the target stays clear.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

SLOT_TEXTURES
BUFFER_BLOCK(composite_commands, uint);
uniform int commands_cnt;

const int command_words = 7;

// The texture coordinate of the target's `uv` in a texture of `size`; outside 0..1 means not covered.
vec2 fitted(vec2 target_uv, vec2 size, int fit)
{
    if (fit == 0)
        return target_uv;
    float target_aspect = globals.width / globals.height;
    float aspect = size.x / size.y;
    bool wider = aspect > target_aspect;
    // contain fits the longer side; cover fits the shorter one and crops the rest
    vec2 scale = (wider == (fit == 1)) ? vec2(1.0, aspect / target_aspect) : vec2(target_aspect / aspect, 1.0);
    return (target_uv - 0.5) * scale + 0.5;
}

void main()
{
    vec4 result = vec4(0.0);
    for (int i = 0; i < commands_cnt; ++i) {
        int base = i * command_words;
        int slot = int(composite_commands_data[base]);
        int blend = int(composite_commands_data[base + 1]);
        vec4 tint = vec4(uintBitsToFloat(composite_commands_data[base + 2]),
                         uintBitsToFloat(composite_commands_data[base + 3]),
                         uintBitsToFloat(composite_commands_data[base + 4]),
                         uintBitsToFloat(composite_commands_data[base + 5]));
        int fit = int(composite_commands_data[base + 6]);

        // Every fragment reads the same command, so its slot indexes the sampler array uniformly:
        // one look-up instead of the per-fragment choice among all entries of slot_texture().
        int entry = slot_textures_entry(slot);
        vec2 texture_uv = fitted(uv, vec2(textureSize(slot_textures[entry], 0)), fit);
        vec4 layer = texture(slot_textures[entry], texture_uv) * tint;
        if (any(lessThan(texture_uv, vec2(0.0))) || any(greaterThan(texture_uv, vec2(1.0))))
            continue;
        if (blend == 1)
            result += layer;
        else
            result = layer + result * (1.0 - layer.a);
    }
    colour = result;
}
