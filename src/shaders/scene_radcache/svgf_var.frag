// The shared reservoir renderers' pass: see the included file.
#include svgf/svgf_var.glsl
