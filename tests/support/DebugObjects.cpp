/*
 * Creates debug objects through the global engine's entity and light pools and returns raw
 * pointers taken from the handles' get(), so g_engine and its pools must exist before any call.
 */
#include "support/DebugObjects.h"

#include "engine/Engine.h"
#include "engine/Light.h"
#include "engine/PhysicsShape.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"

WEntity* bodyless_entity_at(vec3 position)
{
    // A null shader program and no physics info give an entity without a body; its position is
    // then set on it directly.
    WEntity* entity = g_engine->entity_pool->create(static_cast<ShaderProgram*>(nullptr), std::nullopt).get();
    entity->set_position(position);
    return entity;
}

WEntity* static_body_entity_at(vec3 position)
{
    PhysicsCreationInfo info;
    info.shape = make_sphere_shape(0.5f);
    info.motion_type = MotionType::Static;
    info.position = position;
    // The position goes both into the physics creation info and onto the entity itself.
    WEntity* entity = g_engine->entity_pool->create(info).get();
    entity->set_position(position);
    return entity;
}

Light* point_light_at(vec3 position)
{
    LightDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.type = light_point;
    desc.position = position;
    return g_engine->lights->create(desc).get();
}
