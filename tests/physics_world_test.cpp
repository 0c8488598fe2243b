// The physics world: layer filters as the broad phase applies them, closest-hit rays against real
// bodies (floors, solid convex bodies, filtered bodies), shapes' masses, and body operations.
#include "engine/PhysicsInternal.h"
#include "engine/PhysicsWorld.h"

#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Absolute tolerance shared by the float checks below, for distances, coordinates and rotation
// components.
constexpr float tolerance = 1e-4f;

// Checks each component on its own, so a failure names the axis that is off and not just the
// vector.
void expect_vec3_near(PhysicsVec3 actual, PhysicsVec3 expected, float within = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

// A square of two triangles in the plane y = height, facing up (counter-clockwise seen from above).
ShapeRef make_floor_mesh(float half_size, float height)
{
    // The corners go a (-x, -z), b (-x, +z), c (+x, +z), d (+x, -z), so the triangles a-b-c and
    // a-c-d share the diagonal a-c and cover the whole square with no gap.
    PhysicsVec3 a{-half_size, height, -half_size}, b{-half_size, height, half_size};
    PhysicsVec3 c{half_size, height, half_size}, d{half_size, height, -half_size};
    std::vector<PhysicsTriangle> triangles = {{{a, b, c}}, {{a, c, d}}};
    return make_mesh_shape(triangles);
}

ShapeRef make_box_hull(PhysicsVec3 half, float convex_radius)
{
    std::vector<PhysicsVec3> corners;
    // Bits of i pick the sign per axis: bit 0 for x, bit 1 for y, bit 2 for z. For example, i = 5
    // (binary 101) gives (+x, -y, +z), so the eight values of i give the eight distinct corners.
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    ConvexHullDesc desc;
    desc.convex_radius = convex_radius;
    return make_convex_hull_shape(corners, desc);
}

// Each test gets a fresh world, so bodies never carry over from one test to the next.
struct PhysicsWorldTest : testing::Test {
    PhysicsWorld world;

    // Creating and adding are separate world calls, and a body is only seen by queries and the
    // simulation once added. This helper does both and returns the id for later checks. The
    // defaults make a static body on the NON_MOVING layer.
    BodyId add(ShapeRef shape, PhysicsVec3 position, MotionType motion = MotionType::Static,
               ObjectLayer layer = Layers::NON_MOVING)
    {
        BodySettings settings;
        settings.shape = std::move(shape);
        settings.position = position;
        settings.motion_type = motion;
        settings.layer = layer;
        BodyId id = world.create_body(settings);
        world.add_body(id, Activation::Activate);
        return id;
    }

    // A 100 x 100 static floor in the plane y = 0, centred on the origin.
    BodyId add_floor() { return add(make_floor_mesh(50.0f, 0.0f), {}); }

    void step(int frames)
    {
        // With maxSubSteps 0 Bullet uses the given time step as is, so each frame advances exactly
        // 1/60 s. For example, 30 frames are 0.5 s of simulated time.
        for (int i = 0; i < frames; ++i)
            world.internal().world.stepSimulation(1.0f / 60.0f, 0);
    }
};

} // namespace

TEST(PhysicsLayers, PairAndBroadPhaseFiltersFollowTheLayerTable)
{
    struct Case {
        ObjectLayer a, b;
        bool collides;
    };
    // Each row is (layer a, layer b, expected). Layer 0 meets only layer 1, layer 1 meets 0, 1 and
    // 2, and layer 2 meets nothing. Layer 7, outside the table, meets nothing. The table is not
    // symmetric: (1, 2) collides while (2, 1) does not.
    const Case cases[] = {
        {0, 0, false}, {0, 1, true},  {0, 2, false}, {1, 0, true},  {1, 1, true},
        {1, 2, true},  {2, 0, false}, {2, 1, false}, {2, 2, false}, {7, 1, false},
    };
    LayerPairFilter pairs;
    LayerVsBroadPhaseFilter vs_broad_phase;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layers " << c.a << ", " << c.b);
        EXPECT_EQ(pairs.should_collide(c.a, c.b), c.collides);
        // Casting the second object layer to a broad-phase layer checks that the broad-phase
        // filter answers as the pair filter does for the same numbers.
        EXPECT_EQ(vs_broad_phase.should_collide(c.a, static_cast<BroadPhaseLayer>(c.b)), c.collides);
    }
}

