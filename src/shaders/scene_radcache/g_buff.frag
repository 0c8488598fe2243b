// The shared reservoir renderers' pass: see the included file.
#include svgf/g_buff.glsl
