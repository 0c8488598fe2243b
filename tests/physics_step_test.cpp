// The physics step: the frame time it advances by, contacts that begin (once per touching pair, not
// every step while resting), impact sums per entity, the impact notification and sound, and hooks.
#include "engine/Camera.h"
#include "engine/PhysicsInternal.h"
#include "engine/PhysicsStep.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "engine/model/SceneNode.h"
#include "engine/sequencer/DebugGui.h"
#include "support/HeadlessEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the eight corners of a box from the bits of i: bit 0 picks the sign of x, bit 1 of y and
// bit 2 of z, so i = 5 (binary 101) gives (+x, -y, +z). The corners go to the convex hull builder,
// which gives a solid box of the given half extents.
ShapeRef make_box_hull(vec3 half)
{
    std::vector<PhysicsVec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    return make_convex_hull_shape(corners);
}

// A shape that reports mass 1, so an impulse is its own impact sum.
ShapeRef unit_mass_shape()
{
    auto shape = std::make_shared<PhysicsShape>();
    shape->mass = 1.0f;
    return shape;
}

// Writes a mono 16-bit PCM WAV into the temporary directory and returns its path. The sound is
// 4410 frames at 44100 Hz, a tenth of a second, of constant level 0.25.
std::string write_short_sound(const TempDir& dir)
{
    const std::string path = (dir.path / "knock.wav").string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<float> samples(4410, 0.25f);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path;
}

// Builds a contact event by hand. Each impulse fills the next slot of estimate.impulses and raises
// impulse_count, so {0.25f, 0.5f} gives a count of 2 and a total of 0.75.
ContactEvent event(WEntity* self, WEntity* other, std::vector<float> contact_impulses, vec3 point = {})
{
    ContactEvent e;
    e.self = self;
    e.other = other;
    e.point = point;
    for (float impulse : contact_impulses)
        e.estimate.impulses[e.estimate.impulse_count++].contact = impulse;
    return e;
}

std::string last_notification(const DebugGui& gui)
{
    // Reads the entry at the GUI's last_notification index. The std::string is built from data(),
    // so it stops at the first null.
    return gui.notifications[gui.last_notification].data();
}

// The nodes live in a deque because entities are created from a pointer to their SceneNode. Unlike
// a vector, emplace_back on a deque leaves references to earlier elements valid.
class PhysicsStepTest : public EngineTest {
protected:
    std::deque<SceneNode> nodes;

    // Fills a fresh node with shape, motion kind, position and unit scale, then creates the entity
    // from it through the engine's pool.
    WEntity* make(ShapeRef shape, bool dynamic, vec3 position)
    {
        SceneNode& n = nodes.emplace_back();
        n.shape = std::move(shape);
        n.dynamic = dynamic;
        n.position = position;
        n.scale = {1, 1, 1};
        WEntity* entity = engine->entity_pool->create(&n, nullptr, std::nullopt).get();
        EXPECT_NE(entity, nullptr);
        return entity;
    }

    // An entity without a body whose shape reports mass 1, for events queued by hand.
    WEntity* make_unit_mass(vec3 position)
    {
        // Physics is disabled in the creation info, and the shape is attached only after creation.
        // The shape then serves only for the mass that the step divides impulses by.
        PhysicsCreationInfo info;
        info.enabled = false;
        WEntity* entity = engine->entity_pool->create(std::optional(info)).get();
        entity->shape = unit_mass_shape();
        entity->position = position;
        return entity;
    }

    // Each step reads the frame time from engine->dt, so it is set before every call. It defaults
    // to one sixtieth of a second.
    void step_frames(int frames, double dt = 1.0 / 60.0)
    {
        for (int i = 0; i < frames; ++i) {
            engine->dt = dt;
            engine->physics.step();
        }
    }
};

} // namespace

