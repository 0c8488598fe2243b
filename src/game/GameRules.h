// The rules of the grid game as plain functions over the level and small records, so every rule runs
// without a window: which screen shows, how the player turns and steps, when a player is lit, seen
// and caught, how an enemy patrols, chases and returns home, the footstep cadence and the gliding of
// enemies and camera between cells. The game scene wires them to entities, sounds and the camera.
#pragma once

#include "engine/Math.h"
#include "engine/WEntity.h"

#include <cstdint>
#include <span>

struct Level;
struct LevelCell;
struct RayHit;

// The screens in the order they are decided: the first whose flag holds wins.
enum class GameScreen { finished_game, finished_level, intro, dead, playing };

struct ScreenFlags {
    bool no_more_levels = false;
    bool finished_level = false;
    bool intro = false;
    bool dead = false;
};

GameScreen decide_screen(const ScreenFlags& flags);

inline constexpr const char* finished_game_text = "Finished game.\nSpace to quit.";
inline constexpr const char* finished_level_text = "Finished level.\n\nSpace to continue.";
inline constexpr const char* death_text = "You are dead\nPress R to try again.";
// Page 0 or 1 of the intro; an empty text for any other page.
const char* intro_page_text(int32_t page);

// Distances of the rules, in world units (one cell is 2.0) unless said otherwise.
inline constexpr float light_radius = 3.0f;
inline constexpr float sight_distance = 8.0f;
inline constexpr float catch_distance_cells = 1.03f;
inline constexpr float eye_height = 0.45f;
inline constexpr float footstep_distance = 0.95f;
inline constexpr int32_t footstep_count = 5;
inline constexpr float ground_distance = 1.2f;

// World position of a grid cell: (2x, 0, 2y).
vec3 cell_position(ivec2 cell);

// The keys of one frame (their pressed edges).
struct TurnKeys {
    bool a = false;
    bool d = false;
    bool w = false;
    bool s = false;
    bool space = false;
};

// -1 for A, +1 for D; both together cancel.
int32_t turn_amount(const TurnKeys& keys);

struct Turned {
    ivec2 facing;
    float yaw = 0.0f; // the camera's yaw that looks along the new facing
};
// A quarter turn per unit of `turn`, the rotated facing snapped back to a unit step.
Turned turn_facing(ivec2 facing, int32_t turn);

// The walls of the grid: everything but '*' may be entered.
bool is_walkable(const LevelCell* cell);

// Moves `cell` by `step` unless the cell stepped into is a wall; true when it moved.
bool try_step(const Level& level, ivec2& cell, ivec2 step);

// Some light lies strictly within the light radius of the player.
bool is_lit(vec3 player, std::span<const vec3> lights);
// A lit player strictly within sight distance of the enemy is seen.
bool sees_player(bool lit, vec3 player, vec3 enemy);
// The enemy's cell is the player's or an orthogonal neighbour of it.
bool within_catch(ivec2 enemy_cell, ivec2 player_cell);

// The game fields of one enemy that its turn reads and writes.
struct EnemyAi {
    ivec2 cell;
    ivec2 target_cell;
    ivec2 patrol_dir{1, 0};
    ivec2 spawn_cell;
    EnemyState state = EnemyState::patrol;
};

struct TurnWorld {
    bool lit = false;
    vec3 player_position;
    ivec2 player_cell;
    vec3 enemy_position; // mid-glide
};

struct EnemyTurnResult {
    bool caught = false; // a chasing enemy reached the player
    bool moved = false;
};

// One spent turn of one enemy: sight, then chase, return and patrol in that order, each state
// passing on to the next within the same turn; at most one cell moved.
EnemyTurnResult take_enemy_turn(Level& level, EnemyAi& enemy, const TurnWorld& world);

// Index of an enemy letter's sound in the order 'B', 'V', 'H', 'P'; -1 for any other letter.
int32_t enemy_sound_index(uint8_t letter);

struct Footsteps {
    float accumulator = 0.0f;
    int32_t index = 0;
};
// Adds the distance walked on the ground; returns the footstep sound to play when the accumulator
// passed the footstep distance (and starts it over), else -1.
int32_t advance_footsteps(Footsteps& steps, float distance, bool on_ground);
// The camera's vertical offset that bobs with the steps.
float head_bob(float accumulator);

// One frame of gliding towards `goal` at 10 × dt, not clamped.
vec3 glide(vec3 from, vec3 goal, float dt);

// The player stands on something when the downward ray hit it close enough.
bool on_ground(const RayHit& hit);

// How many torches get a light: each takes a light slot that the shadow-map table covers, one texture
// slot for its shadow map and one entry of a shader's shadow sampler array.
int32_t torch_light_budget(int32_t torches, int32_t free_light_slots, int32_t free_texture_slots);
