/*
 * Implements the grid game's rules as free functions over small records: screen choice, intro
 * text, grid-to-world mapping, turning and stepping, light, sight and catch tests, the enemy's
 * turn, footsteps, bobbing, gliding, ground contact and the torch light budget. take_enemy_turn
 * combines several of them: the sight test, the catch test, the level's path finder and the wall
 * test.
 */
#include "game/GameRules.h"

#include "engine/PhysicsWorld.h"
#include "game/Level.h"
#include "gl/ProgramBindings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GameScreen decide_screen(const ScreenFlags& flags)
{
    // Checked in priority order: a finished game outranks a finished level, which outranks the
    // intro, then death.
    if (flags.no_more_levels)
        return GameScreen::finished_game;
    if (flags.finished_level)
        return GameScreen::finished_level;
    if (flags.intro)
        return GameScreen::intro;
    if (flags.dead)
        return GameScreen::dead;
    return GameScreen::playing;
}

const char* intro_page_text(int32_t page)
{
    if (page == 0)
        return "Mankind is dead.\nLaughter is fuel.\nHell is empty.\n\nSpace to continue.";
    if (page == 1)
        return "WASD to move.\nSpace to wait.\nR to restart.\n\nSpace to continue.";
    return "";
}

vec3 cell_position(ivec2 cell)
{
    // Cells are 2 units apart on the ground plane: cell (3, 4) sits at (6, 0, 8).
    return {2.0f * static_cast<float>(cell.x), 0.0f, 2.0f * static_cast<float>(cell.y)};
}

int32_t turn_amount(const TurnKeys& keys)
{
    return (keys.d ? 1 : 0) - (keys.a ? 1 : 0);
}

Turned turn_facing(ivec2 facing, int32_t turn)
{
    // Example: facing (0, 1) with turn 1 gives c near 0 and s = 1, so x = -1.4 and y is tiny,
    // truncating to facing (-1, 0).
    const float a = static_cast<float>(turn) * std::numbers::pi_v<float> * 0.5f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float fx = static_cast<float>(facing.x);
    const float fy = static_cast<float>(facing.y);
    // 1.4 lifts the rotated unit step past 1 so truncation snaps it, while cos(pi/2)'s tiny rest drops.
    const float x = 1.4f * (c * fx - s * fy);
    const float y = 1.4f * (s * fx + c * fy);
    // atan2 takes x first here, so the yaw is measured from the +y grid axis.
    return {{static_cast<int32_t>(x), static_cast<int32_t>(y)}, std::atan2(x, y)};
}

bool is_walkable(const LevelCell* cell)
{
    return cell->code != LEVEL_WALL;
}

bool try_step(const Level& level, ivec2& cell, ivec2 step)
{
    const ivec2 next = cell + step;
    if (!is_walkable(&level.cell_at(next)))
        return false;
    cell = next;
    return true;
}

bool is_lit(vec3 player, std::span<const vec3> lights)
{
    return std::any_of(lights.begin(), lights.end(), [&](vec3 light) { return length(light - player) < light_radius; });
}

bool sees_player(bool lit, vec3 player, vec3 enemy)
{
    return lit && length(player - enemy) < sight_distance;
}

bool within_catch(ivec2 enemy_cell, ivec2 player_cell)
{
    const ivec2 d = enemy_cell - player_cell;
    // The 1.03 limit admits a distance of 1 but not a diagonal at about 1.41.
    return std::sqrt(static_cast<float>(d.x * d.x + d.y * d.y)) <= catch_distance_cells;
}

namespace {

// One path-finder step towards `goal`; stays put when the goal is out of reach this turn.
void step_towards(Level& level, ivec2& cell, ivec2 goal)
{
    if (level.pathfinder.find_first_step(cell, goal, is_walkable))
        cell = cell + level.pathfinder.step;
}

} // namespace

EnemyTurnResult take_enemy_turn(Level& level, EnemyAi& enemy, const TurnWorld& world)
{
    EnemyTurnResult result;
    const ivec2 old = enemy.cell;
    if (sees_player(world.lit, world.player_position, world.enemy_position)) {
        enemy.target_cell = world.player_cell;
        enemy.state = EnemyState::chase;
    }
    if (enemy.state == EnemyState::chase) {
        // Whether the player is caught is judged from the enemy's cell before this turn's step.
        result.caught = within_catch(enemy.cell, world.player_cell);
        // Reaching the target switches to returning, and the blocks below then act in this same
        // turn.
        if (enemy.cell == enemy.target_cell)
            enemy.state = EnemyState::returning;
        else
            step_towards(level, enemy.cell, enemy.target_cell);
    }
    if (enemy.state == EnemyState::returning) {
        if (enemy.cell == enemy.spawn_cell)
            enemy.state = EnemyState::patrol;
        else
            step_towards(level, enemy.cell, enemy.spawn_cell);
    }
    if (enemy.state == EnemyState::patrol) {
        if (!is_walkable(&level.cell_at(enemy.cell + enemy.patrol_dir)))
            enemy.patrol_dir = ivec2{0, 0} - enemy.patrol_dir;
        // A pocket walled on both sides: the enemy waits instead of entering the wall behind it.
        try_step(level, enemy.cell, enemy.patrol_dir);
    }
    result.moved = enemy.cell != old;
    return result;
}

int32_t enemy_sound_index(uint8_t letter)
{
    switch (letter) {
    case 'B': return 0;
    case 'V': return 1;
    case 'H': return 2;
    case 'P': return 3;
    default: return -1;
    }
}

int32_t advance_footsteps(Footsteps& steps, float distance, bool ground)
{
    if (!ground)
        return -1;
    steps.accumulator += distance;
    // Only a total strictly past the distance plays: 0.9 plus 0.1 gives 1.0, which plays the
    // current index (cycling 0 to 4) and resets the accumulator to zero, dropping the excess.
    if (steps.accumulator <= footstep_distance)
        return -1;
    const int32_t sound = steps.index;
    steps.index = (steps.index + 1) % footstep_count;
    steps.accumulator = 0.0f;
    return sound;
}

float head_bob(float accumulator)
{
    // The bob has amplitude 0.025 and one full period per 2 units of accumulator.
    return 0.025f * std::sin(std::numbers::pi_v<float> * accumulator);
}

vec3 glide(vec3 from, vec3 goal, float dt)
{
    // At dt 0.05, t is 0.5 and the result lands midway; above dt 0.1, t exceeds 1.
    const float t = 10.0f * dt;
    return (1.0f - t) * from + t * goal;
}

bool on_ground(const RayHit& hit)
{
    return hit.hit && hit.distance < ground_distance;
}

int32_t torch_light_budget(int32_t torches, int32_t free_light_slots, int32_t free_texture_slots)
{
    // Negative free slot counts clamp the budget to zero.
    return std::max(0, std::min({torches, free_light_slots, free_texture_slots, slot_array_size}));
}
