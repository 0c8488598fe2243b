// Objects the debug line drawers show, placed at a point: an entity without a body, an entity with
// a static sphere body of radius 0.5, and a point light with an 8 x 8 shadow map.
#pragma once

#include "engine/Math.h"

struct Light;
struct WEntity;

WEntity* bodyless_entity_at(vec3 position);
WEntity* static_body_entity_at(vec3 position);
Light* point_light_at(vec3 position);
