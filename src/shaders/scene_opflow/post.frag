// Final pass into the window: the feedback picture with the motion field laid over it as colour
// (hue by direction, strength by speed), over a dusk-coloured canvas, with a soft vignette.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform vec2 res;
uniform sampler2D movec_tex;    // motion in pixels per frame (rg)
uniform sampler2D feedback_tex; // the feedback picture

void main()
{
    vec3 c = texture(feedback_tex, uv).rgb;
    vec2 motion = texture(movec_tex, uv).rg;
    float speed = length(motion);
    float angle = atan(motion.y, motion.x);
    vec3 hue = 0.5 + 0.5 * cos(angle + vec3(0.0, 2.094, 4.189));
    c = mix(c, hue, clamp(speed * 0.15, 0.0, 0.45));

    // A dusk-coloured canvas shows wherever the picture is darker, also before the video's first
    // picture has arrived.
    c = max(c, mix(vec3(0.03, 0.02, 0.08), vec3(0.12, 0.05, 0.2), uv.y));

    vec2 from_centre = (uv - 0.5) * vec2(1.0, res.y / res.x);
    c *= 1.0 - 1.2 * dot(from_centre, from_centre);
    colour = vec4(c, 1.0);
}
