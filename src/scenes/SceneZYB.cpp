/*
 * Runs a turn-based grid game in which the player steps cell by cell among walls, enemies, torches
 * and a door, and enemies act only on turns the player spends. init loads the font, model, sounds,
 * programs and screen targets once. reinitialise runs whenever the engine asks for a reinit: it
 * builds the player, model objects, level grid, torch lights and camera, or sets `broken`, after
 * which loop does nothing. loop picks the screen from the game flags and plays a turn while
 * playing. render then updates entities and physics and draws shadows, a G-buffer, direct and
 * indirect light, reprojection, TAA, overlays and post.
 */
#include "scenes/SceneZYB.h"

#include "engine/Camera.h"
#include "engine/FrameData.h"
#include "engine/Input.h"
#include "engine/Light.h"
#include "engine/MdiBuffers.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "engine/sequencer/DebugGui.h"
#include "game/EntityDrawList.h"
#include "game/GameRules.h"
#include "game/LookRotation.h"
#include "game/MenuButton.h"
#include "game/MsdfFont.h"
#include "game/StartMenu.h"
#include "game/TextDrawer.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

namespace {

// The root children the game builds its objects from.
constexpr const char* required_nodes[] = {"_Player", "_Wall", "_Door", "_Torch", "_EnemyBababooey",
                                          "_EnemyHuhcat", "_EnemyPipefalling", "_EnemyVineboom"};

// These are the codes Input::key takes, the same values as the characters ' ' and 'R'. Other keys
// are passed as characters, such as 'A' in play_turn.
constexpr uint64_t key_space = 32;
constexpr uint64_t key_r = 82;

// Returns null when there is no model root or no child of that name. reinitialise relies on this
// to check every required node before building anything.
SceneNode* root_child(const char* name)
{
    const SceneNode* root = g_engine->model->root;
    if (!root)
        return nullptr;
    const auto found = root->child_by_name.find(name);
    return found == root->child_by_name.end() ? nullptr : found->second;
}

// Maps a level cell's subtype letter to its enemy node. Any other letter gives null, and
// reinitialise then skips that cell.
SceneNode* enemy_node(uint8_t letter)
{
    switch (letter) {
    case 'B': return root_child("_EnemyBababooey");
    case 'H': return root_child("_EnemyHuhcat");
    case 'P': return root_child("_EnemyPipefalling");
    case 'V': return root_child("_EnemyVineboom");
    default: return nullptr;
    }
}

// Made with no physics creation info. The element is null when the pool cannot make one, so every
// caller checks it.
WEntity* make_entity(SceneNode* node, ShaderProgram* program)
{
    return g_engine->entity_pool->create(node, program, std::optional<PhysicsCreationInfo>{}).element;
}

// The screens' text: white, centred line by line on the middle of the screen.
TextDrawParams screen_text(const char* text)
{
    TextDrawParams params = MenuButton::default_label();
    params.size = 0.35f;
    params.centre_lines = true;
    params.text = text;
    return params;
}

ParamOptions param(float min, float max, std::function<void()> on_change = {})
{
    ParamOptions options;
    options.min = min;
    options.max = max;
    options.on_change = std::move(on_change);
    return options;
}

// Every live enemy, in pool order.
template <typename Visit>
void for_each_enemy(Visit&& visit)
{
    // Slots run from 0 to max_slot inclusive; unused slots and entities of any other kind are
    // skipped.
    auto& pool = *g_engine->entity_pool;
    for (int32_t slot = 0; slot <= pool.max_slot; ++slot)
        if (pool.used[slot] && pool.storage[slot].kind == EntityKind::enemy)
            visit(pool.storage[slot]);
}

// The live lights' positions into `positions`, whose storage is kept from frame to frame.
std::span<const vec3> light_positions(std::vector<vec3>& positions)
{
    // Cleared rather than reallocated, so the vector's storage is reused. The returned span is
    // valid only until `positions` next changes.
    positions.clear();
    auto& pool = *g_engine->lights;
    for (int32_t slot = 0; slot <= pool.max_slot; ++slot)
        if (pool.used[slot])
            positions.push_back(pool.storage[slot].position);
    return positions;
}

std::array<float, 3> array_of(vec3 v)
{
    return {v.x, v.y, v.z};
}

} // namespace

