// The physics world's collision layers: the object-layer to broad-phase-layer table and the two
// filters that decide which layers meet. Static bodies live on NON_MOVING, everything that moves on
// MOVING; static bodies never meet each other, and a layer outside the table meets nothing.
#pragma once

#include <cstdint>

using ObjectLayer = uint16_t;
using BroadPhaseLayer = uint8_t;

namespace Layers {
inline constexpr ObjectLayer NON_MOVING = 0;
inline constexpr ObjectLayer MOVING = 1;
inline constexpr ObjectLayer NUM_LAYERS = 2;
}

namespace BroadPhaseLayers {
inline constexpr BroadPhaseLayer NON_MOVING = 0;
inline constexpr BroadPhaseLayer MOVING = 1;
inline constexpr uint32_t NUM_LAYERS = 2;
// The answer for an object layer that has no broad-phase layer.
inline constexpr BroadPhaseLayer INVALID = 0xFF;
}

struct BroadPhaseLayerTable {
    BroadPhaseLayer object_to_broad_phase[Layers::NUM_LAYERS] = {BroadPhaseLayers::NON_MOVING,
                                                                 BroadPhaseLayers::MOVING};

    uint32_t num_broad_phase_layers() const;
    // BroadPhaseLayers::INVALID for an object layer outside the table.
    BroadPhaseLayer broad_phase_layer(ObjectLayer layer) const;
    // "NON_MOVING", "MOVING", or "INVALID" for any other value.
    const char* broad_phase_layer_name(BroadPhaseLayer layer) const;
};

struct LayerPairFilter {
    bool should_collide(ObjectLayer a, ObjectLayer b) const;
};

struct LayerVsBroadPhaseFilter {
    bool should_collide(ObjectLayer layer, BroadPhaseLayer broad_phase_layer) const;
};

// Collision filter group and mask bits that make the broad phase apply the pair filter: two bodies
// meet when each one's group shares a bit with the other's mask.
int layer_collision_group(ObjectLayer layer);
int layer_collision_mask(ObjectLayer layer);
