/*
 * Tests the turn-based game rules as plain functions: which screen to show, how the facing turns
 * and steps move on a level grid, the light, sight and catch distances, enemy patrol and chase
 * turns, sound choices, and small motion and rotation helpers. Grid tests load a level from text
 * through LevelFixture, which writes the text into a temporary directory and loads it as level 1.
 * Most tests are case tables whose failure messages print the case's cells through cell_text.
 */
#include "engine/PhysicsWorld.h"
#include "game/GameRules.h"
#include "game/Level.h"
#include "game/LookRotation.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Loads one level text into a Level that lives as long as the fixture.
struct LevelFixture {
    // Declared before level, so the directory exists before the constructor body writes and loads
    // the file.
    TempDir dir;
    Level level;

    explicit LevelFixture(const std::string& text)
    {
        dir.write("level1.txt", text);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used inside a
        // constructor; a failed load is still reported.
        EXPECT_EQ(level.load(1, dir.path), LevelLoad::loaded);
    }
};

// Formats a cell as "x,y" for failure messages.
std::string cell_text(ivec2 c)
{
    return std::to_string(c.x) + "," + std::to_string(c.y);
}

} // namespace

// The flags are checked in order, and the first true one picks the screen: finished game, finished
// level, intro, dead, otherwise playing. The last case sets the second and fourth flags and
// expects finished_level, so the earlier flag wins.
TEST(GameScreens, FirstFlagThatHoldsWins)
{
    struct Case {
        ScreenFlags flags;
        GameScreen screen;
    };
    const Case cases[] = {
        {{true, true, true, true}, GameScreen::finished_game},
        {{false, true, true, true}, GameScreen::finished_level},
        {{false, false, true, true}, GameScreen::intro},
        {{false, false, false, true}, GameScreen::dead},
        {{false, false, false, false}, GameScreen::playing},
        {{false, true, false, true}, GameScreen::finished_level}, // door and catch in one turn
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_screen(c.flags), c.screen) << static_cast<int>(c.screen);
}

