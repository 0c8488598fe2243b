// The two GPU records that draw one mesh of one entity without vertex attributes: the arrays-indirect
// command and the per-draw record the vertex shader finds by its draw index (record k belongs to
// command k). Both are plain data, filled from an entity and one of its meshes and copied into the
// engine's multi-draw buffers (MdiBuffers); the prelude declares the same record for the shaders.
#pragma once

#include "engine/Math.h"

#include <cstddef>
#include <cstdint>

struct Mesh;
struct WEntity;

// The GL arrays-indirect command: `count` vertices pulled by index from the mesh's indices.
struct MdiDrawCommand {
    uint32_t count = 0;
    uint32_t instance_count = 1;
    uint32_t first = 0;
    uint32_t base_instance = 0;
};
static_assert(sizeof(MdiDrawCommand) == 16);

// Offsets are element numbers in the model's merged geometry buffers: a vertex of the draw is vertex
// `buff_verts_offs` + its mesh-local index, with its normal and texture coordinates at the same
// mesh-local index from their own offsets.
struct MdiDrawUniforms {
    mat4 rot_mat;
    mat4 mat;
    mat4 prev_mat;
    int32_t buff_tex_coords_offs = 0; // pair number in "Buff Texcoords"
    int32_t buff_verts_offs = 0;      // vertex number in "Buff Verts"
    int32_t buff_vert_indices_offs = 0; // index number in "Buff Indices"
    int32_t buff_normals_offs = 0;    // normal number in "Buff Normals"
    int32_t tex_albedo = 0;           // texture-table slot of the first diffuse texture, 0 without one
    int32_t has_albedo_tex = 0;
    int32_t reserved[2] = {0, 0};
};
static_assert(sizeof(MdiDrawUniforms) == 224);
static_assert(offsetof(MdiDrawUniforms, rot_mat) == 0);
static_assert(offsetof(MdiDrawUniforms, mat) == 64);
static_assert(offsetof(MdiDrawUniforms, prev_mat) == 128);
static_assert(offsetof(MdiDrawUniforms, buff_tex_coords_offs) == 192);
static_assert(offsetof(MdiDrawUniforms, buff_verts_offs) == 196);
static_assert(offsetof(MdiDrawUniforms, buff_vert_indices_offs) == 200);
static_assert(offsetof(MdiDrawUniforms, buff_normals_offs) == 204);
static_assert(offsetof(MdiDrawUniforms, tex_albedo) == 208);
static_assert(offsetof(MdiDrawUniforms, has_albedo_tex) == 212);
static_assert(offsetof(MdiDrawUniforms, reserved) == 216);

// One vertex per entry of the mesh's index list.
MdiDrawCommand mdi_draw_command(const Mesh& mesh);
// The entity's matrices of this frame and the mesh's place in the geometry buffers and albedo.
MdiDrawUniforms mdi_draw_uniforms(const WEntity& entity, const Mesh& mesh);
