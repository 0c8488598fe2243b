// Time of one enemy path query on a 64 x 64 grid with 20 % walls, in microseconds, and how often the
// 50-sweep limit gives up on a goal that a plain breadth-first search reaches.
#include "game/GridPathfinder.h"
#include "game/Level.h"

#include <benchmark/benchmark.h>

#include <deque>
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
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = chosen[i];
        benchmark::DoNotOptimize(f.level.pathfinder.find_first_step(q.from, q.to, is_open));
        i = (i + 1) % chosen.size();
    }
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

// Every sweep runs: an unreachable goal or one cut by the limit.
void BM_FindFirstStep_NotFound(benchmark::State& state)
{
    run_queries(state, [](const Query& q) { return !q.found; });
}

} // namespace

BENCHMARK(BM_FindFirstStep_RandomPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstStep_Found)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstStep_NotFound)->Unit(benchmark::kMicrosecond);