// Pressing a turns (1,0) to (0,-1) and pressing d turns it to (0,1). The other rows repeat d's
// turn from each facing, and no keys leave the facing as it was.
TEST(GameTurns, QuarterTurnsSnapToUnitSteps)
{
    struct Case {
        ivec2 facing;
        TurnKeys keys;
        ivec2 expected;
    };
    const Case cases[] = {
        {{1, 0}, {.a = true}, {0, -1}},
        {{1, 0}, {.d = true}, {0, 1}},
        {{0, 1}, {.d = true}, {-1, 0}},
        {{-1, 0}, {.d = true}, {0, -1}},
        {{0, -1}, {.a = true}, {-1, 0}},
        {{1, 0}, {.a = true, .d = true}, {1, 0}}, // both cancel
        {{0, 1}, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        const Turned turned = turn_facing(c.facing, turn_amount(c.keys));
        EXPECT_EQ(turned.facing, c.expected) << cell_text(c.facing) << " -> " << cell_text(c.expected);
        // The yaw looks along the facing: x along sin, y along cos.
        EXPECT_NEAR(std::sin(turned.yaw), static_cast<float>(c.expected.x), 1e-5f);
        EXPECT_NEAR(std::cos(turned.yaw), static_cast<float>(c.expected.y), 1e-5f);
    }
    // Four quarter turns come back round without drifting.
    ivec2 facing{1, 0};
    for (int i = 0; i < 4; ++i)
        facing = turn_facing(facing, 1).facing;
    EXPECT_EQ(facing, (ivec2{1, 0}));
}

// Row 1 reads "*o  ". From (1,1) a step right reaches the open (2,1), while left and up hit walls
// at (0,1) and (1,0). A step down reaches the "D" at (1,2).
TEST(GameTurns, StepsStopAtWallsAndAtTheEdgeOfTheGrid)
{
    // The open cell (3, 1) at the right edge: beyond it there is no grid.
    LevelFixture f("****\n"
                   "*o  \n"
                   "*D**\n");
    struct Case {
        ivec2 from;
        ivec2 step;
        bool moves;
    };
    const Case cases[] = {
        {{1, 1}, {1, 0}, true},   {{1, 1}, {-1, 0}, false}, {{1, 1}, {0, -1}, false},
        {{1, 1}, {0, 1}, true},   // the door is walkable
        {{3, 1}, {1, 0}, false},  // off the grid reads as a wall
        {{1, 2}, {0, 1}, false},  // below the last row
    };
    for (const Case& c : cases) {
        ivec2 cell = c.from;
        EXPECT_EQ(try_step(f.level, cell, c.step), c.moves) << cell_text(c.from) << " by " << cell_text(c.step);
        // try_step moves the cell only when it returns true; a refused step leaves it unchanged.
        EXPECT_EQ(cell, c.moves ? c.from + c.step : c.from);
    }
}

// With lights at x=0 and x=20, 2.999 is lit and 3.0 is not, so lit means strictly closer than 3 to
// some light. 17.5 is 2.5 from the second light and lit, 10 is 10 from both and dark, and an empty
// light list means dark.
TEST(GameTurns, LightSightAndCatchThresholds)
{
    const std::vector<vec3> lights{{0.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}};
    struct LitCase {
        vec3 player;
        bool lit;
    };
    const LitCase lit_cases[] = {
        {{2.999f, 0.0f, 0.0f}, true}, {{3.0f, 0.0f, 0.0f}, false}, {{17.5f, 0.0f, 0.0f}, true},
        {{10.0f, 0.0f, 0.0f}, false},
    };
    for (const LitCase& c : lit_cases)
        EXPECT_EQ(is_lit(c.player, lights), c.lit) << c.player.x;
    EXPECT_FALSE(is_lit({0.0f, 0.0f, 0.0f}, {}));

    // Sight needs the player lit and strictly closer than 8: 7.999 is seen and 8.0 is not.
    const vec3 enemy{0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(sees_player(true, {0.0f, 0.0f, 7.999f}, enemy));
    EXPECT_FALSE(sees_player(true, {0.0f, 0.0f, 8.0f}, enemy));
    EXPECT_FALSE(sees_player(false, {0.0f, 0.0f, 0.5f}, enemy)); // unlit: never seen

    struct CatchCase {
        ivec2 enemy;
        bool caught;
    };
    // Around the player at (5,5), the enemy's own cell and the orthogonal neighbours shown count
    // as a catch. The diagonal (6,6) and the cell two away at (7,5) do not.
    const CatchCase catch_cases[] = {
        {{5, 5}, true}, {{6, 5}, true}, {{5, 4}, true}, {{6, 6}, false}, {{7, 5}, false},
    };
    for (const CatchCase& c : catch_cases)
        EXPECT_EQ(within_catch(c.enemy, {5, 5}), c.caught) << cell_text(c.enemy);
}

// Row 1 is open at x=1..3, and row 2 only at x=2. At (3,1) facing +x, the wall at (4,1) turns the
// enemy to -x and it steps to (2,1). At (2,2) both sideways cells are walls, so it only reverses.
// Facing +y at (2,2), it reverses and moves up to (2,1).
TEST(EnemyTurns, PatrolReversesInFrontOfWallsAndWaitsInAPocket)
{
    LevelFixture f("*****\n"
                   "*   *\n"
                   "** **\n"
                   "*****\n");
    struct Case {
        ivec2 cell;
        ivec2 dir;
        ivec2 expected_cell;
        ivec2 expected_dir;
    };
    const Case cases[] = {
        {{1, 1}, {1, 0}, {2, 1}, {1, 0}},   // open ahead
        {{3, 1}, {1, 0}, {2, 1}, {-1, 0}},  // wall ahead: turn round and step back
        {{2, 2}, {1, 0}, {2, 2}, {-1, 0}},  // walls on both sides: stays out of the wall behind
        {{2, 2}, {0, 1}, {2, 1}, {0, -1}},
    };
    for (const Case& c : cases) {
        EnemyAi enemy{c.cell, {}, c.dir, c.cell, EnemyState::patrol};
        // With a default TurnWorld, none of these cases expects a catch.
        const EnemyTurnResult result = take_enemy_turn(f.level, enemy, {});
        EXPECT_EQ(enemy.cell, c.expected_cell) << cell_text(c.cell);
        EXPECT_EQ(enemy.patrol_dir, c.expected_dir) << cell_text(c.cell);
        // moved must be true exactly when the cell changed.
        EXPECT_EQ(result.moved, c.expected_cell != c.cell);
        EXPECT_FALSE(result.caught);
    }
}

TEST(EnemyTurns, ChaseReturnAndPatrolEachPassOnWithinOneTurn)
{
    // Row 1 is open from x=1 to x=5, so every expected cell can be traced along x.
    LevelFixture f("*******\n"
                   "*     *\n"
                   "*******\n");
    struct Case {
        const char* name;
        EnemyAi enemy;
        TurnWorld world;
        ivec2 cell;
        EnemyState state;
        bool caught;
    };
    // far_player at (5,1) is four cells from an enemy at (1,1), the distance the first case calls
    // the edge of sight.
    const vec3 far_player = cell_position({5, 1});
    const Case cases[] = {
        {"lit player at the edge of sight is not seen",
         {{1, 1}, {}, {1, 0}, {1, 1}, EnemyState::patrol},
         {true, far_player, {5, 1}, cell_position({1, 1})},
         {2, 1},
         EnemyState::patrol,
         false},
        {"lit player in sight: chase one step",
         {{1, 1}, {}, {1, 0}, {1, 1}, EnemyState::patrol},
         {true, cell_position({4, 1}), {4, 1}, cell_position({1, 1})},
         {2, 1},
         EnemyState::chase,
         false},
        {"unlit player: patrol on",
         {{1, 1}, {}, {1, 0}, {1, 1}, EnemyState::patrol},
         {false, cell_position({4, 1}), {4, 1}, cell_position({1, 1})},
         {2, 1},
         EnemyState::patrol,
         false},
        {"at the target: return one step home",
         {{4, 1}, {4, 1}, {1, 0}, {1, 1}, EnemyState::chase},
         {false, far_player, {5, 1}, cell_position({4, 1})},
         {3, 1},
         EnemyState::returning,
         true},
        {"at the target and home: patrol step",
         {{1, 1}, {1, 1}, {-1, 0}, {1, 1}, EnemyState::chase},
         {false, far_player, {5, 1}, cell_position({1, 1})},
         {2, 1},
         EnemyState::patrol,
         false},
        {"diagonal neighbour is not caught",
         {{3, 1}, {5, 1}, {1, 0}, {1, 1}, EnemyState::chase},
         {false, cell_position({4, 2}), {4, 2}, cell_position({3, 1})},
         {4, 1},
         EnemyState::chase,
         false},
    };
    // The return case expects a catch although the enemy ends on (3,1); its starting cell (4,1)
    // neighbours the player's (5,1). The last case ends on (4,1), next to the player at (4,2), yet
    // expects no catch, having started diagonal on (3,1). Both read the catch off the enemy's
    // starting cell.
    for (const Case& c : cases) {
        EnemyAi enemy = c.enemy;
        const EnemyTurnResult result = take_enemy_turn(f.level, enemy, c.world);
        EXPECT_EQ(enemy.cell, c.cell) << c.name;
        EXPECT_EQ(enemy.state, c.state) << c.name;
        EXPECT_EQ(result.caught, c.caught) << c.name;
    }
}

// Row 1 reads "* * *", so the wall at (2,1) cuts the chaser at (1,1) off from its target (3,1). It
// is expected to stay put, keep chasing, and report no move.
TEST(EnemyTurns, UnreachableTargetLeavesTheChaserStanding)
{
    LevelFixture f("*****\n"
                   "* * *\n"
                   "*****\n");
    EnemyAi enemy{{1, 1}, {3, 1}, {1, 0}, {1, 1}, EnemyState::chase};
    const EnemyTurnResult result = take_enemy_turn(f.level, enemy, {false, cell_position({3, 1}), {3, 1}, {}});
    EXPECT_EQ(enemy.cell, (ivec2{1, 1}));
    EXPECT_EQ(enemy.state, EnemyState::chase);
    EXPECT_FALSE(result.moved);
}

TEST(GameSounds, EnemyLettersAndFootstepCadence)
{
    // B, V, H and P map to sounds 0 to 3, and any other letter to -1.
    EXPECT_EQ(enemy_sound_index('B'), 0);
    EXPECT_EQ(enemy_sound_index('V'), 1);
    EXPECT_EQ(enemy_sound_index('H'), 2);
    EXPECT_EQ(enemy_sound_index('P'), 3);
    EXPECT_EQ(enemy_sound_index('X'), -1);

    Footsteps steps;
    std::vector<int32_t> played;
    // Fourteen steps of 0.5 cover 7 units and give seven sounds.
    for (int i = 0; i < 14; ++i) {
        const int32_t sound = advance_footsteps(steps, 0.5f, true);
        if (sound >= 0)
            played.push_back(sound);
    }
    EXPECT_EQ(played, (std::vector<int32_t>{0, 1, 2, 3, 4, 0, 1})); // every second half unit, modulo 5
    const float before = steps.accumulator;
    EXPECT_EQ(advance_footsteps(steps, 5.0f, false), -1); // off the ground nothing counts
    // Compared exactly, so even a large delta must add nothing while off the ground.
    EXPECT_EQ(steps.accumulator, before);
    EXPECT_NEAR(head_bob(0.5f), 0.025f, 1e-6f);
}

TEST(GameMotion, GlideGroundRayAndTorchBudget)
{
    const vec3 from{0.0f, 0.0f, 0.0f}, goal{2.0f, 0.0f, 4.0f};
    // With factor 0 the result stays at from; with 0.05 it lands halfway, (1,0,2), toward goal
    // (2,0,4).
    EXPECT_EQ(glide(from, goal, 0.0f), from);
    const vec3 half = glide(from, goal, 0.05f);
    EXPECT_NEAR(half.x, 1.0f, 1e-6f);
    EXPECT_NEAR(half.z, 2.0f, 1e-6f);

    RayHit miss;
    miss.distance = 0.1f; // meaningless without a hit
    EXPECT_FALSE(on_ground(miss));
    // A hit at 1.19 counts as ground and one at 1.2 does not, so the bound is strictly below 1.2.
    RayHit near_hit{true, 1.19f, {}, {}, 3};
    RayHit far_hit{true, 1.2f, {}, {}, 3};
    EXPECT_TRUE(on_ground(near_hit));
    EXPECT_FALSE(on_ground(far_hit));

    // Each expected budget is the least of the three arguments, capped at 16; a negative second
    // argument gives 0.
    EXPECT_EQ(torch_light_budget(3, 64, 200), 3);
    EXPECT_EQ(torch_light_budget(40, 64, 200), 16); // one shader's shadow sampler array
    EXPECT_EQ(torch_light_budget(10, 4, 200), 4);
    EXPECT_EQ(torch_light_budget(10, 64, 2), 2);
    EXPECT_EQ(torch_light_budget(10, -1, 2), 0);
}

// For each direction, the rotation must be a unit quaternion that turns -Z onto the direction and
// keeps up on the positive y side. The last direction tilts upward, so pitch is checked as well.
TEST(LookRotation, TurnsForwardOntoTheDirectionWithUpKept)
{
    const vec3 directions[] = {
        {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f},
        {0.6f, 0.0f, 0.8f},  {-0.6f, 0.0f, -0.8f}, {0.0f, 0.6f, -0.8f},
    };
    for (vec3 d : directions) {
        const quat q = quat_look_rotation(d, {0.0f, 1.0f, 0.0f});
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
        const mat4 m = mat4_from_quat(q);
        const vec4 forward = m * vec4{0.0f, 0.0f, -1.0f, 0.0f};
        const vec4 up = m * vec4{0.0f, 1.0f, 0.0f, 0.0f};
        EXPECT_NEAR(forward.x, d.x, 1e-5f) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(forward.y, d.y, 1e-5f);
        EXPECT_NEAR(forward.z, d.z, 1e-5f);
        EXPECT_GT(up.y, 0.0f);
    }
    // Already looking along -Z, the result is the identity, with w = 1.
    const quat identity = quat_look_rotation({0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(identity.w, 1.0f, 1e-6f);

    // A direction with nothing along the ground keeps the previous rotation instead of NaNs.
    const quat previous = quat_look_rotation({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(ground_look_rotation(previous, {0.0f, 0.0f, 0.0f}), previous);
    EXPECT_EQ(ground_look_rotation(previous, {0.0f, -3.0f, 0.0f}), previous);
    // (0,5,2) has its y part dropped and must equal looking along (0,0,1).
    const quat flat = ground_look_rotation(previous, {0.0f, 5.0f, 2.0f});
    EXPECT_EQ(flat, quat_look_rotation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}));
}
