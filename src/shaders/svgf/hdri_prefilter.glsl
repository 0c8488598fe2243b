// The sky map weighted by the solid angle of its rows (the cosine of the latitude), so that the
// mip pyramid built from it after this pass is a sampling pyramid of the light the sky sends.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;

void main()
{
    ivec2 size = textureSize(hdri_tex, 0);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float latitude = ((float(texel.y) + 0.5) / float(size.y) - 0.5) * 3.14159265;
    colour = vec4(texelFetch(hdri_tex, texel, 0).rgb * cos(latitude), 1.0);
}
