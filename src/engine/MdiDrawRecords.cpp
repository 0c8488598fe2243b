/*
 * Builds one mesh's indirect command and per-draw record: the command draws one vertex per mesh
 * index, and the record copies the entity's three matrices and the mesh's geometry offsets.
 */
#include "engine/MdiDrawRecords.h"

#include "engine/WEntity.h"
#include "engine/model/Mesh.h"
#include "gl/Texture.h"

MdiDrawCommand mdi_draw_command(const Mesh& mesh)
{
    MdiDrawCommand command;
    command.count = static_cast<uint32_t>(mesh.indices.size());
    return command;
}

MdiDrawUniforms mdi_draw_uniforms(const WEntity& entity, const Mesh& mesh)
{
    MdiDrawUniforms record;
    record.rot_mat = entity.rot_mat;
    record.mat = entity.mat;
    record.prev_mat = entity.prev_mat;
    // The float offsets count whole pairs and whole four-float vertices.
    record.buff_tex_coords_offs = mesh.texcoord_float_offset / 2;
    record.buff_verts_offs = mesh.vertex_float_offset / 4;
    record.buff_vert_indices_offs = mesh.index_offset;
    record.buff_normals_offs = mesh.normal_float_offset / 4;
    // Without a diffuse texture both albedo fields keep their default 0; only the first texture is
    // used.
    if (mesh.diffuse_textures.count > 0) {
        record.tex_albedo = mesh.diffuse_textures[0]->slot;
        record.has_albedo_tex = 1;
    }
    return record;
}
