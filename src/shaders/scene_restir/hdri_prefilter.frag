// The shared reservoir renderers' pass: see the included file.
#include svgf/hdri_prefilter.glsl
