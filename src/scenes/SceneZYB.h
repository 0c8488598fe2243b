// The grid game: a first-person, turn-based crawl through levels read from text files. The player
// turns and steps one cell per turn, enemies patrol and chase a lit player, and every frame is drawn
// with torch-lit shadow maps, screen-space global illumination, temporal anti-aliasing, an eye icon
// and full-screen text screens. The rules live in src/game/; this scene wires them to the engine.
#pragma once

#include "engine/Math.h"
#include "game/Level.h"
#include "game/ShadowCache.h"
#include "engine/Vars.h"

#include <GL/glew.h>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Framebuffer;
struct MsdfFont;
struct SceneNode;
struct ShaderProgram;
struct Sound;
struct StartMenuB;
struct Texture;
struct WEntity;

struct VarsZYB : Vars {
    bool compute_subdiv = true; // indirect light at a quarter of the resolution: a sixteenth of the rays

    bool add_prev_di_and_gi = false;
    float step_accumulator = 0.0f;
    int32_t step_index = 0;
    std::array<Sound*, 5> step_sounds{};
    Sound* music = nullptr;
    std::array<Sound*, 4> enemy_sounds{}; // 'B', 'V', 'H', 'P'
    float speed = 3.0f;
    Level level;
    StartMenuB* start_menu = nullptr;
    SceneNode* player_node = nullptr;
    WEntity* player = nullptr;
    Texture* eye_open = nullptr;
    Texture* eye_closed = nullptr;
    Texture* hdri = nullptr;
    Texture* dbg_tex = nullptr;
    MsdfFont* font = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth_format = GL_DEPTH_COMPONENT32F;
    uint32_t colour_format = GL_RGBA16F;
    Framebuffer* g_buff = nullptr;
    Framebuffer* gi_fb = nullptr;
    Framebuffer* gi_di_fb = nullptr;
    Framebuffer* di_fb = nullptr;
    Framebuffer* gi_reproj_fb = nullptr;
    Framebuffer* taa_fb = nullptr;
    Texture* prev_gi_tex = nullptr;
    ShaderProgram* taa_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* thing_program = nullptr;
    ShaderProgram* gi_proj_program = nullptr;
    ShaderProgram* add_gi_and_di_program = nullptr;
    ShaderProgram* gi_program = nullptr;
    ShaderProgram* di_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    SceneNode* wall_node = nullptr;
    ivec2 facing{0, 1}; // down the first level's corridor, towards a torch
    bool dead = false;
    bool finished_level = false;
    bool intro = true;
    int32_t intro_page = 0;

    // The model file under "src/", and the folder of the level files.
    std::string model_path = "assets/models/cube3.glb";
    std::string level_folder = "src/assets/levels";
    // The player stood within a light's radius this frame (the eye is open).
    bool lit = false;
    // The shadow maps drawn so far and what they were drawn from.
    ShadowCache shadow_cache;
    // The lights' positions of this turn, kept so that no turn allocates.
    std::vector<vec3> light_position_scratch;
    // A node the game needs is missing from the model, or the first level cannot be built: the run
    // ends and nothing more is drawn.
    bool broken = false;

    void init() override;
    void loop() override;

    // Moves the player one cell unless that cell is a wall; the step sounds.
    bool try_move(WEntity* mover, ivec2 step);
    void restart();
    void apply_master_volume();
    void apply_sfx_volume();
    void apply_music_volume();

private:
    bool reinitialise();
    void play_turn(vec3 player_before, bool ground);
    void render();
    void render_shadows();
};
