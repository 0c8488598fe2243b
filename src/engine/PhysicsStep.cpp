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
#include <functional>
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
    // Every manifold with contacts as (pair, manifold index); sorted, a pair's first manifold stands for
    // the pair, which may hold several but is one contact.
    std::vector<std::pair<uint64_t, int>> manifolds;
    const int count = impl.dispatcher.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold& manifold = *impl.dispatcher.getManifoldByIndexInternal(i);
        if (manifold.getNumContacts() > 0)
            manifolds.emplace_back(pair_key(body_id_of(*manifold.getBody0()), body_id_of(*manifold.getBody1())), i);
    }
    std::sort(manifolds.begin(), manifolds.end());
    std::vector<uint64_t> touching;
    touching.reserve(manifolds.size());
    std::vector<int> began;
    for (size_t i = 0; i < manifolds.size(); ++i) {
        const uint64_t key = manifolds[i].first;
        if (i > 0 && manifolds[i - 1].first == key)
            continue;
        touching.push_back(key);
        if (!std::binary_search(impl.touching_pairs.begin(), impl.touching_pairs.end(), key))
            began.push_back(manifolds[i].second);
    }
    // Queued in the world's manifold order.
    std::sort(began.begin(), began.end());
    for (int i : began)
        queue_contact(engine, *impl.dispatcher.getManifoldByIndexInternal(i));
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

struct EntitySlot {
    WEntity* entity = nullptr;
    uint32_t first_event = 0;
    uint32_t slot = 0;
};

bool entity_before(const EntitySlot& a, WEntity* b)
{
    return std::less<WEntity*>()(a.entity, b);
}

// The list holds each entity of the step once, in order of first appearance. Searching the list for
// every event would grow with the square of the entities touching in one step, so `slots` (sorted by
// entity) gives each entity's place in the list by binary search.
void fill_impact_list(const std::vector<ContactEvent>& events, SmallVector<Impact, 1000>& list,
                      std::vector<EntitySlot>& slots, std::vector<uint32_t>& appearance)
{
    slots.clear();
    for (size_t i = 0; i < events.size(); ++i)
        slots.push_back({events[i].self, static_cast<uint32_t>(i), 0});
    std::sort(slots.begin(), slots.end(), [](const EntitySlot& a, const EntitySlot& b) {
        return entity_before(a, b.entity) || (a.entity == b.entity && a.first_event < b.first_event);
    });
    slots.erase(std::unique(slots.begin(), slots.end(),
                            [](const EntitySlot& a, const EntitySlot& b) { return a.entity == b.entity; }),
                slots.end());
    appearance.resize(slots.size());
    for (uint32_t k = 0; k < appearance.size(); ++k)
        appearance[k] = k;
    std::sort(appearance.begin(), appearance.end(),
              [&](uint32_t a, uint32_t b) { return slots[a].first_event < slots[b].first_event; });
    list.clear();
    for (uint32_t rank = 0; rank < appearance.size(); ++rank) {
        slots[appearance[rank]].slot = rank;
        list.append({slots[appearance[rank]].entity, 0.0f, {}});
    }
}

void sum_impacts(const std::vector<ContactEvent>& events, SmallVector<Impact, 1000>& list)
{
    // Scratch storage that lives for the process, like the list.
    static std::vector<EntitySlot> slots;
    static std::vector<uint32_t> appearance;
    fill_impact_list(events, list, slots, appearance);
    for (const ContactEvent& event : events) {
        Impact& impact = list[std::lower_bound(slots.begin(), slots.end(), event.self, entity_before)->slot];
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
