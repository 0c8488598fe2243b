// Time of one enemy path query on a 64 x 64 grid with 20 % walls, beside a plain binary-heap A* on the
// same queries: every iteration runs one query through both, one after the other on one thread, so a
// busy machine slows both alike. "pathfinder_us" and "astar_us" are the mean times per query on the wall
// clock, "ratio" the first over the second. The counters also say how often the 50-sweep limit gives up
// on a goal that a plain breadth-first search reaches.
#include "BenchMain.h"
#include "game/GridPathfinder.h"
#include "game/Level.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr int32_t SIZE = 64;
constexpr int QUERIES = 1000;

bool is_open(const LevelCell* cell)
{
    return cell->code != LEVEL_WALL;
}

struct Query {
    ivec2 from;
    ivec2 to;
    bool reachable = false;
    bool found = false;
};

bool reachable_by_bfs(const Level& level, ivec2 from, ivec2 to)
{
    std::vector<char> seen(SIZE * SIZE, 0);
    std::deque<ivec2> open{from};
    seen[from.y * SIZE + from.x] = 1;
    while (!open.empty()) {
        const ivec2 at = open.front();
        open.pop_front();
        if (at == to)
            return true;
        for (ivec2 d : {ivec2{0, 1}, ivec2{0, -1}, ivec2{1, 0}, ivec2{-1, 0}}) {
            const ivec2 next = at + d;
            if (!is_open(&level.cell_at(next)) || seen[next.y * SIZE + next.x])
                continue;
            seen[next.y * SIZE + next.x] = 1;
            open.push_back(next);
        }
    }
    return false;
}

// One fixed random grid with its queries, shared by every benchmark of this program.
struct Fixture {
    Level level;
    std::vector<Query> queries;

    Fixture()
    {
        std::mt19937 random(12345);
        std::bernoulli_distribution wall(0.2);
        std::vector<ivec2> open_cells;
        level.rows.assign(SIZE, std::vector<LevelCell>(SIZE));
        for (int32_t y = 0; y < SIZE; y++)
            for (int32_t x = 0; x < SIZE; x++) {
                if (wall(random))
                    level.rows[y][x].code = LEVEL_WALL;
                else
                    open_cells.push_back({x, y});
            }
        level.width = SIZE;
        level.height = SIZE;
        level.pathfinder.resize(level);

        std::uniform_int_distribution<size_t> pick(0, open_cells.size() - 1);
        while (queries.size() < QUERIES) {
            Query q{open_cells[pick(random)], open_cells[pick(random)]};
            if (q.from == q.to)
                continue;
            q.reachable = reachable_by_bfs(level, q.from, q.to);
            q.found = level.pathfinder.find_first_step(q.from, q.to, is_open);
            queries.push_back(q);
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The reference: A* over the same cells and walkable test, Manhattan distance, lazy deletion from a
// std::priority_queue, storage kept across queries.
struct AStar {
    struct Open {
        int32_t f;
        int32_t index;
        bool operator<(const Open& other) const { return f > other.f; }
    };
    std::vector<int32_t> cost;
    std::vector<int32_t> parent;
    std::vector<Open> heap_storage;

    bool first_step(const Level& level, ivec2 from, ivec2 to, ivec2& step)
    {
        const int32_t width = level.width;
        cost.assign(static_cast<size_t>(width) * level.height, INT32_MAX);
        parent.assign(cost.size(), -1);
        heap_storage.clear();
        std::priority_queue<Open> open(std::less<Open>(), std::move(heap_storage));
        const auto index = [width](ivec2 c) { return c.y * width + c.x; };
        const auto estimate = [to](ivec2 c) { return std::abs(c.x - to.x) + std::abs(c.y - to.y); };
        cost[index(from)] = 0;
        open.push({estimate(from), index(from)});
        bool found = false;
        while (!open.empty()) {
            const Open top = open.top();
            open.pop();
            const ivec2 at{top.index % width, top.index / width};
            if (at == to) {
                found = true;
                break;
            }
            if (top.f != cost[top.index] + estimate(at))
                continue; // a stale entry
            for (ivec2 d : {ivec2{0, 1}, ivec2{0, -1}, ivec2{1, 0}, ivec2{-1, 0}}) {
                const ivec2 next = at + d;
                if (next.x < 0 || next.x >= width || next.y < 0 || next.y >= level.height ||
                    !is_open(&level.cell_at(next)))
                    continue;
                const int32_t i = index(next);
                if (cost[top.index] + 1 >= cost[i])
                    continue;
                cost[i] = cost[top.index] + 1;
                parent[i] = top.index;
                open.push({cost[i] + estimate(next), i});
            }
        }
        if (found) {
            int32_t i = index(to);
            while (parent[i] != index(from))
                i = parent[i];
            step = ivec2{i % width, i / width} - from;
        }
        while (!open.empty())
            open.pop();
        return found;
    }
};

template <typename Keep>
void run_queries(benchmark::State& state, Keep keep)
{
    Fixture& f = fixture();
    std::vector<Query> chosen;
    int reachable = 0;
    int cut = 0;
    for (const Query& q : f.queries) {
        if (!keep(q))
            continue;
        chosen.push_back(q);
        reachable += q.reachable;
        cut += q.reachable && !q.found;
    }
    using Clock = std::chrono::steady_clock;
    AStar astar;
    ivec2 astar_step;
    Clock::duration pathfinder_time{};
    Clock::duration astar_time{};
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = chosen[i];
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(f.level.pathfinder.find_first_step(q.from, q.to, is_open));
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(astar.first_step(f.level, q.from, q.to, astar_step));
        const Clock::time_point t2 = Clock::now();
        pathfinder_time += t1 - t0;
        astar_time += t2 - t1;
        i = (i + 1) % chosen.size();
    }
    const auto per_query_us = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["threads"] = 1;
    state.counters["pathfinder_us"] = per_query_us(pathfinder_time);
    state.counters["astar_us"] = per_query_us(astar_time);
    state.counters["ratio"] = per_query_us(pathfinder_time) / per_query_us(astar_time);
    state.counters["queries"] = static_cast<double>(chosen.size());
    state.counters["reachable"] = reachable;
    state.counters["cut_by_sweep_limit"] = cut;
    state.counters["cut_share_of_reachable"] = reachable ? static_cast<double>(cut) / reachable : 0.0;
}

void BM_FindFirstStep_RandomPairs(benchmark::State& state)
{
    run_queries(state, [](const Query&) { return true; });
}

void BM_FindFirstStep_Found(benchmark::State& state)
{
    run_queries(state, [](const Query& q) { return q.found; });
}

// An unreachable goal or one cut by the limit.
void BM_FindFirstStep_NotFound(benchmark::State& state)
{
    run_queries(state, [](const Query& q) { return !q.found; });
}

// No path exists: A* searches the start's whole region, the path finder until a sweep adds nothing.
void BM_FindFirstStep_Unreachable(benchmark::State& state)
{
    run_queries(state, [](const Query& q) { return !q.reachable; });
}

} // namespace

BENCHMARK(BM_FindFirstStep_RandomPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstStep_Found)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstStep_NotFound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstStep_Unreachable)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Plain code on the processor: no engine, no GL, no data files.
    BenchProgram program;
    program.llvmpipe_threads = nullptr;
    return run_bench_program(argc, argv, program);
}