void VarsZYB::init()
{
    Engine* engine = g_engine;
    // The font must exist before the TextDrawer that draws with it.
    font = new MsdfFont("Vintage_Stylist.otf");
    engine->text_drawer = new TextDrawer(font);
    engine->model = engine->models->create(model_path).element;
    // A saved file without them is refused, and the game goes on with the model it has.
    engine->model->required_root_nodes.assign(std::begin(required_nodes), std::end(required_nodes));
    LOG_WARN("-- SCENE LOADING FINISHED --");
    LOG_WARN("-- SHADOW MAP TEXTURES ALLOC FINISHED --");

    AudioMixer& audio = *engine->audio;
    audio.set_master_volume(0.5f);
    // Group 0 carries the music and group 1 the sound effects, as the volume sliders in
    // reinitialise show. The music group starts at a quarter volume.
    audio.groups[0].volume = 0.25f;
    audio.set_group_volume(audio.groups[0], 0.25f);
    // Five step sounds, player_step_0 to player_step_4; play_turn picks one by the index
    // advance_footsteps returns.
    for (int32_t i = 0; i < 5; ++i) {
        const std::string path = "src/assets/sounds/sfx/player_step_" + std::to_string(i) + ".wav";
        step_sounds[i] = new Sound(&audio, path.c_str(), {&audio.groups[1], false});
    }
    // play_turn indexes these by enemy_sound_index. Only the fourth one is turned down, to 0.3.
    const char* enemy_paths[] = {"src/assets/sounds/zyb_bababooey.mp3", "src/assets/sounds/zyb_vine_boom.wav",
                                 "src/assets/sounds/zyb_huh_cat.wav", "src/assets/sounds/zyb_metal_pipe.wav"};
    for (int32_t i = 0; i < 4; ++i)
        enemy_sounds[i] = new Sound(&audio, enemy_paths[i], {&audio.groups[1], true});
    enemy_sounds[3]->set_volume(0.3f);
    // The music loops from init on; reinitialise does not restart it.
    music = new Sound(&audio, "src/assets/sounds/1499-zyb.wav");
    music->set_looping(true);
    music->play({-1, -1.0f, {}, false});
    LOG_WARN("-- AUDIO INIT FINISHED --");

    clean_dbg_program = demo::compute_program("engine/clean_dbg.comp");
    gi_program = demo::compute_program("gi.comp");
    // The screen passes share a vertex stage that hands the camera to the pixels.
    Shader* screen_vertex = new Shader("scene_zyb_2024/screen.vert", ShaderDefines());
    const auto screen_program = [screen_vertex](const char* fragment_path) {
        return new ShaderProgram({screen_vertex, new Shader(fragment_path, ShaderDefines()), nullptr, nullptr}, false);
    };
    di_program = screen_program("di.frag");
    add_gi_and_di_program = demo::fullscreen_program("add_gi_and_di.frag");
    gi_proj_program = screen_program("gi_proj.frag");
    thing_program = demo::raster_program("thing.vert", "thing.frag");
    taa_program = screen_program("taa.frag");
    post_program = screen_program("scene_zyb_2024/post.frag");
    LOG_WARN("-- SHADERS INIT FINISHED --");

    width = engine->width;
    height = engine->height;
    // Attachment 0 is read as colour, 1 as normal and material, and 2 as motion vectors by the
    // passes in render. Ping-pong keeps last frame's images for the previous_texture and
    // previous_depth reads in reprojection.
    Texture* g_colour[] = {demo::screen_texture(GL_RGBA8, GL_READ_ONLY), demo::screen_texture(GL_RG16UI, GL_READ_ONLY),
                           demo::screen_texture(GL_RG16F, GL_READ_ONLY)};
    g_buff = demo::scene_framebuffer({.colour = g_colour,
                                      .depth = demo::screen_texture(depth_format, GL_READ_ONLY),
                                      .ping_pong = true,
                                      .auto_swap = true,
                                      .name = "G Buff"});
    gi_fb = demo::screen_texture_framebuffer(colour_format, GL_READ_WRITE, "FB GI");
    // render reads di_fb and taa_fb through previous_texture(0), for last frame's direct light and
    // for the TAA history.
    di_fb = demo::screen_texture_framebuffer(colour_format, GL_READ_ONLY, "DI Buff", {}, true);
    gi_di_fb = demo::screen_texture_framebuffer(colour_format, GL_READ_ONLY, "GI+DI Buff");
    gi_reproj_fb = demo::screen_texture_framebuffer(colour_format, GL_READ_WRITE, "GI Reproj Buff");
    prev_gi_tex = demo::screen_texture(colour_format, GL_READ_WRITE);
    prev_gi_tex->set_name("Prev Frame GI Tex");
    taa_fb = demo::screen_texture_framebuffer(colour_format, GL_READ_ONLY, "TAA Buff", {}, true);

    hdri = demo::image_texture("src/assets/hdri/aristea_wreck_puresky_4k.hdr");
    eye_open = demo::image_texture("src/assets/images/eye_open.png");
    eye_closed = demo::image_texture("src/assets/images/eye_closed.png");
    start_menu = new StartMenuB(engine->text_drawer);
}

