/*
 * Owns every body as a record keyed by its id value, with each record holding its rigid body and
 * its shape. Bodies are built in `create_body` and take part in the simulation only after
 * `add_body` hands them to the world; `remove_body` takes them out and `destroy_body` frees them.
 * The setters write transforms, shapes and velocities straight into the body and refresh its
 * bounds, so a ray cast before the next step sees the change. `cast_ray` first checks whether the
 * origin lies inside a convex body, then falls back to the world's own ray test.
 */
#include "engine/PhysicsWorld.h"

#include "engine/Logger.h"
#include "engine/PhysicsInternal.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>

namespace {

const btVector3 world_gravity(0.0f, -9.81f, 0.0f);

// The library has no velocity limits of its own: clamp after every internal step.
void clamp_velocities(btDynamicsWorld* world, btScalar)
{
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body || body->isStaticOrKinematicObject())
            continue;
        // The user pointer is the record's address, set in `create_body`, so it stays right only
        // while the record keeps its place in `bodies`.
        const auto* record = static_cast<const PhysicsBody*>(body->getUserPointer());
        btVector3 linear = body->getLinearVelocity();
        if (linear.length() > record->max_linear_velocity)
            body->setLinearVelocity(linear.normalized() * record->max_linear_velocity);
        btVector3 angular = body->getAngularVelocity();
        if (angular.length() > record->max_angular_velocity)
            body->setAngularVelocity(angular.normalized() * record->max_angular_velocity);
    }
}

// Turns three bits of the dofs mask into a 0/1 factor per axis: `x_bit` names X and the next two
// bits name Y and Z. With translation Y locked (dofs 61) and `x_bit` 1 the result is (1, 0, 1);
// with `x_bit` 8 it reads the three rotation bits.
btVector3 allowed_axes(uint8_t dofs, uint8_t x_bit)
{
    return {dofs & x_bit ? 1.0f : 0.0f, dofs & (x_bit << 1) ? 1.0f : 0.0f, dofs & (x_bit << 2) ? 1.0f : 0.0f};
}

// Mass and inertia from the shape, or for the given mass; static, kinematic and mesh bodies have none.
void apply_mass(PhysicsBody& record, std::optional<float> mass)
{
    const PhysicsShape& shape = *record.shape;
    // A mass of 0 makes the library treat the body as immovable, which static and kinematic bodies
    // need.
    float body_mass = record.motion_type == MotionType::Dynamic ? mass.value_or(shape.mass) : 0.0f;
    btVector3 inertia(0, 0, 0);
    // A non-convex shape keeps a zero inertia, which `setMassProps` turns into a zero inverse
    // inertia, so contacts do not rotate such a body.
    if (body_mass > 0.0f && shape.collision->isConvex())
        shape.collision->calculateLocalInertia(body_mass, inertia);
    record.body->setMassProps(body_mass, inertia);
    record.body->updateInertiaTensor();
}

// Sizes swept motion from the smallest half-extent of the shape's unrotated box. For a 2 x 1 x 4
// box the radius is 0.5, and the body sweeps once it moves more than 0.375 in a substep, before it
// could pass its own thickness.
void set_swept_motion(btRigidBody& body, const btCollisionShape& shape)
{
    btTransform identity = btTransform::getIdentity();
    btVector3 min, max;
    shape.getAabb(identity, min, max);
    btVector3 extent = max - min;
    float inner_radius = 0.5f * std::min({extent.x(), extent.y(), extent.z()});
    body.setCcdMotionThreshold(0.75f * inner_radius);
    body.setCcdSweptSphereRadius(inner_radius);
}

// Closest hit of a ray through the world, skipping what the body filter rejects. Layers do not
// filter rays: a ray sees every added body.
struct ClosestRayHit : btCollisionWorld::RayResultCallback {
    const BodyFilter& filter;
    btVector3 normal{0, 0, 0};
    int triangle_index = -1;

    explicit ClosestRayHit(const BodyFilter& filter) : filter(filter) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return filter.should_collide(body_id_of(*object));
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world_space) override
    {
        // Each reported hit lowers the closest hit fraction, and returning it makes later hits
        // count only when nearer, so the last values stored belong to the closest hit.
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        normal = normal_in_world_space ? result.m_hitNormalLocal
                                       : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // The triangle index is kept only when the shape reports part info, as mesh shapes do;
        // otherwise -1 tells `cast_ray` to use the reported normal.
        triangle_index = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return result.m_hitFraction;
    }
};

