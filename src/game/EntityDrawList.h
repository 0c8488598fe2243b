// The frame's multi-draw list of game entities: one command and record per mesh of every entity
// drawn by the given program, written into the engine's multi-draw buffers.
#pragma once

#include "engine/EntityMap.h"

#include <cstdint>

struct MdiBuffers;
struct ShaderProgram;

// Entities with another program, none, or no scene node are skipped. Returns the draws added; the
// buffers stop taking draws at the smaller of their command and record capacities.
uint32_t write_entity_draws(MdiBuffers& mdi, const EntityMap& entities, const ShaderProgram* program);
