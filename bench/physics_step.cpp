// Time of one physics step with spheres resting in stacked layers on a box, beside plain Bullet
// stepping the same world: iterations take turns between `PhysicsWorld::step` (Bullet's step plus the
// contact search, impacts and hooks) and Bullet's `stepSimulation` alone on the engine's world, on one
// thread, so a busy machine slows both alike and both work on the same bodies and contacts (a second
// world built the same way runs about a tenth slower or faster from where its memory lies). Contacts
// that begin during a plain step are found by the next engine step, as the touching pairs are compared
// from one engine step to the next. "engine_ms" and "bullet_ms" are the mean times per step on the
// wall clock, "ratio" the first over the second; "engine_cpu_ms", "bullet_cpu_ms" and "cpu_ratio" the
// same in the thread's processor time, which a busy machine disturbs less (a step that loses the
// processor halfway keeps its wall time but not its processor time). Two seconds of simulation run
// first, so the spheres have landed and their contacts persist.
#include "AlternatingTimes.h"
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/PhysicsInternal.h"
#include "engine/PhysicsShape.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/SceneNode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int32_t layer_side = 25;
constexpr float radius = 0.5f;

ShapeRef box_hull(vec3 half)
{
    std::vector<PhysicsVec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    return make_convex_hull_shape(corners);
}

struct Scene {
    std::deque<SceneNode> nodes;
    std::vector<WEntity*> entities;

    void add(ShapeRef shape, bool dynamic, vec3 position)
    {
        SceneNode& node = nodes.emplace_back();
        node.shape = std::move(shape);
        node.dynamic = dynamic;
        node.position = position;
        node.scale = {1, 1, 1};
        WEntity* entity = small_bench_engine().entity_pool->create(&node, nullptr, std::nullopt).get();
        entities.push_back(entity);
    }

    explicit Scene(int32_t spheres)
    {
        const float half = layer_side * radius + 1.0f;
        add(box_hull({half, 0.5f, half}), false, {0, -0.5f, 0});
        const ShapeRef sphere = make_sphere_shape(radius);
        for (int32_t i = 0; i < spheres; ++i) {
            const int32_t layer = i / (layer_side * layer_side);
            const int32_t x = i % layer_side;
            const int32_t z = i / layer_side % layer_side;
            // Odd layers sit in the hollows of the layer below.
            const float shift = layer % 2 ? radius : 0.0f;
            add(sphere, true,
                {(x - layer_side / 2) * 2 * radius + shift, radius + layer * 1.5f * radius,
                 (z - layer_side / 2) * 2 * radius + shift});
        }
    }
    ~Scene()
    {
        for (WEntity* entity : entities)
            small_bench_engine().destroy_entity(entity);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

void BM_PhysicsStep(benchmark::State& state)
{
    constexpr float dt = 1.0f / 60.0f;
    Engine& engine = small_bench_engine();
    Scene scene(static_cast<int32_t>(state.range(0)));
    btDiscreteDynamicsWorld& bullet = engine.physics.internal().world;
    for (int i = 0; i < 120; ++i) {
        engine.dt = dt;
        engine.physics.step();
    }
    const auto engine_step = [&] {
        engine.dt = dt;
        engine.physics.step();
    };
    const auto bullet_step = [&] { bullet.stepSimulation(dt, 0); };
    AlternatingTimes times;
    for (auto _ : state)
        times.run(engine_step, bullet_step);
    state.counters["threads"] = 1;
    state.counters["spheres"] = static_cast<double>(state.range(0));
    state.counters["touching_pairs"] = static_cast<double>(engine.physics.internal().touching_pairs.size());
    times.report(state, "engine", "bullet");
}

} // namespace

BENCHMARK(BM_PhysicsStep)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return run_bench_program(argc, argv);
}
