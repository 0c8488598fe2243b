// The engine's two look-up maps of game objects: by physics body id (BodyEntityMap) and by entity id
// (EntityMap). Both map to entities the entity pool owns; the maps own nothing. Make them with
// make_body_entity_map / make_entity_map, which set the engine's starting bucket count and load factor.
#pragma once

#include "engine/PhysicsTypes.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct WEntity;

// 64-bit FNV-1a over the value's four bytes, lowest byte first.
uint64_t fnv1a_hash(uint32_t value);

struct BodyIdHash {
    size_t operator()(BodyId id) const;
};

struct EntityIdHash {
    size_t operator()(uint32_t id) const;
};

using BodyEntityMap = std::unordered_map<BodyId, WEntity*, BodyIdHash>;
using EntityMap = std::unordered_map<uint32_t, WEntity*, EntityIdHash>;

inline constexpr size_t entity_map_initial_buckets = 8;
inline constexpr float entity_map_max_load_factor = 1.0f;

BodyEntityMap make_body_entity_map();
EntityMap make_entity_map();
