// The inputs of the game's full-screen fragment stages from scene_zyb_2024/screen.vert, and the
// camera functions of common.glsl in terms of them.
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 far_ray;
layout(location = 2) flat in vec4 camera_and_far;
layout(location = 3) flat in vec4 near_size_light;
layout(location = 4) flat in int frame;
layout(location = 5) flat in vec3 zenith_sky;
layout(location = 6) flat in int gi_block_size; // gi_block() of the pass's "gi_tex"
layout(location = 7) flat in mat4 view_projection; // the camera's, jitter included

ivec2 screen_size()
{
    return ivec2(near_size_light.yz);
}

float screen_linear_depth(float depth)
{
    return linear_depth_between(depth, near_size_light.x, camera_and_far.w);
}

// The world position of this pixel's depth: along the view axis the ray's far end lies at the far
// plane's distance.
vec3 screen_world_position(float depth)
{
    return camera_and_far.xyz + far_ray * (screen_linear_depth(depth) / camera_and_far.w);
}