// Returns false, after engine->fail and setting `broken`, in three cases: a required node is
// missing, the player cannot be made, or the level cannot be loaded and no earlier grid is left.
// loop returns at once from then on. Otherwise it builds everything in order and returns true.
bool VarsZYB::reinitialise()
{
    Engine* engine = g_engine;
    std::printf("-- RE-INITIALIZING -- \n");
    std::fflush(stdout);
    for (const char* name : required_nodes) {
        if (!root_child(name)) {
            // Nothing can be built without it: end the run with an error instead of using a null node.
            std::printf("The model \"%s\" has no root node \"%s\"\n", model_path.c_str(), name);
            std::fflush(stdout);
            LOG_ERROR("The model \"{}\" has no root node \"{}\"", model_path, name);
            engine->fail();
            broken = true;
            return false;
        }
    }

    player_node = root_child("_Player");
    player = make_entity(player_node, nullptr);
    if (!player) {
        // The pool has logged that it is full; there is no one to play.
        engine->fail();
        broken = true;
        return false;
    }
    // Root children whose names start with '_' are templates the game places itself. Only other
    // named children that have children or meshes become drawn objects.
    for (const auto& [name, child] : engine->model->root->child_by_name)
        if (!name.empty() && name[0] != '_' && (child->children.count > 0 || child->meshes.count > 0))
            make_entity(child, thing_program);
    std::printf("-- INITIALIZED OBJECTS -- \n");
    std::printf("-- INITIALIZED LIGHTS -- \n");
    std::fflush(stdout);

    wall_node = root_child("_Wall");
    // A level with more objects than the pool has slots left is refused whole, before any is made.
    const int64_t room = WEntity::pool_capacity - engine->entity_pool->count;
    // A refused level keeps the grid before it; without one there is no level to finish the game on.
    const LevelLoad loaded = level.load(level.number, level_folder, room);
    // The free room is counted after the player and model objects exist, so the level is checked
    // against the slots they leave. A missing level is let through; a refused one ends the run
    // only when no grid from before is left.
    if (loaded != LevelLoad::loaded && loaded != LevelLoad::missing && level.rows.empty()) {
        engine->fail();
        broken = true;
        return false;
    }
    // Rows can differ in length, so each row is walked to its own size.
    for (int32_t y = 0; y < level.height; ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(level.rows[y].size()); ++x) {
            const LevelCell& cell = level.rows[y][x];
            SceneNode* node = nullptr;
            if (cell.code == LEVEL_WALL)
                node = wall_node;
            else if (cell.code == LEVEL_ENEMY)
                node = enemy_node(cell.subtype);
            else if (cell.code == LEVEL_DOOR)
                node = root_child("_Door");
            // Empty cells, unknown enemy letters and a full pool all leave no entity, and that
            // cell is skipped.
            WEntity* entity = node ? make_entity(node, thing_program) : nullptr;
            if (!entity)
                continue;
            entity->set_position(cell_position({x, y}));
            entity->grid_pos = {x, y};
            // Doors keep the default kind; play_turn finds the door through level.door, not
            // through an entity's kind.
            if (cell.code == LEVEL_WALL) {
                entity->kind = EntityKind::wall;
            } else if (cell.code == LEVEL_ENEMY) {
                entity->kind = EntityKind::enemy;
                entity->enemy_type = cell.subtype;
                // Enemies start on patrol heading +x. spawn_cell is where restart puts them back.
                entity->patrol_dir = {1, 0};
                entity->ai_state = EnemyState::patrol;
                entity->spawn_cell = {x, y};
            }
        }
    }

    // Cleared so the temporal passes, which read previous images, don't blend in frames from the
    // level before.
    for (Framebuffer* target : {taa_fb, g_buff, di_fb, gi_fb, gi_reproj_fb, gi_di_fb})
        target->clear(0.0f, 0.0f, 0.0f, 0.0f);
    prev_gi_tex->clear();

    // The light count is capped by the number of torches, the free shadow slots and the free
    // texture slots. With 5 torches and a budget of 3, torches 0 to 2 get lights and torches 3 and
    // 4 are only reported, but all five still get a torch model.
    const int32_t budget = torch_light_budget(static_cast<int32_t>(level.torches.size()),
                                              shadow_table_slots - engine->lights->count,
                                              TextureHandleTable::slot_count - engine->textures->count);
    for (size_t i = 0; i < level.torches.size(); ++i) {
        const ivec2 torch = level.torches[i];
        const vec3 at = cell_position(torch);
        if (static_cast<int32_t>(i) < budget) {
            LightDesc desc;
            desc.width = 256;
            desc.height = 256;
            desc.type = light_point;
            desc.intensity = 5.0f;
            desc.param = 3.0f;
            desc.colour = {1.0f, 0.7f, 0.6f};
            desc.position = at;
            // A point light with its target on its own position; render_shadows draws its six cube
            // faces.
            desc.target = at;
            engine->lights->create(desc);
        } else {
            std::printf("Torch at (%d, %d) gets no light: %d lights is the most a level can have\n", torch.x,
                        torch.y, budget);
            std::fflush(stdout);
        }
        if (WEntity* entity = make_entity(root_child("_Torch"), thing_program))
            entity->set_position(at);
    }

    player->grid_pos = level.start;
    player->set_position(cell_position(level.start));
    engine->camera->position = player->get_position();
    // Looking along the facing from the first frame: a target on the camera would give no direction.
    engine->camera->target = engine->camera->position + vec3{static_cast<float>(facing.x), 0.0f,
                                                             static_cast<float>(facing.y)};
    engine->camera->orbit = 1;

    DebugGui& gui = *engine->gui;
    AudioMixer& audio = *engine->audio;
    // Each slider writes the mixer's field directly. on_change then passes the new value to the
    // mixer so that it takes effect.
    gui.add_float("master vol", &audio.master_volume, param(0.0f, 1.0f, [this] { apply_master_volume(); }));
    gui.add_float("sfx vol", &audio.groups[1].volume, param(0.0f, 1.0f, [this] { apply_sfx_volume(); }));
    gui.add_float("music vol", &audio.groups[0].volume, param(0.0f, 1.0f, [this] { apply_music_volume(); }));
    gui.add_bool("compute_subdiv", &compute_subdiv, param(0.0f, 0.0f));
    gui.add_bool("add_prev_di_and_gi", &add_prev_di_and_gi, param(0.0f, 0.0f));
    gui.add_float("ambient_light", &engine->ambient_light, param(0.0f, 0.0f));
    // Runs after every body of the level has been made.
    engine->physics.optimize_broad_phase();
    return true;
}

