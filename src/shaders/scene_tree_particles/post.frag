// Composes the frame: a dusk sky over a dark ground, bark where the splat's low half has weight
// and leaves where its high half has, each as coverage that saturates.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform usampler2D splat_tex;

void main()
{
    vec3 sky = mix(vec3(0.98, 0.72, 0.5), vec3(0.25, 0.3, 0.55), smoothstep(0.0, 1.0, uv.y));
    vec3 c = uv.y < 0.03 ? vec3(0.12, 0.1, 0.09) : sky;
    uint splat = texelFetch(splat_tex, ivec2(gl_FragCoord.xy), 0).r;
    float bark = 1.0 - exp(-float(splat & 0xffffu) / 6.0);
    float leaf = 1.0 - exp(-float(splat >> 16u) / 8.0);
    c = mix(c, vec3(0.18, 0.11, 0.07), bark);
    c = mix(c, mix(vec3(0.35, 0.6, 0.2), vec3(0.85, 0.55, 0.15), uv.x), leaf * 0.85);
    colour = vec4(c, 1.0);
}
