#include "game/EntityDrawList.h"

#include "engine/MdiBuffers.h"
#include "engine/WEntity.h"
#include "engine/model/SceneNode.h"

uint32_t write_entity_draws(MdiBuffers& mdi, const EntityMap& entities, const ShaderProgram* program)
{
    const uint32_t before = mdi.count;
    for (const auto& [id, entity] : entities) {
        if (entity->program != program || !program || !entity->node)
            continue;
        const SceneNode& node = *entity->node;
        for (uint64_t i = 0; i < node.meshes.count; ++i)
            mdi.add_draw(*entity, *node.meshes[i]);
    }
    return mdi.count - before;
}
