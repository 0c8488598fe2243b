// Fragment stage of shadow passes (built with SHADOW_MAP): the rasteriser writes the depth and
// nothing else is needed. Without SHADOW_MAP it shows that depth as grey.
#ifdef SHADOW_MAP
void main()
{
}
#else
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(vec3(gl_FragCoord.z), 1.0);
}
#endif
