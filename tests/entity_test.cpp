// Game objects: the quaternion-to-axis-angle branches, the model matrices, how a node's collider,
// dynamic flag and locks shape the body, ids and map entries, and bodies moving under gravity.
#include "engine/PhysicsInternal.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>

namespace {

// Default allowance for the float comparisons in the two helpers below.
constexpr float tolerance = 1e-5f;

void expect_vec4_near(vec4 actual, vec4 expected, float within = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
    EXPECT_NEAR(actual.w, expected.w, within);
}

// mat4 indexes by column, so each column is compared as a vec4, and the trace names the column
// that fails.
void expect_mat_near(const mat4& actual, const mat4& expected, float within = tolerance)
{
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(testing::Message() << "column " << column);
        expect_vec4_near(actual[column], expected[column], within);
    }
}

TEST(EntityAxisAngle, BranchesFollowTheScalarPart)
{
    struct Case {
        const char* name;
        quat q;
        vec3 axis;
        float angle;
    };
    const float two_pi = 6.2831855f;
    // Quaternions are listed w first. Each expected axis is the vector part divided by sqrt(1 -
    // w²): for {0.96, 0, 0.5, 0} that is 0.5 / 0.28, and for {0.8, 0, 0, 0.3} it is 0.3 / 0.6 =
    // 0.5. At w = ±1 there is no vector part, and the axis falls back to z.
    const Case cases[] = {
        {"identity turns by 0 about z", {1, 0, 0, 0}, {0, 0, 1}, 0.0f},
        {"w = -1 is a full turn about z", {-1, 0, 0, 0}, {0, 0, 1}, two_pi},
        {"near w = 1 takes asin", {0.96f, 0.28f, 0, 0}, {1, 0, 0}, 2.0f * std::asin(0.28f)},
        {"near w = -1 takes the turn beyond pi", {-0.96f, 0.28f, 0, 0}, {1, 0, 0}, two_pi - 2.0f * std::asin(0.28f)},
        {"mid-range w takes acos", {0.8f, 0, 0.6f, 0}, {0, 1, 0}, 2.0f * std::acos(0.8f)},
        // Not unit length, so the two branches disagree: the scalar part alone picks the branch.
        {"w above cos 0.5 ignores acos", {0.96f, 0, 0.5f, 0}, {0, 0.5f / 0.28f, 0}, 2.0f * std::asin(0.5f)},
        {"w below cos 0.5 ignores asin", {0.8f, 0, 0, 0.3f}, {0, 0, 0.5f}, 2.0f * std::acos(0.8f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxisAngle turn = quat_axis_angle(c.q);
        EXPECT_NEAR(turn.angle, c.angle, tolerance);
        EXPECT_NEAR(turn.axis.x, c.axis.x, tolerance);
        EXPECT_NEAR(turn.axis.y, c.axis.y, tolerance);
        EXPECT_NEAR(turn.axis.z, c.axis.z, tolerance);
    }
}

class EntityTest : public EngineTest {
protected:
    // Nodes outlive the entities made from them; a deque keeps their addresses.
    std::deque<SceneNode> nodes;

    // The scale is reset to 1 on every node because both the matrix and the body size multiply by
    // it; the position defaults to the origin.
    SceneNode* node(ShapeRef shape = nullptr, bool dynamic = false, vec3 position = {})
    {
        SceneNode& n = nodes.emplace_back();
        n.shape = std::move(shape);
        n.dynamic = dynamic;
        n.position = position;
        n.scale = {1, 1, 1};
        return &n;
    }

    // A null program keeps these entities out of any draw list; std::nullopt leaves the node alone
    // to decide whether a body is made.
    WEntity* make(SceneNode* from, std::optional<PhysicsCreationInfo> info = std::nullopt)
    {
        WEntity* entity = engine->entity_pool->create(from, nullptr, info).get();
        EXPECT_NE(entity, nullptr);
        return entity;
    }

    // The result of find is dereferenced, so call this only for entities that got a body.
    btRigidBody& bullet_body(const WEntity& entity)
    {
        return *engine->physics.internal().find(entity.body_id)->body;
    }

    // With 0 sub-steps the world advances by the full 1/60 s on each call, so 30 frames are
    // exactly half a second.
    void step_world(int frames)
    {
        for (int i = 0; i < frames; ++i)
            engine->physics.internal().world.stepSimulation(1.0f / 60.0f, 0);
    }
};

TEST_F(EntityTest, MatrixIsTranslationTimesScaleTimesRotation)
{
    SceneNode* at = node(nullptr, false, {1, 2, 3});
    at->scale = {2, 2, 2};
    WEntity* entity = make(at);
    entity->update_transform();
    mat4 expected = mat4_identity();
    expected[0].x = expected[1].y = expected[2].z = 2.0f;
    // Translation (1, 2, 3) goes in column 3, and the uniform scale 2 goes on the diagonal.
    expected[3] = {1, 2, 3, 1};
    expect_mat_near(entity->mat, expected);
    expect_mat_near(entity->rot_mat, mat4_identity());

    // Rotation first, then the scale along world axes, so the scale multiplies rows of the rotation.
    const quat turn{0.8f, 0.6f, 0.0f, 0.0f};
    entity->set_rotation(turn);
    entity->set_scale({2, 3, 4});
    entity->set_position({-1, 0, 5});
    entity->update_transform();
    const mat4 r = mat4_from_quat(turn);
    expect_mat_near(entity->rot_mat, r);
    for (int column = 0; column < 3; ++column)
        expect_vec4_near(entity->mat[column], {2 * r[column].x, 3 * r[column].y, 4 * r[column].z, 0});
    expect_vec4_near(entity->mat[3], {-1, 0, 5, 1});
    // prev_mat keeps the matrix from the previous update_transform, which here is the first one,
    // scale 2 at (1, 2, 3).
    expect_mat_near(entity->prev_mat, expected);
}

TEST_F(EntityTest, AllowedDofsComeFromNodeLocksAndInfoTranslationLocks)
{
    struct Case {
        const char* name;
        bool unlock_rotation; // the node has an "_UnlockRot" child
        bool info_locks_rotation;
        bool lock_translation_y;
        uint8_t dofs;
    };
    // Bits 0–2 allow translation along x, y and z, and bits 3–5 allow rotation: 7 is translation
    // only, 63 is all six, and locking y clears bit 1, so 63 - 2 = 61.
    const Case cases[] = {
        {"default locks: translations only", false, true, false, 7},
        {"unlocked node: all six", true, true, false, 63},
        {"the node's locks win over the info's", false, false, false, 7},
        {"a translation lock drops its bit", true, true, true, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh dynamic sphere node, so one case's locks never carry into the
        // next.
        SceneNode* n = node(make_sphere_shape(0.5f), true);
        for (bool& lock : n->lock_rotation)
            lock = !c.unlock_rotation;
        PhysicsCreationInfo info;
        for (bool& lock : info.lock_rotation)
            lock = c.info_locks_rotation;
        info.lock_translation[1] = c.lock_translation_y;
        WEntity* entity = make(n, info);
        // creation_settings exists only when a body was made, so the assert guards the
        // dereference.
        ASSERT_TRUE(entity->creation_settings);
        EXPECT_EQ(entity->creation_settings->allowed_dofs, c.dofs);
    }
}

TEST_F(EntityTest, StaticNodeOverridesDynamicRequestAndDynamicNodeKeepsIt)
{
    PhysicsCreationInfo dynamic_request;
    // The default info asks for a dynamic body, yet the static node turns it into a static body on
    // the non-moving layer with zero inverse mass.
    WEntity* fixed = make(node(make_sphere_shape(0.5f), false), dynamic_request);
    ASSERT_TRUE(fixed->has_body);
    EXPECT_EQ(fixed->creation_settings->motion_type, MotionType::Static);
    EXPECT_EQ(fixed->creation_settings->layer, Layers::NON_MOVING);
    EXPECT_EQ(bullet_body(*fixed).getInvMass(), 0.0f);

    WEntity* falling = make(node(make_sphere_shape(0.5f), true));
    EXPECT_EQ(falling->creation_settings->motion_type, MotionType::Dynamic);
    EXPECT_EQ(falling->creation_settings->layer, Layers::MOVING);
    // The info's mass replaces the shape's own.
    EXPECT_FLOAT_EQ(bullet_body(*falling).getInvMass(), 1.0f / 0.5f);

    PhysicsCreationInfo kinematic;
    kinematic.motion_type = MotionType::Kinematic;
    // A dynamic node does not override the requested motion type, so the kinematic request
    // survives.
    WEntity* moved = make(node(make_sphere_shape(0.5f), true), kinematic);
    EXPECT_EQ(moved->creation_settings->motion_type, MotionType::Kinematic);
    EXPECT_TRUE(bullet_body(*moved).isKinematicObject());
}

TEST_F(EntityTest, EveryEntityIsRegisteredAndOnlyBodiesInTheBodyMap)
{
    PhysicsCreationInfo asks_for_body;
    asks_for_body.enabled = true;
    WEntity* plain = make(node(), asks_for_body);
    EXPECT_FALSE(plain->has_body);
    EXPECT_TRUE(plain->body_id.is_invalid());
    EXPECT_FALSE(plain->creation_settings);
    EXPECT_EQ(plain->shape, nullptr);
    EXPECT_EQ(engine->physics.body_count(), 0u);
    EXPECT_TRUE(engine->bodies.empty());
    EXPECT_EQ(engine->entities.at(plain->id), plain);
    // Velocity calls on a bodiless entity do nothing and read back zero instead of failing.
    plain->set_linear_velocity({1, 2, 3});
    EXPECT_EQ(plain->get_linear_velocity(), (vec3{0, 0, 0}));

    WEntity* solid = make(node(make_sphere_shape(0.5f)));
    // Ids are handed out one after another, whether or not the entity has a body.
    EXPECT_EQ(solid->id, plain->id + 1);
    EXPECT_EQ(engine->entities.at(solid->id), solid);
    EXPECT_EQ(engine->bodies.at(solid->body_id), solid);
    EXPECT_EQ(engine->physics.body_count(), 1u);
}

TEST_F(EntityTest, IdsKeepCountingAfterThePoolIsCleared)
{
    make(node());
    make(node());
    engine->entity_pool->clear();
    engine->entities.clear();
    WEntity* after = make(node());
    // The cleared pool gives slot 0 again, but the id counter stood at 2 after the two earlier
    // entities and keeps going.
    EXPECT_EQ(after->pool_slot, 0);
    EXPECT_EQ(after->id, 2u);
    EXPECT_EQ(engine->next_entity_id, 3u);
}

TEST_F(EntityTest, DynamicEntityFallsAndStaticOneStays)
{
    WEntity* falling = make(node(make_sphere_shape(0.5f), true, {0, 5, 0}));
    WEntity* fixed = make(node(make_sphere_shape(0.5f), false, {3, 5, 0}));
    step_world(30);
    falling->update_transform();
    fixed->update_transform();
    // Half a second of free fall at 9.81 drops about 1.2.
    EXPECT_LT(falling->position.y, 4.0f);
    EXPECT_GT(falling->position.y, 3.5f);
    // After 0.5 s of fall the speed is about 9.81 × 0.5 ≈ 4.9, hence the bound of -4.
    EXPECT_LT(falling->get_linear_velocity().y, -4.0f);
    // update_transform copies the body's position into the translation column.
    EXPECT_FLOAT_EQ(falling->mat[3].y, falling->position.y);
    // The static body has not moved at all, so an exact comparison holds.
    EXPECT_EQ(fixed->get_position(), (vec3{3, 5, 0}));
    EXPECT_EQ(fixed->mat[3], (vec4{3, 5, 0, 1}));
}

TEST_F(EntityTest, BodyTakesNodePositionButInfoRotation)
{
    const quat quarter_turn_y{std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f};
    SceneNode* with_collider = node(make_sphere_shape(0.5f), false, {1, 2, 3});
    with_collider->rotation = quarter_turn_y;
    SceneNode* without = node(nullptr, false, {1, 2, 3});
    without->rotation = quarter_turn_y;

    WEntity* bodied = make(with_collider);
    WEntity* plain = make(without);
    bodied->update_transform();
    plain->update_transform();

    const PhysicsVec3 body_at = engine->physics.get_position(bodied->body_id);
    // The body starts at the node's position, but its rotation comes from the info, so its matrix
    // stays unrotated.
    EXPECT_EQ((vec3{body_at.x, body_at.y, body_at.z}), (vec3{1, 2, 3}));
    expect_mat_near(bodied->rot_mat, mat4_identity());
    expect_mat_near(plain->rot_mat, mat4_from_quat(quarter_turn_y));
    // The quarter turn about y carries the x axis onto -z, so column 0 of the bodiless entity's
    // matrix is (0, 0, -1, 0).
    expect_vec4_near(plain->mat[0], {0, 0, -1, 0});
}

TEST_F(EntityTest, BodyShapeIsTheGivenShapeScaledByTheNode)
{
    SceneNode* big = node(make_sphere_shape(0.5f), true);
    big->scale = {2, 2, 2};
    WEntity* from_node = make(big);
    EXPECT_EQ(from_node->unscaled_shape, big->shape);
    std::optional<BodyBounds> bounds = engine->physics.get_bounds(from_node->body_id);
    ASSERT_TRUE(bounds);
    // A radius 0.5 sphere scaled by 2 spans 2 units.
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 2.0f, 0.1f);

    PhysicsCreationInfo own_shape;
    own_shape.shape = make_sphere_shape(1.5f);
    WEntity* from_info = make(big, own_shape);
    EXPECT_EQ(from_info->unscaled_shape, own_shape.shape);
    bounds = engine->physics.get_bounds(from_info->body_id);
    ASSERT_TRUE(bounds);
    // The info's shape replaces the node's but still takes the node's scale: a radius of 1.5 times
    // 2 gives a span of 6.
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 6.0f, 0.1f);

    from_info->set_scale({1, 1, 1});
    bounds = engine->physics.get_bounds(from_info->body_id);
    // Rescaling starts from the kept unscaled shape, so scale 1 gives back the plain span of 3.
    EXPECT_NEAR(bounds->max.x - bounds->min.x, 3.0f, 0.1f);
    EXPECT_EQ(from_info->unscaled_shape, own_shape.shape);
}

TEST_F(EntityTest, EntityAtTheBodyLimitGoesOnWithoutBody)
{
    BodySettings filler;
    filler.shape = make_sphere_shape(0.5f);
    // Bodies made straight through physics have no entity, which is why engine->bodies stays empty
    // while the world is full.
    for (uint32_t i = 0; i < PhysicsWorld::max_bodies; ++i)
        engine->physics.create_body(filler);
    WEntity* late = make(node(make_sphere_shape(0.5f), true, {0, 1, 0}));
    EXPECT_FALSE(late->has_body);
    EXPECT_TRUE(late->body_id.is_invalid());
    EXPECT_TRUE(engine->bodies.empty());
    // Even without a room for its body, the entity is still registered and placed at its node's
    // position.
    EXPECT_EQ(engine->entities.at(late->id), late);
    late->update_transform();
    EXPECT_EQ(late->mat[3], (vec4{0, 1, 0, 1}));
}

TEST_F(EntityTest, NodelessEntitiesFollowTheInfo)
{
    PhysicsCreationInfo info;
    info.shape = make_sphere_shape(0.5f);
    WEntity* bodied = engine->entity_pool->create(info).get();
    ASSERT_NE(bodied, nullptr);
    EXPECT_TRUE(bodied->has_body);
    EXPECT_EQ(bodied->creation_settings->motion_type, MotionType::Dynamic);
    ASSERT_TRUE(bodied->draw_hook);

    // The cast picks the program overload, since a bare nullptr could match more than one create.
    WEntity* plain = engine->entity_pool->create(static_cast<ShaderProgram*>(nullptr), std::nullopt).get();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->has_body);
    EXPECT_EQ(engine->entities.size(), 2u);
}

TEST_F(EntityTest, GameModelNodesGiveTheirFlagsToBodies)
{
    Model* model = engine->models->create("assets/models/cube3.glb").element;
    ASSERT_NE(model, nullptr);
    const auto& named = model->root->child_by_name;
    WEntity* player = make(named.at("_Player"));
    WEntity* wall = make(named.at("_Wall"));
    WEntity* vineboom = make(named.at("_EnemyVineboom"));
    WEntity* torch = make(named.at("_Torch"));
    // The torch is made without a body, so four entities map to only three bodies.
    ASSERT_TRUE(player->has_body && wall->has_body && vineboom->has_body);

    EXPECT_EQ(player->creation_settings->motion_type, MotionType::Dynamic);
    EXPECT_EQ(player->creation_settings->allowed_dofs, 7);
    EXPECT_EQ(wall->creation_settings->motion_type, MotionType::Static);
    EXPECT_EQ(vineboom->creation_settings->allowed_dofs, 63);
    EXPECT_EQ(player->unscaled_shape, named.at("_Player")->shape);
    EXPECT_FALSE(torch->has_body);
    EXPECT_EQ(engine->bodies.size(), 3u);
    EXPECT_EQ(engine->entities.size(), 4u);
}

} // namespace
