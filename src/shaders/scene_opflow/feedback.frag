// Feedback: last frame's picture is carried along the measured motion and slowly refreshed from the
// video, so moving things leave smeared, colour-shifted trails while still parts settle back to the
// video. Without motion the history converges on the video picture.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D prev_frame; // this pass's output one frame earlier (zeros on the first frame)
uniform sampler2D input_tex;  // the video (rows top first)
uniform sampler2D grad_tex;   // this frame's motion, pixels per frame in rg

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(prev_frame, 0));
    vec4 motion = texture(grad_tex, uv);
    float speed = length(motion.rg);

    // Pull the history from where the motion came from, a little further than measured.
    vec3 carried = texture(prev_frame, uv - motion.rg * texel * 1.5).rgb;
    vec3 video = texture(input_tex, vec2(uv.x, 1.0 - uv.y)).rgb;

    // Trails shift hue with the direction of motion.
    float angle = atan(motion.g, motion.r);
    vec3 tint = 0.5 + 0.5 * cos(angle + vec3(0.0, 2.094, 4.189));
    carried = mix(carried, carried * (0.6 + 0.8 * tint), clamp(speed * 0.05, 0.0, 0.3));

    float refresh = mix(0.12, 0.02, clamp(speed * 0.5, 0.0, 1.0));
    colour = vec4(mix(carried * 0.995, video, refresh), 1.0);
}
