// Which lights' shadow maps need drawing this frame. The torches and the walls stand still between
// turns, so a light's maps stay valid until something that can throw a shadow into the range it
// lights moves, or the light itself is new. Drawing six cube faces of every torch every frame would
// cost more than all the screen passes together on a software rasteriser.
#pragma once

#include "engine/EntityMap.h"
#include "engine/Math.h"

#include <cstdint>
#include <vector>

struct Light;
struct ShaderProgram;

// Distance beyond which a point light adds nothing: the direct-light shader fades it out there.
float light_reach(const Light& light);

class ShadowCache {
public:
    // An entity's meshes lie within this distance of its origin: the game's objects fit in one cell.
    static constexpr float entity_radius = 2.0f;

    // The frame's shadow casters: the entities drawn by `program`, each summed up once for all the
    // lights. Call once a frame, before asking about the lights. A program linked anew since the
    // last call (a shader reload) may draw other depths: every map is drawn again.
    void take_casters(const EntityMap& entities, const ShaderProgram* program);

    // True when the light in `slot` must be drawn: it is new to the slot, it moved, or a caster
    // within its reach was added, removed or moved. False for a light whose matrices are not made
    // yet. Remembers what it saw, so ask once per light and frame and draw when told.
    bool needs_draw(int32_t slot, const Light& light);

private:
    struct Entry {
        int32_t generation = 0; // the pool's generations start at 1
        uint64_t fingerprint = 0;
    };
    struct Caster {
        vec3 origin;
        uint64_t fingerprint = 0;
    };
    std::vector<Entry> entries;
    std::vector<Caster> casters; // kept from frame to frame, so its storage is reused
    // The program the maps were drawn with, and its links then.
    const ShaderProgram* drawn_with = nullptr;
    uint32_t drawn_with_links = 0;
};
