/*
 * Hashes the 32-bit keys of both entity maps with 64-bit FNV-1a, and builds each map with the
 * shared starting bucket count and maximum load factor.
 */
#include "engine/EntityMap.h"

uint64_t fnv1a_hash(uint32_t value)
{
    uint64_t hash = 14695981039346656037ull;
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= (value >> (8 * byte)) & 0xFFu;
        hash *= 1099511628211ull;
    }
    return hash;
}

size_t BodyIdHash::operator()(BodyId id) const
{
    // Adding a fixed constant makes a body id hash differently from an entity id of the same
    // value.
    return static_cast<size_t>(fnv1a_hash(id.value) + 0x9e3779b9u);
}

size_t EntityIdHash::operator()(uint32_t id) const
{
    return static_cast<size_t>(fnv1a_hash(id));
}

BodyEntityMap make_body_entity_map()
{
    BodyEntityMap map(entity_map_initial_buckets);
    map.max_load_factor(entity_map_max_load_factor);
    return map;
}

EntityMap make_entity_map()
{
    EntityMap map(entity_map_initial_buckets);
    map.max_load_factor(entity_map_max_load_factor);
    return map;
}