// The first convex body, past the body filter, that holds a point: rays treat convex bodies as solid.
struct SolidConvexAtPoint : btBroadphaseAabbCallback {
    const BodyFilter& filter;
    btVector3 point;
    const btCollisionObject* object = nullptr;
    btVector3 normal{0, 0, 0};

    SolidConvexAtPoint(const BodyFilter& filter, const btVector3& point) : filter(filter), point(point) {}

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* candidate = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const btCollisionShape* shape = candidate->getCollisionShape();
        if (!shape->isConvex() || !filter.should_collide(body_id_of(*candidate)))
            return true;
        btGjkEpaSolver2::sResults result;
        // With a margin of 0, a distance of 0 or less means the point is on or inside the shape;
        // the result's normal then becomes the hit normal.
        btScalar distance = btGjkEpaSolver2::SignedDistance(point, 0.0f, static_cast<const btConvexShape*>(shape),
                                                            candidate->getWorldTransform(), result);
        if (distance > 0.0f)
            return true;
        object = candidate;
        normal = result.normal;
        return false;
    }
};

// A mesh's own face normal, whichever side the ray came from.
btVector3 mesh_triangle_normal(const PhysicsShape& shape, int triangle, const btTransform& transform)
{
    // Corners are stored three per triangle, so triangle t uses corners 3t, 3t + 1 and 3t + 2,
    // scaled per axis by the shape's scale before the cross product.
    const std::vector<btVector3>& corners = shape.mesh->corners;
    btVector3 a = corners[3 * triangle] * shape.scale;
    btVector3 b = corners[3 * triangle + 1] * shape.scale;
    btVector3 c = corners[3 * triangle + 2] * shape.scale;
    btVector3 normal = transform.getBasis() * (b - a).cross(c - a);
    // A degenerate triangle has a near-zero cross product and yields a zero normal instead of
    // dividing by zero.
    return normal.fuzzyZero() ? btVector3(0, 0, 0) : normal.normalized();
}

} // namespace

PhysicsWorldImpl::PhysicsWorldImpl()
{
    world.setGravity(world_gravity);
    // The last argument `false` asks for the callback after each internal substep, not before it.
    world.setInternalTickCallback(clamp_velocities, nullptr, false);
}

PhysicsWorldImpl::~PhysicsWorldImpl()
{
    // Added bodies are taken out of the world first, so the world keeps no pointer to a rigid body
    // that its record frees.
    for (auto& [value, record] : bodies)
        if (record.added)
            world.removeRigidBody(record.body.get());
}

PhysicsBody* PhysicsWorldImpl::find(BodyId id)
{
    auto it = bodies.find(id.value);
    return it == bodies.end() ? nullptr : &it->second;
}

const PhysicsBody* PhysicsWorldImpl::find(BodyId id) const
{
    auto it = bodies.find(id.value);
    return it == bodies.end() ? nullptr : &it->second;
}

PhysicsWorld::PhysicsWorld() : impl(std::make_unique<PhysicsWorldImpl>()) {}

PhysicsWorld::~PhysicsWorld() = default;

RayHit PhysicsWorld::cast_ray(PhysicsVec3 origin, PhysicsVec3 direction, const BodyFilter& filter) const
{
    RayHit result;
    btVector3 from = to_bt(origin);
    btVector3 ray = to_bt(direction);

    float fraction = 0.0f;
    const btCollisionObject* object = nullptr;
    btVector3 normal(0, 0, 0);

    // A zero-size box at the origin gives the broad phase only bodies whose bounds hold that
    // point; only added bodies have broad-phase entries.
    SolidConvexAtPoint inside(filter, from);
    impl->broad_phase.aabbTest(from, from, inside);
    if (inside.object) {
        object = inside.object;
        normal = inside.normal;
    } else {
        ClosestRayHit closest(filter);
        impl->world.rayTest(from, from + ray, closest);
        if (!closest.hasHit())
            return result;
        object = closest.m_collisionObject;
        fraction = closest.m_closestHitFraction;
        const PhysicsBody* record = impl->find(body_id_of(*object));
        // For a mesh, the face normal is recomputed from the triangle's corners rather than taken
        // from the ray result.
        if (record && record->shape->kind == ShapeKind::Mesh && closest.triangle_index >= 0)
            normal = mesh_triangle_normal(*record->shape, closest.triangle_index, object->getWorldTransform());
        else if (!closest.normal.fuzzyZero())
            normal = closest.normal.normalized();
    }

    result.hit = true;
    result.body_id = static_cast<int32_t>(body_id_of(*object).value);
    result.point = from_bt(from + fraction * ray);
    // With a direction of (0, 0, 10) and a fraction of 0.3, the distance is 3 and the point is
    // origin + (0, 0, 3).
    result.distance = ray.length() * fraction;
    result.normal = from_bt(normal);
    return result;
}