void VarsZYB::apply_master_volume()
{
    g_engine->audio->set_master_volume(g_engine->audio->master_volume);
}

void VarsZYB::apply_sfx_volume()
{
    AudioMixer& audio = *g_engine->audio;
    audio.set_group_volume(audio.groups[1], audio.groups[1].volume);
}

void VarsZYB::apply_music_volume()
{
    AudioMixer& audio = *g_engine->audio;
    audio.set_group_volume(audio.groups[0], audio.groups[0].volume);
}

// try_step decides whether the step is allowed. On success the body jumps to the cell grid_pos now
// holds and step sound 0 plays; a refused step plays nothing.
bool VarsZYB::try_move(WEntity* mover, ivec2 step)
{
    if (!try_step(level, mover->grid_pos, step))
        return false;
    mover->set_position(cell_position(mover->grid_pos));
    step_sounds[0]->play({-1, -1.0f, {}, false});
    return true;
}

// Puts every enemy back on its spawn cell, on patrol, and the player on the start cell. The player
// is placed at once; enemy bodies glide back over the following frames in play_turn.
void VarsZYB::restart()
{
    dead = false;
    for_each_enemy([](WEntity& enemy) {
        enemy.grid_pos = enemy.spawn_cell;
        enemy.ai_state = EnemyState::patrol;
    });
    player->grid_pos = level.start;
    player->set_position(cell_position(level.start));
}