TEST(ImpactVolume, FollowsDistanceAndForce)
{
    struct Case {
        float force;
        float distance;
        float volume;
    };
    const Case cases[] = {
        {0.5f, 0.4f, 0.5f * (1.0f / 3.0f) * 0.5f},
        {3.0f, 0.4f, 0.5f * 0.5f}, // forces above 1 count as 1
        {3.0f, 1.6f, 0.8f * 0.5f},
        {1.0f, 0.0f, 0.0f},        // silent at the camera
    };
    for (const Case& c : cases)
        EXPECT_NEAR(impact_volume(c.force, c.distance), c.volume, 1e-6f) << c.force << " at " << c.distance;
    // Impact force drops the sign and scales by 1000: -0.0025 gives 2.5. The threshold test relies
    // on the same scaling, where 0.00021 gives 0.21.
    EXPECT_FLOAT_EQ(impact_force(-0.0025f), 2.5f);
}

TEST_F(PhysicsStepTest, FrameTimeIsClampedToOneSixtieth)
{
    WEntity* ball = make(make_sphere_shape(0.5f), true, {0, 50, 0});
    struct Case {
        double dt;
        double stepped;
    };
    // A long frame of 0.1 steps only 1/60, a short one of 0.01 steps in full, and dt 0 steps by
    // nothing. Every call still counts one step.
    const Case cases[] = {{0.1, 1.0 / 60.0}, {0.01, 0.01}, {0.0, 0.0}};
    uint32_t steps = engine->physics.step_count;
    for (const Case& c : cases) {
        // Velocity is zeroed before each case so the expected value is one step's gain alone: for
        // dt 0.1 that is -9.81 / 60, about -0.1635.
        ball->set_linear_velocity({0, 0, 0});
        step_frames(1, c.dt);
        steps += 1;
        EXPECT_EQ(engine->physics.step_count, steps);
        // One step of free fall gains g x dt (damping takes under 0.1 % of it).
        EXPECT_NEAR(ball->get_linear_velocity().y, -9.81 * c.stepped, 0.002 * 9.81 * c.stepped + 1e-6) << c.dt;
        // The ball is at height 50 with nothing under it, so no contact is ever queued.
        EXPECT_TRUE(engine->contact_events.empty());
    }
}

TEST_F(PhysicsStepTest, LandingIsOneContactAndRestingAddsNone)
{
    // The floor's top is at y = 0 and the ball's bottom starts at y = 1. After a 1 m fall it lands
    // at about sqrt(2 x 9.81) = 4.4 m/s, above the 3 checked below. 180 frames give three seconds
    // to land and settle.
    WEntity* floor = make(make_box_hull({5, 0.5f, 5}), false, {0, -0.5f, 0});
    WEntity* ball = make(make_sphere_shape(0.5f), true, {0, 1.5f, 0});
    std::vector<ContactEvent> ball_events, floor_events;
    std::vector<uint32_t> ball_steps;
    ball->on_collision = [&](ContactEvent e) {
        ball_events.push_back(e);
        ball_steps.push_back(engine->physics.step_count);
    };
    floor->on_collision = [&](ContactEvent e) { floor_events.push_back(e); };

    float landing_speed = 0.0f;
    for (int frame = 0; frame < 180; ++frame) {
        const float speed = -ball->get_linear_velocity().y;
        step_frames(1);
        // The ball's callback ran during this very step, so the speed read before the step is the
        // landing speed.
        if (ball_steps.size() == 1 && ball_steps[0] == engine->physics.step_count)
            landing_speed = speed;
        // Each step empties the queue after handling it, whether or not contacts occurred.
        EXPECT_TRUE(engine->contact_events.empty());
    }

    ASSERT_EQ(ball_events.size(), 1u);
    ASSERT_EQ(floor_events.size(), 1u);
    const ContactEvent& b = ball_events[0];
    const ContactEvent& f = floor_events[0];
    EXPECT_EQ(b.self, ball);
    EXPECT_EQ(b.other, floor);
    EXPECT_EQ(f.self, floor);
    EXPECT_EQ(f.other, ball);
    EXPECT_EQ(b.point, f.point);
    ASSERT_EQ(b.estimate.impulse_count, f.estimate.impulse_count);
    ASSERT_GE(b.estimate.impulse_count, 1);
    EXPECT_NEAR(b.point.y, 0.0f, 0.1f);

    // The ball (0.5 kg) is stopped: the contact impulse is about its momentum at landing.
    float impulse = 0.0f;
    for (int32_t i = 0; i < b.estimate.impulse_count; ++i) {
        EXPECT_EQ(b.estimate.impulses[i].contact, f.estimate.impulses[i].contact);
        impulse += b.estimate.impulses[i].contact;
    }
    EXPECT_GT(landing_speed, 3.0f);
    EXPECT_NEAR(impulse, 0.5f * landing_speed, 0.25f * 0.5f * landing_speed);
    EXPECT_FLOAT_EQ(ball->impact, impulse / shape_mass(*ball->shape));
    EXPECT_FLOAT_EQ(floor->impact, impulse / shape_mass(*floor->shape));
    EXPECT_NEAR(ball->get_position().y, 0.5f, 0.1f);
    // Neither asked for impact notifications.
    EXPECT_EQ(last_notification(*engine->gui), "");
}

