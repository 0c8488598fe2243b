// The shared reservoir renderers' pass: see the included file.
#include svgf/var_preblur.glsl