void VarsZYB::loop()
{
    Engine* engine = g_engine;
    // Once reinitialise has failed, nothing else runs, since the player may be null.
    if (broken)
        return;
    if (engine->reinit) {
        if (!reinitialise())
            return;
        // Cleared only on success; a failure leaves `broken` set instead.
        engine->reinit = 0;
    }
    engine->gui->show_float("Physics bodies cnt: ", static_cast<float>(engine->physics.body_count()));
    // Taken before the turn, so enemies turn to face where the player stood at the start of the
    // frame.
    const vec3 player_before = player->get_position();
    // Reset every frame; play_turn sets the head bob again only on frames with a turn.
    engine->camera->offset = {0.0f, 0.0f};
    engine->gui->add_int("Level", &level.number, param(0.0f, 0.0f));

    const vec3 eye = engine->camera->position;
    // Casts straight down from the eye along (0, -10, 0), ignoring the player's own body, to tell
    // whether the player stands on ground.
    const RayHit hit = engine->physics.cast_ray({eye.x, eye.y, eye.z}, {0.0f, -10.0f, 0.0f},
                                                IgnoreSingleBodyFilter(player->body_id));
    const bool ground = on_ground(hit);
    if (ground && player->has_body) {
        const vec3 v = player->get_linear_velocity();
        // Horizontal velocity is scaled by 0.6 x dt on each grounded frame. At dt = 1/60 that is
        // 0.01, so sliding stops almost at once; vertical velocity is kept.
        const float damping = 0.6f * static_cast<float>(engine->dt);
        player->set_linear_velocity({v.x * damping, v.y, v.z * damping});
    }

    const bool space = engine->input->key(key_space).pressed;
    // One screen per frame, chosen from four flags. Only the playing screen runs a turn, but
    // render draws on every screen.
    switch (decide_screen({level.no_more_levels, finished_level, intro, dead})) {
    case GameScreen::finished_game: {
        TextDrawParams text = screen_text(finished_game_text);
        engine->text_drawer->draw(text);
        // Space on the last screen ends the run through the GUI's quit flag.
        if (space)
            engine->gui->quit = 1;
        break;
    }
    case GameScreen::finished_level: {
        TextDrawParams text = screen_text(finished_level_text);
        engine->text_drawer->draw(text);
        // The engine does the reload; clearing finished_level leaves this screen.
        if (space) {
            engine->reload_pending = true;
            finished_level = false;
        }
        break;
    }
    // render draws the intro pages and advances them.
    case GameScreen::intro: break;
    case GameScreen::dead:
        if (engine->input->key(key_r).pressed)
            restart();
        break;
    case GameScreen::playing: play_turn(player_before, ground); break;
    }
    render();
}

void VarsZYB::play_turn(vec3 player_before, bool ground)
{
    Engine* engine = g_engine;
    Camera& camera = *engine->camera;
    const Input& input = *engine->input;
    const TurnKeys keys{input.key('A').pressed != 0, input.key('D').pressed != 0, input.key('W').pressed != 0,
                        input.key('S').pressed != 0, input.key(key_space).pressed != 0};
    const float dt = static_cast<float>(engine->dt);
    bool spent = false;
    // None of this runs while the camera is locked or input capture is blocked, but space still
    // spends a turn then.
    if (!camera.locked && !input.capture_blocked) {
        player->set_rotation(ground_look_rotation(player->get_rotation(), camera.forward));
        const int32_t turn = turn_amount(keys);
        const float walk = (keys.w ? 1.0f : 0.0f) - (keys.s ? 1.0f : 0.0f);
        engine->gui->show_vec2("player dir", {static_cast<float>(facing.x), static_cast<float>(facing.y)});
        // A turn changes facing and the camera yaw together. v is built only for the footstep
        // distance and the head bob, not to move the body; the body moves by whole cells in
        // try_move.
        if (turn != 0) {
            const Turned turned = turn_facing(facing, turn);
            facing = turned.facing;
            camera.yaw = turned.yaw;
            vec3 v = vec3_normalize(static_cast<float>(turn) * camera.right + walk * camera.forward) * speed * dt;
            v.y = 0.0f;
            // The footstep state is copied in and written back, since advance_footsteps works on
            // its own struct.
            Footsteps steps{step_accumulator, step_index};
            const int32_t sound = advance_footsteps(steps, length(v), ground);
            step_accumulator = steps.accumulator;
            step_index = steps.index;
            if (sound >= 0)
                step_sounds[sound]->play({-1, -1.0f, {}, false});
            camera.offset.y = head_bob(step_accumulator);
        }
        // W wins when W and S are both pressed; S steps against the facing.
        if (keys.w)
            try_move(player, facing);
        else if (keys.s)
            try_move(player, ivec2{0, 0} - facing);
        // A W or S press spends the turn even when the step was refused.
        spent = keys.w || keys.s;
        // Checked after the move, so walking into an enemy's cell kills the player.
        for_each_enemy([&](WEntity& enemy) {
            if (enemy.grid_pos == player->grid_pos)
                dead = true;
        });
        // Reaching the door raises the level number at once. The level itself is reloaded later,
        // from the finished-level screen.
        if (player->grid_pos == level.door) {
            level.number += 1;
            finished_level = true;
        }
    }
    if (keys.space)
        spent = true;

    const vec3 player_now = player->get_position();
    // Worked out from every live light's position; render shows the result as the open or closed
    // eye.
    lit = is_lit(player_now, light_positions(light_position_scratch));
    for_each_enemy([&](WEntity& enemy) {
        const vec3 p = enemy.get_position();
        // Enemies act only on spent turns. Their state is copied into EnemyAi and written back
        // after take_enemy_turn.
        if (spent) {
            EnemyAi ai{enemy.grid_pos, enemy.target_cell, enemy.patrol_dir, enemy.spawn_cell, enemy.ai_state};
            const EnemyTurnResult result = take_enemy_turn(level, ai, {lit, player_now, player->grid_pos, p});
            enemy.grid_pos = ai.cell;
            enemy.target_cell = ai.target_cell;
            enemy.patrol_dir = ai.patrol_dir;
            enemy.ai_state = ai.state;
            if (result.caught)
                dead = true;
            const int32_t sound = enemy_sound_index(enemy.enemy_type);
            // A moving enemy's sound plays at the position of its new cell.
            if (result.moved && sound >= 0)
                enemy_sounds[sound]->play({-1, -1.0f, array_of(cell_position(enemy.grid_pos)), true});
        }
        // On every frame, spent or not, each enemy turns toward player_before and glides from its
        // position toward its cell, so a grid step shows as smooth motion.
        enemy.set_rotation(ground_look_rotation(enemy.get_rotation(), player_before - p));
        enemy.set_position(glide(p, cell_position(enemy.grid_pos), dt));
    });

    // The camera glides to eye height over the player and looks one cell ahead along the facing.
    if (!camera.locked) {
        const vec3 head = player_now + vec3{0.0f, eye_height, 0.0f};
        camera.position = glide(camera.position, head, dt);
        camera.target = glide(camera.target,
                              player_now + vec3{static_cast<float>(facing.x), eye_height, static_cast<float>(facing.y)},
                              dt);
    }
}