TEST_F(PhysicsStepTest, BallsLandingTogetherAreOneContactEachAndTheFloorSumsThem)
{
    WEntity* floor = make(make_box_hull({20, 0.5f, 20}), false, {0, -0.5f, 0});
    std::vector<WEntity*> balls;
    std::vector<int> landings;
    for (int i = 0; i < 40; ++i) {
        // Apart enough never to touch each other; the same height, so all land in the same step.
        balls.push_back(make(make_sphere_shape(0.5f), true, {-15.0f + 1.5f * static_cast<float>(i % 20), 1.5f,
                                                          i < 20 ? -2.0f : 2.0f}));
        landings.push_back(0);
    }
    for (size_t i = 0; i < balls.size(); ++i)
        balls[i]->on_collision = [&landings, i](ContactEvent) { landings[i] += 1; };
    std::vector<ContactEvent> floor_events;
    floor->on_collision = [&](ContactEvent e) { floor_events.push_back(e); };

    step_frames(120);

    EXPECT_EQ(landings, std::vector<int>(balls.size(), 1));
    ASSERT_EQ(floor_events.size(), balls.size());
    // They all landed in one step, so the floor's impact is the sum of all forty.
    float sum = 0.0f;
    // Every event's impulses are divided by the floor's shape mass and summed over all forty
    // events. The total must equal the floor's impact, so the impacts of one step add up rather
    // than replace each other.
    for (const ContactEvent& e : floor_events)
        for (int32_t i = 0; i < e.estimate.impulse_count; ++i)
            sum += e.estimate.impulses[i].contact / shape_mass(*floor->shape);
    EXPECT_FLOAT_EQ(floor->impact, sum);
    EXPECT_GT(sum, 0.0f);
}

TEST_F(PhysicsStepTest, BodiesOwnedByNoEntityMakeNoEvents)
{
    BodySettings floor;
    floor.shape = make_box_hull({5, 0.5f, 5});
    floor.position = {0, -0.5f, 0};
    floor.motion_type = MotionType::Static;
    // The body is added straight to the physics system with no entity. The ball comes to rest on
    // it at y = 0.5, yet no callback runs and its impact stays zero.
    engine->physics.add_body(engine->physics.create_body(floor), Activation::Activate);
    WEntity* ball = make(make_sphere_shape(0.5f), true, {0, 1.0f, 0});
    int calls = 0;
    ball->on_collision = [&](ContactEvent) { calls += 1; };
    step_frames(60);
    EXPECT_NEAR(ball->get_position().y, 0.5f, 0.1f);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ball->impact, 0.0f);
}

