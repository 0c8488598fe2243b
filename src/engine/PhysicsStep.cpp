// The physics step: advances the world, finds the contacts that began in it by comparing each step's
// touching body pairs with the previous step's, queues two events per new contact in
// `Engine::contact_events`, and turns them into impacts, notifications, sounds and collision hooks.
#include "engine/PhysicsStep.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/KeyIndex.h"
#include "engine/PhysicsInternal.h"
#include "engine/SmallVector.h"
#include "engine/WEntity.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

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
void fill_estimate(const btPersistentManifold& manifold, CollisionEstimate& estimate)
{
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
}

// Two events, one for each entity of the pair; contacts of bodies no entity owns give none. Made in
// place: an event is large, and a busy step begins hundreds of contacts.
void queue_contact(Engine& engine, const btPersistentManifold& manifold)
{
    const auto first = engine.bodies.find(body_id_of(*manifold.getBody0()));
    const auto second = engine.bodies.find(body_id_of(*manifold.getBody1()));
    if (first == engine.bodies.end() || second == engine.bodies.end())
        return;
    std::lock_guard lock(engine.contact_mutex);
    ContactEvent& event = engine.contact_events.emplace_back();
    event.self = first->second;
    event.other = second->second;
    fill_estimate(manifold, event.estimate);
    event.point = to_vec3(manifold.getContactPoint(0).getPositionWorldOnA());
    ContactEvent& mirrored = engine.contact_events.emplace_back(engine.contact_events.back());
    std::swap(mirrored.self, mirrored.other);
}

// Manifolds lie apart in memory and the walk below reads one line of each: asking for it a few
// manifolds ahead hides most of the wait. The contact count and the body pointers sit at the end of
// the manifold, after its contact points.
constexpr int prefetch_distance = 16;

void prefetch_contact_count(const btPersistentManifold* manifold)
{
    const char* end = reinterpret_cast<const char*>(manifold + 1);
    __builtin_prefetch(end - 48);
    __builtin_prefetch(end - 1);
}

// A pair touching now that did not touch after the previous step has begun a contact. Linear in the
// world's manifolds; new contacts are queued in the world's manifold order.
void queue_new_contacts(Engine& engine, PhysicsWorldImpl& impl)
{
    // The touching manifolds first, so the pair table is sized by them and not by every manifold.
    std::vector<TouchingManifold>& touching = impl.touching_manifolds;
    touching.clear();
    const int count = impl.dispatcher.getNumManifolds();
    btPersistentManifold* const* manifolds = impl.dispatcher.getInternalManifoldPointer();
    for (int i = 0; i < count; ++i) {
        if (i + prefetch_distance < count)
            prefetch_contact_count(manifolds[i + prefetch_distance]);
        const btPersistentManifold& manifold = *manifolds[i];
        if (manifold.getNumContacts() > 0)
            touching.push_back(
                {pair_key(body_id_of(*manifold.getBody0()), body_id_of(*manifold.getBody1())), &manifold});
    }
    std::swap(impl.touching_pairs, impl.previous_pairs);
    impl.touching_pairs.reset(touching.size());
    for (const TouchingManifold& entry : touching) {
        // A pair may hold several manifolds but is one contact: its first manifold stands for it.
        if (impl.touching_pairs.find_or_insert(entry.pair, 0).inserted && !impl.previous_pairs.contains(entry.pair))
            queue_contact(engine, *entry.manifold);
    }
}

struct Impact {
    WEntity* entity = nullptr;
    float sum = 0.0f;
    vec3 point;
    // What the sum needs of the entity, read once per step.
    float mass = 0.0f;
};

// The list and its index live for the process, so a step needs no allocation for up to 1000 touching
// entities (and none for more once a step has had as many).
struct ImpactList {
    SmallVector<Impact, 1000> impacts;
    // Each entity's place in `impacts`.
    KeyIndex places;
};

ImpactList& impact_list()
{
    static ImpactList list;
    return list;
}

// Each entity of the step once, in order of first appearance, with its impact sum and the point of
// its last event. True when some event's entity has a collision hook.
bool sum_impacts(const std::vector<ContactEvent>& events, ImpactList& list)
{
    list.impacts.clear();
    list.places.reset(events.size());
    bool any_hook = false;
    for (const ContactEvent& event : events) {
        const auto key = reinterpret_cast<uintptr_t>(event.self);
        const KeyIndex::Found place = list.places.find_or_insert(key, static_cast<uint32_t>(list.impacts.count));
        if (place.inserted) {
            const float mass = event.self->shape ? shape_mass(*event.self->shape) : 0.0f;
            list.impacts.append({event.self, 0.0f, {}, mass});
            any_hook = any_hook || static_cast<bool>(event.self->on_collision);
        }
        Impact& impact = list.impacts[place.value];
        impact.point = event.point;
        // A triangle-mesh collider reports no mass: its impact stays 0 rather than infinite.
        if (impact.mass <= 0.0f)
            continue;
        for (int32_t i = 0; i < event.estimate.impulse_count; ++i)
            impact.sum += event.estimate.impulses[i].contact / impact.mass;
    }
    return any_hook;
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

    ImpactList& list = impact_list();
    const bool any_hook = sum_impacts(engine.contact_events, list);
    for (uint64_t i = 0; i < list.impacts.count; ++i) {
        Impact& impact = list.impacts[i];
        impact.entity->impact = impact.sum;
        if (impact.entity->play_impact_sound)
            announce_impact(engine, impact);
    }
    // By index, so a hook that queues an event cannot break the walk.
    for (size_t i = 0; any_hook && i < engine.contact_events.size(); ++i) {
        const ContactEvent& event = engine.contact_events[i];
        if (event.self->on_collision)
            event.self->on_collision(event);
    }
    engine.contact_events.clear();
}