TEST(PhysicsLayers, BroadPhaseTableNamesTwoLayers)
{
    BroadPhaseLayerTable table;
    // Only object layers NON_MOVING and MOVING map to real broad-phase layers. Any other layer,
    // such as 2, maps to INVALID, and names past index 1 (2 or 255) read "INVALID".
    EXPECT_EQ(table.num_broad_phase_layers(), 2u);
    EXPECT_EQ(table.broad_phase_layer(Layers::NON_MOVING), BroadPhaseLayers::NON_MOVING);
    EXPECT_EQ(table.broad_phase_layer(Layers::MOVING), BroadPhaseLayers::MOVING);
    EXPECT_EQ(table.broad_phase_layer(2), BroadPhaseLayers::INVALID);
    EXPECT_STREQ(table.broad_phase_layer_name(0), "NON_MOVING");
    EXPECT_STREQ(table.broad_phase_layer_name(1), "MOVING");
    EXPECT_STREQ(table.broad_phase_layer_name(2), "INVALID");
    EXPECT_STREQ(table.broad_phase_layer_name(255), "INVALID");
}

// Two overlapping dynamic spheres touch exactly when each layer accepts the other.
TEST_F(PhysicsWorldTest, OverlappingBodiesTouchOnlyOnLayersThatMeet)
{
    struct Case {
        ObjectLayer a, b;
        bool touch;
    };
    // Both bodies must accept each other to touch. So (1, 2) gives no contact even though layer 1
    // accepts 2 in the table above, because layer 2 rejects layer 1.
    const Case cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {1, 1, true}, {1, 2, false}, {2, 2, false}};
    // Two spheres of radius 1 whose centres are 0.5 apart overlap by 1.5, so any pair the filters
    // allow must produce contacts.
    ShapeRef sphere = make_sphere_shape(1.0f);
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layers " << c.a << ", " << c.b);
        // A new world per case keeps bodies from earlier cases out of this count.
        PhysicsWorld local;
        BodySettings settings;
        settings.shape = sphere;
        settings.layer = c.a;
        settings.position = {x, 0, 0};
        local.add_body(local.create_body(settings), Activation::Activate);
        settings.layer = c.b;
        settings.position = {x + 0.5f, 0, 0};
        local.add_body(local.create_body(settings), Activation::Activate);

        PhysicsWorldImpl& impl = local.internal();
        // Runs collision detection without integrating motion, so the dynamic spheres stay where
        // they were placed and only the layer filtering decides the result.
        impl.world.performDiscreteCollisionDetection();
        int contacts = 0;
        // Contact points are summed over every manifold, so a manifold that holds no points does
        // not count as a touch.
        for (int i = 0; i < impl.dispatcher.getNumManifolds(); ++i)
            contacts += impl.dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
        EXPECT_EQ(contacts > 0, c.touch);
    }
}