BodyId PhysicsWorld::create_body(const BodySettings& settings)
{
    if (!settings.shape) {
        LOG_ERROR("Body without a shape");
        return {};
    }
    // The limit counts live bodies, so destroying one makes room for another; ids still keep
    // counting up.
    if (impl->bodies.size() >= max_bodies) {
        LOG_ERROR("Body limit of {} reached", max_bodies);
        return {};
    }
    BodyId id{impl->next_body_id++};
    PhysicsBody& record = impl->bodies[id.value];
    record.id = id;
    record.shape = settings.shape;
    record.motion_type = settings.motion_type;
    record.layer = settings.layer;
    record.gravity_factor = settings.gravity_factor;
    record.max_linear_velocity = settings.max_linear_velocity;
    record.max_angular_velocity = settings.max_angular_velocity;

    // The mass of 0 is a placeholder: `apply_mass` sets the real mass and inertia once the body
    // exists.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, settings.shape->collision.get());
    info.m_startWorldTransform = btTransform(to_bt(settings.rotation), to_bt(settings.position));
    info.m_friction = settings.friction;
    info.m_restitution = settings.restitution;
    info.m_linearDamping = settings.linear_damping;
    info.m_angularDamping = settings.angular_damping;
    record.body = std::make_unique<btRigidBody>(info);
    btRigidBody& body = *record.body;
    body.setUserIndex(static_cast<int>(id.value));
    // Set before `apply_mass` and before the body is added, so the tick callback and `cast_ray`
    // can reach the record from the body.
    body.setUserPointer(&record);
    apply_mass(record, settings.mass);

    if (settings.motion_type == MotionType::Kinematic)
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (settings.motion_type != MotionType::Static && !settings.allow_sleeping)
        body.setActivationState(DISABLE_DEACTIVATION);
    if (settings.motion_type == MotionType::Dynamic) {
        body.setLinearFactor(allowed_axes(settings.allowed_dofs, AllowedDofs::TranslationX));
        body.setAngularFactor(allowed_axes(settings.allowed_dofs, AllowedDofs::RotationX));
        body.setLinearVelocity(to_bt(settings.linear_velocity));
        body.setAngularVelocity(to_bt(settings.angular_velocity));
        if (settings.motion_quality == MotionQuality::LinearCast)
            set_swept_motion(body, *settings.shape->collision);
    }
    // The world would give every added body its own gravity; this one keeps its factor.
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // With a `gravity_factor` of 0.5 the body's gravity is (0, -4.905, 0).
    body.setGravity(world_gravity * settings.gravity_factor);
    return id;
}

void PhysicsWorld::add_body(BodyId id, Activation activation)
{
    PhysicsBody* record = impl->find(id);
    // An unknown id or a second add is ignored, so the world never gets the same body twice.
    if (!record || record->added)
        return;
    btRigidBody& body = *record->body;
    // Only dynamic bodies are put to sleep on adding; static and kinematic bodies keep their
    // state.
    if (activation == Activation::DontActivate && record->motion_type == MotionType::Dynamic)
        body.setActivationState(ISLAND_SLEEPING);
    impl->world.addRigidBody(&body, layer_collision_group(record->layer), layer_collision_mask(record->layer));
    record->added = true;
}

void PhysicsWorld::remove_body(BodyId id)
{
    PhysicsBody* record = impl->find(id);
    if (!record || !record->added)
        return;
    impl->world.removeRigidBody(record->body.get());
    record->added = false;
}

void PhysicsWorld::destroy_body(BodyId id)
{
    remove_body(id);
    // Erasing the record frees its rigid body, which is why it must be out of the world first; an
    // unknown id does nothing.
    impl->bodies.erase(id.value);
}

bool PhysicsWorld::is_added(BodyId id) const
{
    const PhysicsBody* record = impl->find(id);
    return record && record->added;
}

