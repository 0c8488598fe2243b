#include "game/ShadowCache.h"

#include "engine/Light.h"
#include "engine/WEntity.h"
#include "game/EntityDrawList.h"
#include "gl/ShaderProgram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Matrices are compared at 1/256 of a unit: an enemy gliding to rest stops redrawing the maps once
// its last steps are too small to see.
uint64_t entity_fingerprint(uint32_t id, const mat4& mat)
{
    uint64_t hash = fnv1a_hash(id);
    for (int32_t i = 0; i < 16; ++i) {
        const auto quantised = static_cast<int32_t>(std::lround(mat.data()[i] * 256.0f));
        hash = (hash ^ fnv1a_hash(static_cast<uint32_t>(quantised))) * 1099511628211ull;
    }
    return hash;
}

} // namespace

float light_reach(const Light& light)
{
    if (light.type != light_point)
        return std::numeric_limits<float>::infinity();
    return 4.0f * std::max(light.param, 0.5f);
}

void ShadowCache::take_casters(const EntityMap& entities, const ShaderProgram* program)
{
    const uint32_t links = program ? program->links : 0;
    if (program != drawn_with || links != drawn_with_links) {
        entries.clear();
        drawn_with = program;
        drawn_with_links = links;
    }
    casters.clear();
    for (const auto& [id, entity] : entities) {
        if (!drawn_by(*entity, program))
            continue;
        const vec4& origin = entity->mat[3];
        casters.push_back({{origin.x, origin.y, origin.z}, entity_fingerprint(id, entity->mat)});
    }
}

bool ShadowCache::needs_draw(int32_t slot, const Light& light)
{
    const float range = light_reach(light) + entity_radius;
    // The light's view counts too, in case it is moved. A light made during this frame has none
    // yet, and the shaders see it only from the next frame's light upload on: drawn then.
    const mat4& view = light.type == light_point ? light.face_views[0] : light.light_space;
    if (view == mat4{})
        return false;
    uint64_t fingerprint = entity_fingerprint(0, view);
    for (const Caster& caster : casters) {
        // A sum, so the map's order does not matter.
        if (length(caster.origin - light.position) <= range)
            fingerprint += caster.fingerprint;
    }
    if (static_cast<size_t>(slot) >= entries.size())
        entries.resize(static_cast<size_t>(slot) + 1);
    Entry& entry = entries[static_cast<size_t>(slot)];
    const bool changed = entry.generation != light.generation || entry.fingerprint != fingerprint;
    entry = {light.generation, fingerprint};
    return changed;
}