TEST_F(PhysicsWorldTest, RayDownOntoFloorReportsDistancePointAndUpwardNormal)
{
    struct Case {
        const char* name;
        ShapeRef shape;
    };
    // The box hull's half extents put its top face 0.5 above its centre. With convex radius 0,
    // that face is exactly the hull's surface.
    const Case cases[] = {
        {"mesh", make_floor_mesh(50.0f, 0.0f)},
        {"box hull", make_box_hull({50.0f, 0.5f, 50.0f}, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld local;
        BodySettings settings;
        settings.shape = c.shape;
        settings.motion_type = MotionType::Static;
        // The hull's top face lies at y = 0 like the mesh.
        settings.position = {0, c.shape->kind == ShapeKind::ConvexHull ? -0.5f : 0.0f, 0};
        BodyId floor = local.create_body(settings);
        local.add_body(floor, Activation::Activate);

        // The direction carries the ray's length (10 here), and the distance comes back in world
        // units: 3 from y = 3 down to y = 0, not a fraction of the length.
        RayHit hit = local.cast_ray({1.0f, 3.0f, 2.0f}, {0.0f, -10.0f, 0.0f});
        EXPECT_TRUE(hit.hit);
        EXPECT_NEAR(hit.distance, 3.0f, tolerance);
        expect_vec3_near(hit.point, {1.0f, 0.0f, 2.0f});
        expect_vec3_near(hit.normal, {0.0f, 1.0f, 0.0f});
        // body_id is a signed 32-bit copy of the id's value. The miss test below shows -1 means no
        // body.
        EXPECT_EQ(hit.body_id, static_cast<int32_t>(floor.value));
    }
}

TEST_F(PhysicsWorldTest, RayFromBelowHitsMeshBackFaceWithTheFaceNormal)
{
    add_floor();
    // The ray starts 2 below the floor and goes up, so it reaches the underside at distance 2. The
    // reported normal still points up, not back toward the ray.
    RayHit hit = world.cast_ray({0.0f, -2.0f, 0.0f}, {0.0f, 10.0f, 0.0f});
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.distance, 2.0f, tolerance);
    expect_vec3_near(hit.normal, {0.0f, 1.0f, 0.0f});
}

TEST_F(PhysicsWorldTest, MissReportsNoHitAndNoBody)
{
    add_floor();
    struct Case {
        const char* name;
        PhysicsVec3 origin, direction;
    };
    // "too short" starts at y = 3 with length 2.5, so it ends at y = 0.5 above the floor. "beside
    // the floor" runs at x = 60, past the floor's half size of 50.
    const Case cases[] = {
        {"pointing away", {0, 3, 0}, {0, 10, 0}},
        {"too short", {0, 3, 0}, {0, -2.5f, 0}},
        {"beside the floor", {60, 3, 0}, {0, -10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayHit hit = world.cast_ray(c.origin, c.direction);
        EXPECT_FALSE(hit.hit);
        EXPECT_EQ(hit.body_id, -1);
        // On a miss the normal is the zero vector as well as the body being -1.
        expect_vec3_near(hit.normal, {});
    }
}

TEST_F(PhysicsWorldTest, RayStartingInsideConvexBodyHitsItAtDistanceZero)
{
    add_floor();
    struct Case {
        const char* name;
        ShapeRef shape;
    };
    // The origin (x + 0.1, 5.8) lies inside each body centred at (x, 5). It is about 0.81 from the
    // sphere's centre (radius 1), inside the unit box, and inside the box scaled to half extents
    // 0.5, 2, 0.5.
    const Case cases[] = {
        {"sphere", make_sphere_shape(1.0f)},
        {"hull", make_box_hull({1, 1, 1}, 0.04f)},
        {"scaled hull", make_scaled_shape(make_box_hull({1, 1, 1}, 0.04f), {0.5f, 2.0f, 0.5f})},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is never stepped here, so the dynamic bodies stay at y = 5. The floor 5.8
        // below would be hit instead if the ray skipped the body it starts in.
        BodyId body = add(c.shape, {x, 5.0f, 0.0f}, MotionType::Dynamic, Layers::MOVING);
        PhysicsVec3 origin{x + 0.1f, 5.8f, 0.0f};
        RayHit hit = world.cast_ray(origin, {0.0f, -10.0f, 0.0f});
        EXPECT_TRUE(hit.hit);
        EXPECT_EQ(hit.body_id, static_cast<int32_t>(body.value));
        // Exact zero, not near: a ray that starts inside reports the start itself as the hit.
        EXPECT_EQ(hit.distance, 0.0f);
        expect_vec3_near(hit.point, origin);
        // Spacing the bodies 10 apart keeps each downward ray clear of the bodies from earlier
        // cases.
        x += 10.0f;
    }
}

TEST_F(PhysicsWorldTest, ClosestBodyWinsAndBodyFilterSkipsTheNamedOne)
{
    BodyId floor = add_floor();
    BodyId ball = add(make_sphere_shape(0.5f), {0.0f, 1.0f, 0.0f}, MotionType::Dynamic, Layers::MOVING);

    // The ball's top is at 1 + 0.5 = 1.5, so a ray from y = 3 reaches it after 1.5, before the
    // floor at 3.
    RayHit hit = world.cast_ray({0.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f});
    EXPECT_EQ(hit.body_id, static_cast<int32_t>(ball.value));
    EXPECT_NEAR(hit.distance, 1.5f, tolerance);
    expect_vec3_near(hit.normal, {0.0f, 1.0f, 0.0f});

    IgnoreSingleBodyFilter skip_ball(ball);
    hit = world.cast_ray({0.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f}, skip_ball);
    EXPECT_EQ(hit.body_id, static_cast<int32_t>(floor.value));
    EXPECT_NEAR(hit.distance, 3.0f, tolerance);

    // The player's ground ray starts inside the player's own body.
    hit = world.cast_ray({0.0f, 1.2f, 0.0f}, {0.0f, -10.0f, 0.0f}, skip_ball);
    EXPECT_EQ(hit.body_id, static_cast<int32_t>(floor.value));
    EXPECT_NEAR(hit.distance, 1.2f, tolerance);
}

TEST_F(PhysicsWorldTest, RaysSeeOnlyAddedBodiesAtTheirCurrentPlace)
{
    BodyId ball = add(make_sphere_shape(0.5f), {0.0f, 0.0f, 0.0f}, MotionType::Dynamic, Layers::MOVING);
    // No floor here: the ray at x = 0 misses. At x = 5 the ball's top at 0.5 is 2.5 below y = 3.
    world.set_position(ball, {5.0f, 0.0f, 0.0f}, Activation::DontActivate);
    EXPECT_FALSE(world.cast_ray({0.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f}).hit);
    EXPECT_NEAR(world.cast_ray({5.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f}).distance, 2.5f, tolerance);

    // Removing takes the body out of queries but keeps it in the world. body_count still counts
    // it, and it can be added again as done below.
    world.remove_body(ball);
    EXPECT_FALSE(world.is_added(ball));
    EXPECT_FALSE(world.cast_ray({5.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f}).hit);
    EXPECT_EQ(world.body_count(), 1u);

    world.add_body(ball, Activation::Activate);
    // Destroying an added body removes it as well. Afterwards the stale id reads as the zero
    // position rather than failing.
    world.destroy_body(ball);
    EXPECT_EQ(world.body_count(), 0u);
    EXPECT_FALSE(world.cast_ray({5.0f, 3.0f, 0.0f}, {0.0f, -10.0f, 0.0f}).hit);
    expect_vec3_near(world.get_position(ball), {});
}

TEST(PhysicsShape, MassFollowsVolumeDensityAndScale)
{
    // The expected masses imply a density of 1000 per unit volume. For example, the sphere of
    // radius 0.5 is 1000 * 4/3 * pi * 0.125, about 523.6.
    constexpr float pi = std::numbers::pi_v<float>;
    ShapeRef cube = make_box_hull({1, 1, 1}, 0.04f);
    struct Case {
        const char* name;
        ShapeRef shape;
        float mass;
    };
    // The cube has half extent 1, so side 2 and volume 8 give 8000. Scale {2, 1, 1} doubles that
    // to 16000. Scales {2, 1, 1} then {1, 0.5, 1} compose to {2, 0.5, 1}, volume 8, mass 8000. A
    // mesh has no volume and so mass 0.
    const Case cases[] = {
        {"sphere", make_sphere_shape(0.5f), 1000.0f * 4.0f / 3.0f * pi * 0.125f},
        {"cube hull", cube, 8000.0f},
        {"stretched hull", make_scaled_shape(cube, {2, 1, 1}), 16000.0f},
        {"hull scaled twice", make_scaled_shape(make_scaled_shape(cube, {2, 1, 1}), {1, 0.5f, 1}), 8000.0f},
        {"mesh", make_floor_mesh(1.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.shape);
        // The tolerance is relative to the expected mass, so the mesh case with mass 0 must match
        // exactly.
        EXPECT_NEAR(shape_mass(*c.shape), c.mass, c.mass * 1e-4f);
    }
    // Checked after the scaled copies were made from cube, so a copy that altered its source would
    // show here.
    EXPECT_NEAR(shape_mass(*cube), 8000.0f, 1.0f) << "scaling must not change the shape it came from";
}

TEST(PhysicsShape, ShapesThatCannotBeBuiltAreNull)
{
    // Four points on one line and two points span no area, so neither can form a hull. The flat
    // triangle below does.
    std::vector<PhysicsVec3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    std::vector<PhysicsVec3> two = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_FALSE(make_convex_hull_shape(line));
    EXPECT_FALSE(make_convex_hull_shape(two));
    EXPECT_FALSE(make_convex_hull_shape({}));
    EXPECT_FALSE(make_mesh_shape({}));
    EXPECT_TRUE(make_convex_hull_shape(std::vector<PhysicsVec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}))
        << "a flat hull is a valid shape";
    // Coordinates past 1e30 overflow the library's arithmetic, which made hulls of NaN corners.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each far point is added to an otherwise valid tetrahedron and to one mesh triangle. So only
    // the far coordinate can be the reason for a null shape.
    for (const PhysicsVec3 far : {PhysicsVec3{3e38f, 0, 0}, PhysicsVec3{0, -1.1e30f, 0}, PhysicsVec3{0, 0, nan}}) {
        SCOPED_TRACE(testing::Message() << far.x << ", " << far.y << ", " << far.z);
        std::vector<PhysicsVec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, far};
        EXPECT_FALSE(make_convex_hull_shape(points));
        EXPECT_FALSE(make_mesh_shape(std::vector<PhysicsTriangle>{{{points[0], points[1], points[2]}},
                                                                  {{points[0], points[3], far}}}));
    }
    // 1e30 on every axis is still accepted, which places the refused range between 1e30 and 1.1e30
    // in magnitude.
    const PhysicsVec3 reach{1e30f, 1e30f, 1e30f};
    EXPECT_TRUE(make_convex_hull_shape(std::vector<PhysicsVec3>{{0, 0, 0}, {reach.x, 0, 0}, {0, reach.y, 0}, reach}));
    EXPECT_TRUE(make_mesh_shape(std::vector<PhysicsTriangle>{{{{0, 0, 0}, {reach.x, 0, 0}, reach}}}));
}

// A scaled copy of a hull shares the hull's corners, so copies cost the same however large the hull.
TEST(PhysicsShape, ScaledCopiesOfAHullShareItsCorners)
{
    std::vector<PhysicsVec3> sphere;
    for (int i = 0; i < 2000; ++i) {
        // z takes 2000 evenly spaced values strictly inside (-1, 1); for example i = 0 gives -1 +
        // 1/2000 = -0.9995. r keeps each point at distance 1 from the origin, so every point sits
        // on the unit sphere.
        const float z = -1.0f + (2.0f * static_cast<float>(i) + 1.0f) / 2000.0f;
        const float angle = 2.39996323f * static_cast<float>(i);
        const float r = std::sqrt(1.0f - z * z);
        sphere.push_back({r * std::cos(angle), r * std::sin(angle), z});
    }
    const ShapeRef hull = make_convex_hull_shape(sphere);
    ASSERT_TRUE(hull);
    // Points on a sphere are all extreme, so most of them should survive as corners. Over 1000
    // makes a shared corner buffer worth checking.
    ASSERT_GT(hull->hull_points->size(), 1000u);
    // The corners the library's shape reads, whichever kind of convex shape holds them.
    const auto corners_read = [](const PhysicsShape& shape) -> const btVector3* {
        const btCollisionShape& collision = *shape.collision;
        if (collision.getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE)
            return static_cast<const btConvexHullShape&>(collision).getUnscaledPoints();
        if (collision.getShapeType() == CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE)
            return static_cast<const btConvexPointCloudShape&>(collision).getUnscaledPoints();
        return nullptr;
    };
    const ShapeRef copies[] = {make_scaled_shape(hull, {2, 1, 1}), make_scaled_shape(hull, {1, 3, 1}),
                               make_scaled_shape(make_scaled_shape(hull, {1, 3, 1}), {0.5f, 0.5f, 0.5f})};
    // Pointer equality, not equal contents: the shape must read the very storage in hull_points,
    // including after two scalings in a row.
    EXPECT_EQ(corners_read(*hull), hull->hull_points->data());
    for (const ShapeRef& copy : copies)
        EXPECT_EQ(corners_read(*copy), hull->hull_points->data());
}

TEST_F(PhysicsWorldTest, ScaledMeshAndHullAreHitWhereTheirScaleMovesThem)
{
    // The mesh plane at y = 1 scaled by 3 in y sits at y = 3, so a ray from 5 hits after 2. The
    // unit box scaled by 2 in y has its top at 2, so the ray over x = 10 hits after 3.
    add(make_scaled_shape(make_floor_mesh(1.0f, 1.0f), {1, 3, 1}), {0, 0, 0});
    add(make_scaled_shape(make_box_hull({1, 1, 1}, 0.0f), {1, 2, 1}), {10, 0, 0});
    EXPECT_NEAR(world.cast_ray({0, 5, 0}, {0, -10, 0}).distance, 2.0f, tolerance);
    EXPECT_NEAR(world.cast_ray({10, 5, 0}, {0, -10, 0}).distance, 3.0f, tolerance);
}

TEST_F(PhysicsWorldTest, BodyTransformAndVelocityRoundTrip)
{
    BodySettings settings;
    settings.shape = make_sphere_shape(0.5f);
    settings.layer = Layers::MOVING;
    settings.max_linear_velocity = 4.0f;
    BodyId ball = world.create_body(settings);
    world.add_body(ball, Activation::Activate);

    world.set_position(ball, {1, 2, 3}, Activation::Activate);
    expect_vec3_near(world.get_position(ball), {1, 2, 3});
    const float half = std::sqrt(0.5f);
    // The checks read the components as w = y = sqrt(0.5), a quarter turn about the y axis.
    world.set_rotation(ball, {half, 0, half, 0}, Activation::Activate);
    PhysicsQuat rotation = world.get_rotation(ball);
    EXPECT_NEAR(rotation.w, half, tolerance);
    EXPECT_NEAR(rotation.y, half, tolerance);

    world.set_linear_velocity(ball, {1, 0, 0});
    expect_vec3_near(world.get_linear_velocity(ball), {1, 0, 0});
    // 10 exceeds the body's max_linear_velocity of 4, so the stored velocity is clamped to length
    // 4 in the same direction.
    world.set_linear_velocity(ball, {0, 0, 10});
    // Clamped to the body's maximum.
    expect_vec3_near(world.get_linear_velocity(ball), {0, 0, 4});

    BodyId floor = add_floor();
    world.set_linear_velocity(floor, {1, 0, 0});
    // Static bodies do not move.
    expect_vec3_near(world.get_linear_velocity(floor), {});

    // A default-constructed id names no body. Setters on it do nothing, and getters return zero
    // vectors or no bounds.
    BodyId nobody;
    world.set_position(nobody, {1, 1, 1}, Activation::Activate);
    expect_vec3_near(world.get_position(nobody), {});
    expect_vec3_near(world.get_linear_velocity(nobody), {});
    EXPECT_FALSE(world.get_bounds(nobody));
    std::optional<BodyBounds> bounds = world.get_bounds(ball);
    ASSERT_TRUE(bounds);
    // The ball at x = 1 with radius 0.5 spans 0.5 to 1.5. The loose bounds leave room for any
    // margin the box adds.
    EXPECT_LT(bounds->min.x, 0.6f);
    EXPECT_GT(bounds->max.x, 1.4f);
}

TEST_F(PhysicsWorldTest, CreateBodyWithoutShapeFails)
{
    // A default BodySettings has no shape, so no body is made and none is counted.
    EXPECT_TRUE(world.create_body(BodySettings{}).is_invalid());
    EXPECT_EQ(world.body_count(), 0u);
}

// Bodies fall under (0, -9.81, 0) times their gravity factor, along unlocked axes only.
TEST_F(PhysicsWorldTest, GravityFactorAndLocksShapeTheFall)
{
    struct Case {
        const char* name;
        float gravity_factor;
        uint8_t allowed_dofs;
        float expected_velocity;
    };
    // 30 frames at 1/60 s are 0.5 s, so v = -9.81 * gravity_factor * 0.5. For example, half
    // gravity gives -2.4525. Locking y translation keeps the vertical velocity at 0.
    const Case cases[] = {
        {"default", 1.0f, AllowedDofs::All, -9.81f * 0.5f},
        {"half gravity", 0.5f, AllowedDofs::All, -9.81f * 0.25f},
        {"no gravity", 0.0f, AllowedDofs::All, 0.0f},
        {"y locked", 1.0f, AllowedDofs::TranslationX | AllowedDofs::TranslationZ, 0.0f},
    };
    std::vector<BodyId> bodies;
    float x = 0.0f;
    for (const Case& c : cases) {
        BodySettings settings;
        settings.shape = make_sphere_shape(0.5f);
        settings.layer = Layers::MOVING;
        // No floor, and bodies 5 apart at height 100, so nothing interrupts the fall during the
        // 0.5 s.
        settings.position = {x, 100.0f, 0.0f};
        settings.gravity_factor = c.gravity_factor;
        settings.allowed_dofs = c.allowed_dofs;
        // Zero damping keeps the velocity exactly at gravity times time, within 1e-3.
        settings.linear_damping = 0.0f;
        bodies.push_back(world.create_body(settings));
        world.add_body(bodies.back(), Activation::Activate);
        x += 5.0f;
    }
    step(30);
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(world.get_linear_velocity(bodies[i]).y, cases[i].expected_velocity, 1e-3f);
    }
}

TEST_F(PhysicsWorldTest, VelocityStaysWithinTheBodysMaximumWhileFalling)
{
    BodySettings settings;
    settings.shape = make_sphere_shape(0.5f);
    settings.layer = Layers::MOVING;
    settings.position = {0, 100, 0};
    settings.max_linear_velocity = 2.0f;
    BodyId ball = world.create_body(settings);
    world.add_body(ball, Activation::Activate);
    // Free fall reaches 2 after about 2 / 9.81 = 0.2 s, about 13 frames, so after 60 frames the
    // velocity has sat at the clamp for most of the second.
    step(60);
    EXPECT_NEAR(world.get_linear_velocity(ball).y, -2.0f, 1e-4f);
}

TEST_F(PhysicsWorldTest, BodyAddedWithoutActivationRestsUntilWoken)
{
    BodySettings settings;
    settings.shape = make_sphere_shape(0.5f);
    settings.layer = Layers::MOVING;
    settings.position = {0, 10, 0};
    BodyId ball = world.create_body(settings);
    world.add_body(ball, Activation::DontActivate);
    step(10);
    // Exact equality: a body that was never activated does not move at all over the 10 frames.
    EXPECT_EQ(world.get_position(ball).y, 10.0f);
    // Setting the same position with Activate only wakes the body. The fall after it comes from
    // gravity alone.
    world.set_position(ball, {0, 10, 0}, Activation::Activate);
    step(10);
    EXPECT_LT(world.get_position(ball).y, 10.0f);
}
