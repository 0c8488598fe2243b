#version 450 core
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_draw_parameters : enable

// The prelude of every shader stage: the storage blocks bound for the whole run and the way
// textures and buffers reach a shader. Textures given to a program by name are ordinary sampler or
// image uniforms; buffers given by name are storage blocks (BUFFER_BLOCK below); texture slots
// stored in data are read through the slot-array macros. The engine binds them when the program is
// used, so a shader never chooses a unit or a binding of its own except for the fixed ones here.

// Per-frame values, written by the engine after the texture handle table of "Buff shared".
struct FrameGlobals {
    mat4 view;
    mat4 projection; // sub-pixel jitter included
    mat4 prev_view;
    mat4 prev_projection;
    mat4 inv_view;
    mat4 inv_projection;
    vec3 camera_position;
    float dt;
    vec3 camera_forward;
    float fov;
    vec2 jitter;
    vec2 prev_jitter;
    float width;
    float height;
    vec2 mouse_ndc; // y up
    vec2 mouse_uv;  // 0 to 1, y down
    float time;
    float camera_near;
    float camera_far;
    float ambient_light;
    int frame;
    int left_down;
    int left_pressed;
    int right_down;
    int right_pressed;
    int middle_pressed;
    uint64_t indices_address;
    uint64_t verts_address;
    uint64_t normals_address;
    uint64_t texcoords_address;
};

// "Buff shared" (binding 0): the texture handle table, then the per-frame values at byte 4096.
layout(std430, binding = 0) buffer SharedBuffer {
    uint64_t texture_handles[256];
    uint64_t image_handles[256]; // all ones: the texture has no image form
    FrameGlobals globals;
};

// One light as the engine packs it: 144 words.
struct PackedLight {
    vec3 position;
    int type; // 0 directional, 1 point
    float near;
    float far;
    float param;
    float pad0;
    vec3 colour; // colour x intensity
    float pad1;
    vec3 direction;
    float pad2;
    mat4 view;
    mat4 projection;
    mat4 face_views[6]; // point lights: +X, -X, +Y, -Y, +Z, -Z
};

// "Buff lights" (binding 2): the live light count, the shadow-map slot of the light in each of
// the first 64 pool slots, then one record per live light.
layout(std430, binding = 2) buffer LightBuffer {
    int light_count;
    int light_pad[3];
    int shadow_map_slots[64];
    PackedLight lights[];
};

// The same header and first 16 records as uniform block 2. A fragment stage that loops over the
// lights reads them here: this rasteriser reads storage buffers in fragment stages lane by lane,
// uniform blocks with one gather. (In std140 the slots lie four to an ivec4.)
layout(std140, binding = 2) uniform LightUniforms {
    int light_count;
    ivec4 shadow_map_slots[16];
    PackedLight lights[16];
} light_uniforms;

// The loaded model's merged geometry, bound whenever a model is loaded.
layout(std430, binding = 3) buffer ModelIndices { uint model_indices[]; };
layout(std430, binding = 4) buffer ModelVerts { float model_verts[]; };
layout(std430, binding = 10) buffer ModelNormals { float model_normals[]; };
layout(std430, binding = 11) buffer ModelTexcoords { float model_texcoords[]; };

// A vertex of a model's mesh: the mesh-local index at index offset + n (n = gl_VertexID of the
// mesh's draw), then its position, normal and texture coordinates from their own mesh offsets.
uint model_index(int indices_offs, int n) { return model_indices[indices_offs + n]; }
vec3 model_vertex(int verts_offs, uint index)
{
    int i = 4 * (verts_offs + int(index));
    return vec3(model_verts[i], model_verts[i + 1], model_verts[i + 2]);
}
vec3 model_normal(int normals_offs, uint index)
{
    int i = 4 * (normals_offs + int(index));
    return vec3(model_normals[i], model_normals[i + 1], model_normals[i + 2]);
}
vec2 model_texcoord(int tex_coords_offs, uint index)
{
    int i = 2 * (tex_coords_offs + int(index));
    return vec2(model_texcoords[i], model_texcoords[i + 1]);
}

// The per-draw record of an entity mesh in a multi-draw: record gl_DrawIDARB of the buffer the
// program receives as "mdi_uniforms_buff" (BUFFER_BLOCK(mdi_uniforms_buff, MdiDrawUniforms)).
// 224 bytes, the engine's MdiDrawUniforms; the offsets are element numbers for the functions above.
struct MdiDrawUniforms {
    mat4 rot_mat;
    mat4 mat;
    mat4 prev_mat;
    int buff_tex_coords_offs;
    int buff_verts_offs;
    int buff_vert_indices_offs;
    int buff_normals_offs;
    int tex_albedo; // slot-texture slot; 0 when the mesh has no albedo texture
    int has_albedo_tex;
    int reserved0;
    int reserved1;
};

// A buffer a program receives by name with `set_buffer`: BUFFER_BLOCK(particles, Particle) declares
// the block "particles" whose records are particles_data[].
#define BUFFER_BLOCK(name, Type) layout(std430) buffer name { Type name##_data[]; }

