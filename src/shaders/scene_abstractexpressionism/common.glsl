// Shared by the abstract-expressionism passes.
float luminance(vec3 c)
{
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// The video picture at uv (y up; the video's rows run top first).
vec3 video_colour(sampler2D video, vec2 uv)
{
    return texture(video, vec2(uv.x, 1.0 - uv.y)).rgb;
}

#include common/hash.glsl
