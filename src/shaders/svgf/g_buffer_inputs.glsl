// The G-buffer as the passes after it receive it: this frame's side and last frame's.
uniform sampler2D g_buff_depth;
uniform sampler2D g_buff_depth_prev;
uniform sampler2D g_buff_tex_a;
uniform sampler2D g_buff_tex_b;
uniform sampler2D g_buff_tex_a_prev;
uniform sampler2D g_buff_tex_b_prev;