// A sampler array for textures whose table slots are stored in data (`use_slot_textures`): the
// engine binds the textures to the array and fills <name>_index, which maps a slot to its entry.
// Slots the program was not given read entry 0.
#define SLOT_SAMPLER_ARRAY(name, SamplerType) \
    uniform SamplerType name[16];             \
    uniform int name##_index[256];            \
    int name##_entry(int slot) { return name##_index[clamp(slot, 0, 255)]; }

// The slot may differ between neighbouring fragments of one draw (one per 2D rectangle), and GLSL
// 4.50 leaves indexing a sampler array with such a value undefined: the look-ups select among
// constant indices, with the derivatives taken before any branch (`slot_texture_grad` for callers
// that sample inside their own branches).
#define SLOT_TEXTURES                                                                      \
    SLOT_SAMPLER_ARRAY(slot_textures, sampler2D)                                           \
    vec4 slot_texture_grad(int slot, vec2 uv, vec2 dx, vec2 dy)                            \
    {                                                                                      \
        switch (slot_textures_entry(slot)) {                                               \
        case 1: return textureGrad(slot_textures[1], uv, dx, dy);                          \
        case 2: return textureGrad(slot_textures[2], uv, dx, dy);                          \
        case 3: return textureGrad(slot_textures[3], uv, dx, dy);                          \
        case 4: return textureGrad(slot_textures[4], uv, dx, dy);                          \
        case 5: return textureGrad(slot_textures[5], uv, dx, dy);                          \
        case 6: return textureGrad(slot_textures[6], uv, dx, dy);                          \
        case 7: return textureGrad(slot_textures[7], uv, dx, dy);                          \
        case 8: return textureGrad(slot_textures[8], uv, dx, dy);                          \
        case 9: return textureGrad(slot_textures[9], uv, dx, dy);                          \
        case 10: return textureGrad(slot_textures[10], uv, dx, dy);                        \
        case 11: return textureGrad(slot_textures[11], uv, dx, dy);                        \
        case 12: return textureGrad(slot_textures[12], uv, dx, dy);                        \
        case 13: return textureGrad(slot_textures[13], uv, dx, dy);                        \
        case 14: return textureGrad(slot_textures[14], uv, dx, dy);                        \
        case 15: return textureGrad(slot_textures[15], uv, dx, dy);                        \
        default: return textureGrad(slot_textures[0], uv, dx, dy);                         \
        }                                                                                  \
    }                                                                                      \
    vec4 slot_texture(int slot, vec2 uv) { return slot_texture_grad(slot, uv, dFdx(uv), dFdy(uv)); } \
    vec4 slot_texel_fetch(int slot, ivec2 texel, int level)                                \
    {                                                                                      \
        switch (slot_textures_entry(slot)) {                                               \
        case 1: return texelFetch(slot_textures[1], texel, level);                         \
        case 2: return texelFetch(slot_textures[2], texel, level);                         \
        case 3: return texelFetch(slot_textures[3], texel, level);                         \
        case 4: return texelFetch(slot_textures[4], texel, level);                         \
        case 5: return texelFetch(slot_textures[5], texel, level);                         \
        case 6: return texelFetch(slot_textures[6], texel, level);                         \
        case 7: return texelFetch(slot_textures[7], texel, level);                         \
        case 8: return texelFetch(slot_textures[8], texel, level);                         \
        case 9: return texelFetch(slot_textures[9], texel, level);                         \
        case 10: return texelFetch(slot_textures[10], texel, level);                       \
        case 11: return texelFetch(slot_textures[11], texel, level);                       \
        case 12: return texelFetch(slot_textures[12], texel, level);                       \
        case 13: return texelFetch(slot_textures[13], texel, level);                       \
        case 14: return texelFetch(slot_textures[14], texel, level);                       \
        case 15: return texelFetch(slot_textures[15], texel, level);                       \
        default: return texelFetch(slot_textures[0], texel, level);                        \
        }                                                                                  \
    }

// Shadow maps by their table slot ("Buff lights" shadow_map_slots): depth read back as a float. As
// for the cube maps below, the slot must be the same for the whole draw.
#define SHADOW_MAPS                                                                            \
    SLOT_SAMPLER_ARRAY(shadow_maps, sampler2D)                                                 \
    float shadow_map_depth(int slot, vec2 uv) { return texture(shadow_maps[shadow_maps_entry(slot)], uv).r; }

// The slot must be the same for every invocation of a draw (a light's, read from uniform data in a
// loop over the lights): GLSL 4.50 leaves indexing a sampler array with a value that differs between
// invocations undefined, and llvmpipe then reads every texel of a group of pixels through the first
// pixel's sampler.
#define SHADOW_CUBE_MAPS                                                                       \
    SLOT_SAMPLER_ARRAY(shadow_cube_maps, samplerCube)                                          \
    float shadow_cube_depth(int slot, vec3 direction)                                          \
    {                                                                                          \
        return textureLod(shadow_cube_maps[shadow_cube_maps_entry(slot)], direction, 0.0).r;   \
    }
