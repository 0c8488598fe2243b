// The frame's multi-draw list of game entities: one command and record per mesh of every entity
// drawn by the given program, written into the engine's multi-draw buffers.
#pragma once

#include "engine/EntityMap.h"

#include <cstdint>

struct MdiBuffers;
struct ShaderProgram;

// Whether `program` draws `entity`: it is the entity's program and the entity has a scene node.
bool drawn_by(const WEntity& entity, const ShaderProgram* program);

// Entities with another program, none, or no scene node are skipped. Returns the draws added; the
// buffers stop taking draws at the smaller of their command and record capacities.
uint32_t write_entity_draws(MdiBuffers& mdi, const EntityMap& entities, const ShaderProgram* program);

// Gives the program's block "mdi_uniforms_buff" the records of the listed draws, and no more (at
// least one record, so an empty list still binds a valid range): the program binds that range on
// every later `use`, and keeps it when the same buffer is set again. False when the program has no
// such block.
bool set_listed_records(ShaderProgram& program, const MdiBuffers& mdi);
