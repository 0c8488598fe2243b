/*
 * Maps object layers to broad-phase layers, decides which layer pairs collide, and turns that pair
 * filter into group and mask bits: each layer's group is one bit, and its mask holds the groups of
 * every layer it collides with.
 */
#include "engine/PhysicsLayers.h"

uint32_t BroadPhaseLayerTable::num_broad_phase_layers() const
{
    return BroadPhaseLayers::NUM_LAYERS;
}

BroadPhaseLayer BroadPhaseLayerTable::broad_phase_layer(ObjectLayer layer) const
{
    if (layer >= Layers::NUM_LAYERS)
        return BroadPhaseLayers::INVALID;
    return object_to_broad_phase[layer];
}

const char* BroadPhaseLayerTable::broad_phase_layer_name(BroadPhaseLayer layer) const
{
    switch (layer) {
    case BroadPhaseLayers::NON_MOVING:
        return "NON_MOVING";
    case BroadPhaseLayers::MOVING:
        return "MOVING";
    default:
        return "INVALID";
    }
}

bool LayerPairFilter::should_collide(ObjectLayer a, ObjectLayer b) const
{
    switch (a) {
    case Layers::NON_MOVING:
        return b == Layers::MOVING;
    case Layers::MOVING:
        return true;
    default:
        return false;
    }
}

bool LayerVsBroadPhaseFilter::should_collide(ObjectLayer layer, BroadPhaseLayer broad_phase_layer) const
{
    switch (layer) {
    case Layers::NON_MOVING:
        return broad_phase_layer == BroadPhaseLayers::MOVING;
    case Layers::MOVING:
        return true;
    default:
        return false;
    }
}

int layer_collision_group(ObjectLayer layer)
{
    // Layer 0 gets bit 1 and layer 1 bit 2; a layer outside the table gets 0 and so matches no
    // mask.
    return layer < Layers::NUM_LAYERS ? 1 << layer : 0;
}

int layer_collision_mask(ObjectLayer layer)
{
    LayerPairFilter filter;
    int mask = 0;
    // For MOVING this gives 1|2 = 3; for NON_MOVING only MOVING's bit, 2, so two static bodies
    // never meet.
    for (ObjectLayer other = 0; other < Layers::NUM_LAYERS; ++other)
        if (filter.should_collide(layer, other))
            mask |= layer_collision_group(other);
    return mask;
}
