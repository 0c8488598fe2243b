// Physics-debug lines over the finished frame: with the scene's depth texture ("depth_tex", a
// texture slot) the parts of a line behind the scene's surfaces are drawn darker.
SLOT_TEXTURES

uniform int depth_tex;
uniform bool has_depth_tex;

layout(location = 0) in vec4 line_colour;
layout(location = 0) out vec4 colour;

const float hidden_brightness = 0.35;

void main()
{
    colour = line_colour;
    if (has_depth_tex) {
        float scene_depth = slot_texel_fetch(depth_tex, ivec2(gl_FragCoord.xy), 0).r;
        if (gl_FragCoord.z > scene_depth)
            colour.rgb *= hidden_brightness;
    }
}