// Draws depth only for lights whose map the cache says needs drawing. A directional light gets one
// map and a point light six cube faces, each drawn with one multi-draw of the frame's records.
// Face culling is off for this pass.
void VarsZYB::render_shadows()
{
    Engine* engine = g_engine;
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    thing_program->use();
    thing_program->set_bool("is_shadow", true);
    thing_program->set_buffer("mdi_uniforms_buff", engine->mdi->uniforms);
    thing_program->use_slot_textures("slot_textures", engine->mdi->albedo_textures);
    shadow_cache.take_casters(engine->entities, thing_program);
    auto& lights = *engine->lights;
    for (int32_t slot = 0; slot <= lights.max_slot; ++slot) {
        if (!lights.used[slot])
            continue;
        Light& light = lights.storage[slot];
        // A map drawn from the same scene would come out the same: keep it.
        if (!shadow_cache.needs_draw(slot, light))
            continue;
        thing_program->set_int("curr_rendering_light", slot);
        if (light.type == light_directional) {
            light.shadow->bind();
            light.shadow->clear(0.0f, 0.0f, 0.0f, 0.0f);
            thing_program->use();
            engine->mdi->multi_draw();
        } else if (light.type == light_point) {
            thing_program->set_int("curr_rendering_light", slot);
            for (int32_t face = 0; face < 6; ++face) {
                light.shadow->bind_face(face);
                light.shadow->clear_face(face, 0.0f, 0.0f, 0.0f, 0.0f);
                thing_program->set_int("spot_sublight_idx", face);
                engine->mdi->multi_draw();
            }
        }
    }
    // Left false so the G-buffer draw in render uses thing_program as a normal draw.
    thing_program->set_bool("is_shadow", false);
}

