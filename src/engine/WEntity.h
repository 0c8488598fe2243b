// A game object: a transform with its model matrices, an optional rigid body in the engine's physics
// world, the scene node whose meshes it shows, the program that draws it and replaceable hooks.
// Entities are made in the engine's entity pool (`g_engine->entity_pool->create(...)`), which keeps
// them at a fixed address: construction enters them in `Engine::entities` (and, with a body, in
// `Engine::bodies`). `Engine` destroys them; the node, program, shapes and sound are shared, not owned.
#pragma once

#include "engine/ContactEvent.h"
#include "engine/Math.h"
#include "engine/PhysicsWorld.h"

#include <cstdint>
#include <functional>
#include <optional>

struct SceneNode;
struct ShaderProgram;
struct Sound;

// How an entity's body is made. A node's collider, dynamic flag and rotation locks override parts of it.
struct PhysicsCreationInfo {
    bool enabled = true;
    // Null: a sphere of radius 0.5.
    ShapeRef shape;
    MotionType motion_type = MotionType::Dynamic;
    ObjectLayer layer = Layers::MOVING;
    quat rotation;
    bool lock_rotation[3] = {true, true, true}; // x, y, z
    bool lock_translation[3] = {false, false, false};
    float mass = 0.5f;
    float gravity_factor = 1.0f;
    // Where the body starts before the entity moves it to its own position.
    vec3 position;
};

// What a game entity is, for the game's rules.
enum class EntityKind : int32_t { none = 0, wall = 2, enemy = 3 };

enum class EnemyState : int32_t { patrol = 0, chase = 1, returning = 2 };

// The body's allowed degrees of freedom: all six minus the locked ones.
uint8_t allowed_dofs(const PhysicsCreationInfo& info);

struct AxisAngle {
    vec3 axis;
    float angle = 0.0f;
};

// Axis and angle of a rotation quaternion; a quaternion with no axis turns about (0, 0, 1). Near
// w = ±1 the angle comes from the vector part's length, where acos would lose precision.
AxisAngle quat_axis_angle(quat q);

struct WEntity {
    static constexpr int32_t pool_capacity = 10000;

    // The game's fields, zero on creation.
    EntityKind kind = EntityKind::none;
    ivec2 grid_pos;
    ivec2 target_cell;
    ivec2 patrol_dir;
    ivec2 spawn_cell;
    EnemyState ai_state = EnemyState::patrol;
    uint8_t enemy_type = 0; // the enemy's letter

    uint32_t generation = 0;
    // Follow the body when there is one.
    vec3 position;
    quat rotation;
    vec3 scale{1.0f, 1.0f, 1.0f};
    mat4 mat = mat4_identity();
    mat4 prev_mat = mat4_identity();
    mat4 rot_mat = mat4_identity();
    bool has_body = false;
    BodyId body_id;
    std::function<void(ContactEvent)> on_collision = [](const ContactEvent&) {};
    std::function<void(WEntity*, float, float, float, float, float, float)> draw_hook;
    std::function<void()> update = [] {};
    float impact = 0.0f;
    Sound* impact_sound = nullptr;
    bool play_impact_sound = false;
    std::optional<BodySettings> creation_settings;
    int32_t pool_slot = -1;
    uint32_t id = 0;
    // The body's scaled shape; without a body null or the shape the caller passed.
    ShapeRef shape;
    ShapeRef unscaled_shape;
    SceneNode* node = nullptr;
    // Null: not drawn.
    ShaderProgram* program = nullptr;

    // From a node: its transform, and its collider, dynamic flag and rotation locks over `info`. A node
    // without a collider (or no node) gives no body whatever `info` asks.
    WEntity(SceneNode* node, ShaderProgram* program, std::optional<PhysicsCreationInfo> info);
    WEntity(ShaderProgram* program, std::optional<PhysicsCreationInfo> info);
    // Draws nothing.
    explicit WEntity(std::optional<PhysicsCreationInfo> info);
    // The engine's maps hold this entity's address.
    WEntity(const WEntity&) = delete;
    WEntity& operator=(const WEntity&) = delete;

    // The body's values when there is a body (stored first), else the stored ones.
    vec3 get_position();
    quat get_rotation();
    void set_position(vec3 p);
    void set_rotation(quat q);
    // Zero, and nothing set, without a body.
    vec3 get_linear_velocity() const;
    void set_linear_velocity(vec3 v);
    // With a body, the body's shape is rescaled from the unscaled one.
    void set_scale(vec3 s);
    // Once per frame: mat = T x S x R from the current position, scale and rotation; the last frame's
    // mat becomes prev_mat.
    void update_transform();
    // Destroyed by the engine at the end of the frame.
    void queue_destroy();
    // Runs the draw hook with this entity and the six values.
    void draw(float a, float b, float c, float d, float e, float f);
    // The default draw hook: each mesh of the entity's node in one draw, its record's values passed as
    // uniforms. `f` > 0 is a shadow pass, drawn with the program's shadow variant when it has one.
    // Without a program nothing is drawn. Leaves no draw-indirect or parameter buffer bound.
    static void draw_model(WEntity* entity, float a, float b, float c, float d, float e, float f);

private:
    void init_game_object(std::optional<PhysicsCreationInfo> info);
    void create_body(const PhysicsCreationInfo& info);
};