uint32_t PhysicsWorld::body_count() const
{
    return static_cast<uint32_t>(impl->bodies.size());
}

namespace {

void activate_if_asked(btRigidBody& body, Activation activation)
{
    if (activation == Activation::Activate)
        body.activate();
}

// Keeps ray casts and the broad phase right for a body moved between steps.
void refresh_bounds(PhysicsWorldImpl& impl, PhysicsBody& record)
{
    if (record.added)
        impl.world.updateSingleAabb(record.body.get());
}

} // namespace

void PhysicsWorld::set_shape(BodyId id, ShapeRef shape, bool update_mass_properties, Activation activation)
{
    PhysicsBody* record = impl->find(id);
    if (!record || !shape)
        return;
    btRigidBody& body = *record->body;
    // Contacts cached for the old shape would be stale.
    if (record->added)
        impl->broad_phase.getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                                        &impl->dispatcher);
    // The record takes the new shape before the body points at its collision shape, so that shape
    // stays alive as long as the body uses it; the old shape is released here.
    record->shape = std::move(shape);
    body.setCollisionShape(record->shape->collision.get());
    // When `update_mass_properties` is false, the mass and inertia from the old shape stay.
    if (update_mass_properties)
        apply_mass(*record, std::nullopt);
    refresh_bounds(*impl, *record);
    activate_if_asked(body, activation);
}

void PhysicsWorld::set_position(BodyId id, PhysicsVec3 position, Activation activation)
{
    PhysicsBody* record = impl->find(id);
    if (!record)
        return;
    btRigidBody& body = *record->body;
    btTransform transform = body.getWorldTransform();
    transform.setOrigin(to_bt(position));
    body.setWorldTransform(transform);
    // The interpolation transform is set to the new one too, so the library does not treat the
    // jump as motion from the old place.
    body.setInterpolationWorldTransform(transform);
    refresh_bounds(*impl, *record);
    activate_if_asked(body, activation);
}

PhysicsVec3 PhysicsWorld::get_position(BodyId id) const
{
    const PhysicsBody* record = impl->find(id);
    return record ? from_bt(record->body->getWorldTransform().getOrigin()) : PhysicsVec3{};
}

void PhysicsWorld::set_rotation(BodyId id, PhysicsQuat rotation, Activation activation)
{
    PhysicsBody* record = impl->find(id);
    if (!record)
        return;
    btRigidBody& body = *record->body;
    btTransform transform = body.getWorldTransform();
    transform.setRotation(to_bt(rotation));
    body.setWorldTransform(transform);
    body.setInterpolationWorldTransform(transform);
    refresh_bounds(*impl, *record);
    activate_if_asked(body, activation);
}

PhysicsQuat PhysicsWorld::get_rotation(BodyId id) const
{
    const PhysicsBody* record = impl->find(id);
    return record ? from_bt(record->body->getWorldTransform().getRotation()) : PhysicsQuat{};
}

void PhysicsWorld::set_linear_velocity(BodyId id, PhysicsVec3 velocity)
{
    PhysicsBody* record = impl->find(id);
    if (!record || record->motion_type == MotionType::Static)
        return;
    btVector3 v = to_bt(velocity);
    // Clamped like the tick callback does: a velocity of (0, 0, 800) with a limit of 500 becomes
    // (0, 0, 500).
    if (v.length() > record->max_linear_velocity)
        v = v.normalized() * record->max_linear_velocity;
    record->body->setLinearVelocity(v);
    // A nonzero velocity wakes a sleeping body so it moves; setting zero leaves the sleep state
    // alone.
    if (!v.fuzzyZero())
        record->body->activate();
}

PhysicsVec3 PhysicsWorld::get_linear_velocity(BodyId id) const
{
    const PhysicsBody* record = impl->find(id);
    return record ? from_bt(record->body->getLinearVelocity()) : PhysicsVec3{};
}

std::optional<BodyBounds> PhysicsWorld::get_bounds(BodyId id) const
{
    const PhysicsBody* record = impl->find(id);
    if (!record)
        return std::nullopt;
    btVector3 min, max;
    // The box is the shape's bounds at the body's current transform, whether or not the body is
    // added.
    record->body->getAabb(min, max);
    return BodyBounds{from_bt(min), from_bt(max)};
}

void PhysicsWorld::optimize_broad_phase()
{
    impl->broad_phase.optimize();
}