// Updates transforms, runs entity update callbacks and steps physics before drawing, so every pass
// sees this frame's positions. Draw records are written once and shared by the shadow and G-buffer
// draws. The light passes follow in a fixed order, each reading what earlier ones wrote, with
// barriers between them.
void VarsZYB::render()
{
    Engine* engine = g_engine;
    DebugGui& gui = *engine->gui;
    gui.add_bool("kill everything", &engine->reload_pending, param(0.0f, 0.0f));
    Engine::profile_marker(engine, "update_matrices");
    for (const auto& [id, entity] : engine->entities)
        entity->update_transform();
    for (const auto& [id, entity] : engine->entities)
        if (entity->update)
            entity->update();
    engine->physics.step();
    Engine::profile_marker(engine, "frame_start");
    demo::issue_barrier(demo::PassBarrier::memory);

    Engine::profile_marker(engine, "sun");
    MdiBuffers& mdi = *engine->mdi;
    // The records must be written and uploaded before render_shadows, which draws them.
    write_entity_draws(mdi, engine->entities, thing_program);
    mdi.upload();
    // Every pass binds the listed records only, from the first `use` on.
    set_listed_records(*thing_program, mdi);
    render_shadows();

    demo::clean_debug_texture(*clean_dbg_program, *dbg_tex);

    Engine::profile_marker(engine, "draw");
    engine->screen_framebuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    g_buff->bind();
    g_buff->clear(0.0f, 0.0f, 0.0f, 0.0f);
    thing_program->use();
    thing_program->set_buffer("mdi_uniforms_buff", mdi.uniforms);
    thing_program->set_bool("is_shadow", false);
    mdi.multi_draw();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The record count is reset after the G-buffer draw, so the next frame's records start from
    // none.
    mdi.count = 0;

    // Point lights only, in slot order, form the cube-map table of the DI pass.
    std::vector<const Texture*> shadow_maps;
    auto& lights = *engine->lights;
    for (int32_t slot = 0; slot <= lights.max_slot; ++slot)
        if (lights.used[slot] && lights.storage[slot].type == light_point)
            shadow_maps.push_back(lights.storage[slot].shadow_texture());

    demo::fullscreen_pass("DI", *di_fb, *di_program, [&](ShaderProgram& program) {
        program.set_texture("hdri_tex", hdri);
        program.set_texture("gi_tex", gi_fb->current_texture(0));
        program.set_texture("prev_gi_tex", prev_gi_tex);
        program.set_texture("col_tex", g_buff->current_texture(0));
        program.set_texture("norm_mat_tex", g_buff->current_texture(1));
        program.set_texture("depth_tex", g_buff->current_depth());
        program.use_slot_textures("shadow_cube_maps", shadow_maps);
    });
    demo::issue_barrier(demo::PassBarrier::texture);
    gui.show_float("lights cnt", static_cast<float>(lights.count));

    Engine::profile_marker(engine, "Add GI and DI");
    // With add_prev_di_and_gi on, last frame's DI and GI are summed first and the GI pass reads
    // that sum as prev_gi_tex. Otherwise the GI pass reads them separately.
    if (add_prev_di_and_gi)
        demo::fullscreen_pass(nullptr, *gi_di_fb, *add_gi_and_di_program, [&](ShaderProgram& program) {
            program.set_texture("prev_gi_tex", prev_gi_tex);
            program.set_texture("prev_di_tex", di_fb->previous_texture(0));
        });

    Engine::profile_marker(engine, "GI");
    gi_program->use();
    if (add_prev_di_and_gi) {
        gi_program->set_texture("prev_gi_tex", gi_di_fb->current_texture(0));
    } else {
        gi_program->set_texture("di_tex", di_fb->previous_texture(0));
        gi_program->set_texture("prev_gi_tex", prev_gi_tex);
    }
    gi_program->set_texture("hdri_tex", hdri);
    gi_program->set_texture("gi_tex", gi_fb->current_texture(0));
    gi_program->set_texture("col_tex", g_buff->current_texture(0));
    gi_program->set_texture("norm_mat_tex", g_buff->current_texture(1));
    gi_program->set_texture("depth_tex", g_buff->current_depth());
    // One ray per block of 4 x 4 (or 2 x 2) pixels; the GI images hold one texel per block, a partial
    // block at the right and top edges included.
    const int32_t shift = compute_subdiv ? 2 : 1;
    const int32_t block = 1 << shift;
    // compute_subdiv picks block 4 with 16 iterations, or block 2 with 4. The dispatch rounds up:
    // width 1921 with block 4 gives (1921 + 3) >> 2 = 481 across.
    const int32_t iterations = compute_subdiv ? 16 : 4;
    gi_program->set_int("block", block);
    // A memory barrier after each iteration makes its writes visible to the next.
    for (int32_t iter = 0; iter < iterations; ++iter) {
        gi_program->set_int("iter", iter);
        gi_program->dispatch(static_cast<int32_t>((engine->width + block - 1) >> shift),
                             static_cast<int32_t>((engine->height + block - 1) >> shift), 1, true);
        demo::issue_barrier(demo::PassBarrier::memory);
    }
    demo::issue_barrier(demo::PassBarrier::texture);

    demo::fullscreen_pass("GI reproj", *gi_reproj_fb, *gi_proj_program, [&](ShaderProgram& program) {
        program.set_texture("hdri_tex", hdri);
        program.set_texture("movec_tex", g_buff->current_texture(2));
        program.set_texture("sun_pos", g_buff->current_texture(1));
        program.set_texture("norm_mat_tex", g_buff->current_texture(1));
        program.set_texture("depth_tex", g_buff->current_depth());
        program.set_texture("depth_tex_prev", g_buff->previous_depth());
        program.set_texture("norm_mat_tex_prev", g_buff->previous_texture(1));
        program.set_texture("prev_gi_tex", prev_gi_tex);
        program.set_texture("gi_tex", gi_fb->current_texture(0));
        // Only the GI texels are filtered.
        const int32_t block = 1 << shift;
        // Width 1920 with block 4 gives a viewport 480 wide. It is set inside the pass setup, so
        // it applies to this pass's draw.
        glViewport(0, 0, static_cast<GLsizei>((engine->width + block - 1) / block),
                   static_cast<GLsizei>((engine->height + block - 1) / block));
    });
    demo::issue_barrier(demo::PassBarrier::memory);

    demo::fullscreen_pass("taa", *taa_fb, *taa_program, [&](ShaderProgram& program) {
        program.set_texture("hdri_tex", hdri);
        program.set_texture("movec_tex", g_buff->current_texture(2));
        program.set_texture("taa_hist_tex", taa_fb->previous_texture(0));
        program.set_texture("col_tex", g_buff->current_texture(0));
        program.set_texture("dbg_gi_tex", gi_fb->current_texture(0));
        program.set_texture("gi_tex", gi_reproj_fb->current_texture(0));
        program.set_texture("prev_gi_tex", prev_gi_tex);
        program.set_texture("di_tex", di_fb->current_texture(0));
        program.set_texture("norm_tex", g_buff->current_texture(1));
        program.set_texture("depth_tex", g_buff->current_depth());
    });
    demo::issue_barrier(demo::PassBarrier::memory);

    Engine::profile_marker(engine, "eye");
    TextDrawer& text = *engine->text_drawer;
    text.flush();
    // Pages 0 and 1 show text. Space advances the page, and reaching page 2 ends the intro.
    if (intro) {
        TextDrawParams page = MenuButton::default_label();
        if (intro_page == 0 || intro_page == 1)
            page = screen_text(intro_page_text(intro_page));
        if (engine->input->key(key_space).pressed) {
            intro_page += 1;
            if (intro_page == 2)
                intro = false;
        }
        text.draw(page);
        text.flush();
    }
    if (decide_screen({level.no_more_levels, finished_level, intro, dead}) == GameScreen::playing) {
        RectDrawParams rect;
        rect.centre_x = 0.0f;
        rect.centre_y = 0.5f;
        rect.half_width = 0.3f;
        // Half height is 0.3 x width / height: 0.3 x 1920 / 1080 ≈ 0.53.
        rect.half_height = 0.3f * static_cast<float>(engine->width) / static_cast<float>(engine->height);
        rect.texture = lit ? eye_open : eye_closed;
        rect.has_texture = true;
        // While the player is unlit, the closed eye is drawn at 35% opacity.
        rect.colour = lit ? vec4{1.0f, 1.0f, 1.0f, 1.0f} : vec4{1.0f, 1.0f, 1.0f, 0.35f};
        rect.has_colour = true;
        engine->drawer2d->draw_rect(rect);
        engine->drawer2d->flush();
    }
    if (dead) {
        TextDrawParams death = screen_text(death_text);
        text.draw(death);
        text.flush();
    }

    // The final pass writes the engine's screen framebuffer.
    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_program, [&](ShaderProgram& program) {
        program.set_texture("taa_tex", taa_fb->current_texture(0));
        program.set_texture("hdri_tex", hdri);
        program.set_texture("gi_tex", gi_reproj_fb->current_texture(0));
        program.set_texture("prev_gi_tex", prev_gi_tex);
        program.set_texture("depth_tex", g_buff->current_depth());
    });
    demo::issue_barrier(demo::PassBarrier::memory);

    engine->drawer3d->flush();
    engine->drawer2d->flush();
    text.flush();
    Engine::profile_marker(engine, "frame_end");
    gui.debug_depth_texture = g_buff->current_depth();
    // The listener follows the camera, with the player's velocity scaled by 10.
    engine->audio->set_listener(array_of(engine->camera->position), array_of(engine->camera->forward),
                                array_of(player->get_linear_velocity() * 10.0f));
    // The per-frame draw lists are reset only after the final flushes above.
    engine->drawer3d->reset();
    text.reset();
}
