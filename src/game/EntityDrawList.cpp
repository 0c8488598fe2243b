/*
 * Fills the multi-draw buffers with one draw per mesh of each entity using a given program. It
 * then points that program's storage block at exactly the records written.
 */
#include "game/EntityDrawList.h"

#include "engine/MdiBuffers.h"
#include "engine/MdiDrawRecords.h"
#include "engine/WEntity.h"
#include "engine/model/SceneNode.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"

#include <algorithm>

bool drawn_by(const WEntity& entity, const ShaderProgram* program)
{
    return program && entity.program == program && entity.node;
}

uint32_t write_entity_draws(MdiBuffers& mdi, const EntityMap& entities, const ShaderProgram* program)
{
    const uint32_t before = mdi.count;
    for (const auto& [id, entity] : entities) {
        if (!drawn_by(*entity, program))
            continue;
        const SceneNode& node = *entity->node;
        for (uint64_t i = 0; i < node.meshes.count; ++i)
            mdi.add_draw(*entity, *node.meshes[i]);
    }
    // Counts only the draws added by this call, since the buffers may already hold others.
    return mdi.count - before;
}

bool set_listed_records(ShaderProgram& program, const MdiBuffers& mdi)
{
    const ProgramBindings::Entry* entry = program.bindings.find("mdi_uniforms_buff");
    if (!entry || entry->kind != ProgramBindings::Kind::storage_block)
        return false;
    // With no draws, max yields one record's worth of bytes rather than an empty range.
    const uint64_t bytes = uint64_t{std::max(mdi.count, 1u)} * sizeof(MdiDrawUniforms);
    program.set_buffer_range("mdi_uniforms_buff", mdi.uniforms, 0, bytes);
    return true;
}