TEST_F(PhysicsStepTest, ImpactsSumPerEntityAndHooksSeeEveryEventInOrder)
{
    WEntity* a = make_unit_mass({0, 0, 0});
    WEntity* b = make_unit_mass({5, 0, 0});
    WEntity* quiet = make_unit_mass({9, 0, 0});
    // This entity gets no events. Its impact of 7 must survive the step, so a step leaves
    // untouched any entity without events.
    quiet->impact = 7.0f;
    WEntity* mesh = make_unit_mass({0, 0, 9});
    mesh->shape = make_sphere_shape(0.5f, 0.0f); // reports mass 0, like a triangle mesh
    std::vector<vec3> a_points;
    a->on_collision = [&](ContactEvent e) { a_points.push_back(e.point); };
    b->on_collision = {};

    // The events are queued before the step, which handles them. a receives 0.25 + 0.5 from b and
    // 1.0 from mesh, 1.75 in all. b receives 0.75, and has an empty hook yet is still summed. mesh
    // has mass 0 and stays at 0. a's points arrive in queue order.
    engine->contact_events = {
        event(a, b, {0.25f, 0.5f}, {1, 0, 0}), event(b, a, {0.25f, 0.5f}, {1, 0, 0}),
        event(a, mesh, {1.0f}, {2, 0, 0}),     event(mesh, a, {1.0f}, {2, 0, 0}),
    };
    step_frames(1);

    EXPECT_FLOAT_EQ(a->impact, 1.75f);
    EXPECT_FLOAT_EQ(b->impact, 0.75f);
    EXPECT_EQ(mesh->impact, 0.0f);
    EXPECT_EQ(quiet->impact, 7.0f);
    EXPECT_EQ(a_points, (std::vector<vec3>{{1, 0, 0}, {2, 0, 0}}));
    EXPECT_TRUE(engine->contact_events.empty());
}

TEST_F(PhysicsStepTest, OnlyForcesAboveThresholdNotifyAndPlay)
{
    TempDir dir;
    Sound sound(engine->audio, write_short_sound(dir).c_str());
    ASSERT_NE(sound.buffer, 0u);
    struct Case {
        const char* name;
        float impulse;
        bool plays_sounds;
        bool has_sound;
        const char* text; // null: no notification
    };
    const Case cases[] = {
        {"at the threshold", 0.0002f, true, true, nullptr},
        {"just above", 0.00021f, true, true, "Force - 0.210000"},
        {"a push away counts by size", -0.003f, true, true, "Force - 3.000000"},
        {"entity without impact sounds", 0.5f, false, true, nullptr},
        {"entity without a sound", 0.5f, true, false, "Force - 500.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping the sound and posting "before" reset both observations, so is_playing and the
        // last notification reflect only this case's step.
        sound.stop(-1);
        engine->gui->notify("before");
        WEntity* x = make_unit_mass({1, 0, 0});
        WEntity* other = make_unit_mass({2, 0, 0});
        x->play_impact_sound = c.plays_sounds;
        x->impact_sound = c.has_sound ? &sound : nullptr;
        // Away from the camera, so the reverb send tells whether the contact point was passed.
        const vec3 point{0.0f, 0.0f, -6.0f};
        engine->contact_events = {event(x, other, {c.impulse}, point), event(other, x, {c.impulse}, point)};
        step_frames(1);
        EXPECT_FLOAT_EQ(x->impact, c.impulse);
        EXPECT_EQ(last_notification(*engine->gui), c.text ? c.text : "before");
        // The impact sound plays only when a notification was made and the entity has a sound.
        // With play_impact_sound off, even an impulse of 0.5 neither notifies nor plays.
        EXPECT_EQ(sound.is_playing(0), c.text && c.has_sound);
        if (!sound.is_playing(0))
            continue;
        // The impact played as a play with its volume and contact point does.
        const float distance = length(engine->camera->position - x->get_position());
        const float volume = impact_volume(impact_force(c.impulse), distance);
        EXPECT_GT(volume, 0.0f);
        // A second play is made by hand with the computed volume and the contact point. The
        // impact's voice must then match its volume and reverb send, which shows the step passed
        // both the same way.
        EXPECT_EQ(sound.play({-1, volume, {point.x, point.y, point.z}, true}), 1);
        platform::AudioDevice& device = engine->audio->device;
        EXPECT_FLOAT_EQ(device.voice_volume(sound.voices[0]), volume);
        EXPECT_FLOAT_EQ(device.voice_send(sound.voices[0]), device.voice_send(sound.voices[1]));
        EXPECT_GT(device.voice_send(sound.voices[0]), 0.0f);
    }
}
