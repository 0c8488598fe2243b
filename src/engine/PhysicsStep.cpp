// The physics step: advances the world, finds the contacts that began in it by comparing each step's
// touching body pairs with the previous step's, queues two events per new contact in
// `Engine::contact_events`, and turns them into impacts, notifications, sounds and collision hooks.
#include "engine/PhysicsStep.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/PhysicsInternal.h"
#include "engine/SmallVector.h"
#include "engine/WEntity.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

float impact_force(float impact_sum)
{
    return std::fabs(1000.0f * impact_sum);
}

float impact_volume(float force, float distance)
{
    const float m = std::min(1.0f, force);
    const float a = 1.0f - 1.0f / (2.5f * distance + 1.0f);
    const double b = 1.0 - 1.0 / (static_cast<double>(m) + 1.0);
    return static_cast<float>(a * b) * m;
}

namespace {

uint64_t pair_key(BodyId a, BodyId b)
{
    const uint64_t low = std::min(a.value, b.value);
    const uint64_t high = std::max(a.value, b.value);
    return low << 32 | high;
}

vec3 to_vec3(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

vec3 linear_velocity(const btCollisionObject& object)
{
    const btRigidBody* body = btRigidBody::upcast(&object);
    return body ? to_vec3(body->getLinearVelocity()) : vec3{};
}

vec3 angular_velocity(const btCollisionObject& object)
{
    const btRigidBody* body = btRigidBody::upcast(&object);
    return body ? to_vec3(body->getAngularVelocity()) : vec3{};
}

// The pair's velocities and the impulses the solve applied at each contact point.
CollisionEstimate estimate_of(const btPersistentManifold& manifold)
{
    CollisionEstimate estimate;
    estimate.linear_velocity1 = linear_velocity(*manifold.getBody0());
    estimate.angular_velocity1 = angular_velocity(*manifold.getBody0());
    estimate.linear_velocity2 = linear_velocity(*manifold.getBody1());
    estimate.angular_velocity2 = angular_velocity(*manifold.getBody1());
    estimate.tangent1 = to_vec3(manifold.getContactPoint(0).m_lateralFrictionDir1);
    estimate.tangent2 = to_vec3(manifold.getContactPoint(0).m_lateralFrictionDir2);
    estimate.impulse_count = std::min(manifold.getNumContacts(), CollisionEstimate::max_impulses);
    for (int32_t i = 0; i < estimate.impulse_count; ++i) {
        const btManifoldPoint& point = manifold.getContactPoint(i);
        estimate.impulses[i] = {point.m_appliedImpulse, point.m_appliedImpulseLateral1, point.m_appliedImpulseLateral2};
    }
    return estimate;
}

// Two events, one for each entity of the pair; contacts of bodies no entity owns give none.
void queue_contact(Engine& engine, const btPersistentManifold& manifold)
{
    const auto first = engine.bodies.find(body_id_of(*manifold.getBody0()));
    const auto second = engine.bodies.find(body_id_of(*manifold.getBody1()));
    if (first == engine.bodies.end() || second == engine.bodies.end())
        return;
    const CollisionEstimate estimate = estimate_of(manifold);
    const vec3 point = to_vec3(manifold.getContactPoint(0).getPositionWorldOnA());
    std::lock_guard lock(engine.contact_mutex);
    engine.contact_events.push_back({first->second, second->second, estimate, point});
    engine.contact_events.push_back({second->second, first->second, estimate, point});
}

void queue_new_contacts(Engine& engine, PhysicsWorldImpl& impl)
{
    std::vector<uint64_t> touching;
    const int manifolds = impl.dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold& manifold = *impl.dispatcher.getManifoldByIndexInternal(i);
        if (manifold.getNumContacts() == 0)
            continue;
        const uint64_t key = pair_key(body_id_of(*manifold.getBody0()), body_id_of(*manifold.getBody1()));
        // A pair may hold several manifolds; it is one contact.
        if (std::find(touching.begin(), touching.end(), key) != touching.end())
            continue;
        touching.push_back(key);
        if (!std::binary_search(impl.touching_pairs.begin(), impl.touching_pairs.end(), key))
            queue_contact(engine, manifold);
    }
    std::sort(touching.begin(), touching.end());
    impl.touching_pairs = std::move(touching);
}

struct Impact {
    WEntity* entity = nullptr;
    float sum = 0.0f;
    vec3 point;
};

// Lives for the process so a step needs no allocation for up to 1000 touching entities.
SmallVector<Impact, 1000>& impact_list()
{
    static SmallVector<Impact, 1000> list;
    return list;
}

Impact& impact_of(SmallVector<Impact, 1000>& list, WEntity* entity)
{
    for (uint64_t i = 0; i < list.count; ++i)
        if (list[i].entity == entity)
            return list[i];
    list.append({entity, 0.0f, {}});
    return list[list.count - 1];
}

void sum_impacts(const std::vector<ContactEvent>& events, SmallVector<Impact, 1000>& list)
{
    list.clear();
    for (const ContactEvent& event : events) {
        Impact& impact = impact_of(list, event.self);
        impact.point = event.point;
        // A triangle-mesh collider reports no mass: its impact stays 0 rather than infinite.
        const float mass = event.self->shape ? shape_mass(*event.self->shape) : 0.0f;
        if (mass <= 0.0f)
            continue;
        for (int32_t i = 0; i < event.estimate.impulse_count; ++i)
            impact.sum += event.estimate.impulses[i].contact / mass;
    }
}

void announce_impact(Engine& engine, const Impact& impact)
{
    WEntity& entity = *impact.entity;
    const float force = impact_force(impact.sum);
    const float distance = length(engine.camera->position - entity.get_position());
    if (force <= impact_notice_force)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Force - %f", static_cast<double>(force));
    engine.gui->notify(text);
    if (!entity.impact_sound)
        return;
    SoundPlayParams params;
    params.voice = -1;
    params.volume = impact_volume(force, distance);
    params.position = {impact.point.x, impact.point.y, impact.point.z};
    params.has_position = true;
    entity.impact_sound->play(params);
}

} // namespace

void PhysicsWorld::step()
{
    Engine& engine = *g_engine;
    step_count += 1;
    const float delta = static_cast<float>(std::min(engine.dt, 1.0 / 60.0));
    impl->world.stepSimulation(delta, 0);
    queue_new_contacts(engine, *impl);

    SmallVector<Impact, 1000>& list = impact_list();
    sum_impacts(engine.contact_events, list);
    for (uint64_t i = 0; i < list.count; ++i) {
        list[i].entity->impact = list[i].sum;
        if (list[i].entity->play_impact_sound)
            announce_impact(engine, list[i]);
    }
    // By index, so a hook that queues an event cannot break the walk.
    for (size_t i = 0; i < engine.contact_events.size(); ++i) {
        const ContactEvent& event = engine.contact_events[i];
        if (event.self->on_collision)
            event.self->on_collision(event);
    }
    engine.contact_events.clear();
}
