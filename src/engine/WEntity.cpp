/*
 * Builds entities and their rigid bodies, and keeps the entity's stored transform in step with the
 * physics world. A constructor merges a node's collider settings into the creation info, copies
 * the node's transform, then runs init_game_object, which takes an id, makes a body when one is
 * asked for and registers the entity. Getters refresh the stored position and rotation from the
 * body; setters write both. update_transform turns them into the matrices that draw_model sends as
 * uniforms, with one indirect draw per mesh.
 */
#include "engine/WEntity.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/MdiDrawRecords.h"
#include "engine/model/Mesh.h"
#include "engine/model/SceneNode.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"

#include <cmath>
#include <numbers>

namespace {

PhysicsVec3 to_physics(vec3 v)
{
    return {v.x, v.y, v.z};
}

vec3 from_physics(PhysicsVec3 v)
{
    return {v.x, v.y, v.z};
}

PhysicsQuat to_physics(quat q)
{
    return {q.w, q.x, q.y, q.z};
}

quat from_physics(PhysicsQuat q)
{
    return {q.w, q.x, q.y, q.z};
}

// A small buffer for one entity draw's indirect command or draw count, made on first use.
GpuBuffer* single_draw_buffer(const char* name)
{
    GpuBufferDesc desc;
    // Created once for each of the two static pointers in draw_model and never released.
    desc.size = 1000;
    desc.gpu_read = true;
    desc.name = name;
    return new GpuBuffer(desc);
}

// The settings every entity body shares; the rest comes from the creation info.
BodySettings entity_body_settings(const PhysicsCreationInfo& info, ShapeRef shape)
{
    BodySettings settings;
    settings.position = to_physics(info.position);
    settings.rotation = to_physics(info.rotation);
    settings.layer = info.layer;
    settings.motion_type = info.motion_type;
    settings.allowed_dofs = allowed_dofs(info);
    // Swept motion, so that fast game objects do not pass through walls.
    settings.motion_quality = MotionQuality::LinearCast;
    settings.allow_sleeping = true;
    settings.friction = 0.2f;
    settings.restitution = 0.0f;
    settings.linear_damping = 0.05f;
    settings.angular_damping = 0.05f;
    settings.max_linear_velocity = 500.0f;
    // 15π rad/s, that is 7.5 full turns per second.
    settings.max_angular_velocity = 15.0f * std::numbers::pi_v<float>;
    settings.gravity_factor = info.gravity_factor;
    settings.mass = info.mass;
    settings.shape = std::move(shape);
    return settings;
}

} // namespace

uint8_t allowed_dofs(const PhysicsCreationInfo& info)
{
    constexpr uint8_t translation_bits[3] = {AllowedDofs::TranslationX, AllowedDofs::TranslationY,
                                             AllowedDofs::TranslationZ};
    constexpr uint8_t rotation_bits[3] = {AllowedDofs::RotationX, AllowedDofs::RotationY, AllowedDofs::RotationZ};
    // With the default info (every rotation locked, no translation locked) this ends as All minus
    // the three rotation bits: the body can move but not turn.
    uint8_t dofs = AllowedDofs::All;
    for (int axis = 0; axis < 3; ++axis) {
        if (info.lock_translation[axis])
            dofs &= static_cast<uint8_t>(~translation_bits[axis]);
        if (info.lock_rotation[axis])
            dofs &= static_cast<uint8_t>(~rotation_bits[axis]);
    }
    return dofs;
}

AxisAngle quat_axis_angle(quat q)
{
    AxisAngle result;
    // For a unit quaternion w = cos(θ/2), so this is sin²(θ/2), and dividing the vector part by
    // its root gives the unit axis; the identity gives 0, hence the fallback axis (0, 0, 1).
    const float sin_sq = 1.0f - q.w * q.w;
    const vec3 v{q.x, q.y, q.z};
    result.axis = sin_sq > 0.0f ? v * (1.0f / std::sqrt(sin_sq)) : vec3{0.0f, 0.0f, 1.0f};
    // cos 0.5 as a float: beyond it acos is badly conditioned.
    if (std::fabs(q.w) > 0.87758255f) {
        result.angle = 2.0f * std::asin(length(v));
        // Example: w = -0.9 gives |v| ≈ 0.436, asin ≈ 0.451, angle ≈ 0.902, then 2π - 0.902 ≈
        // 5.381, the same as 2·acos(-0.9).
        if (q.w < 0.0f)
            result.angle = 6.2831855f - result.angle;
    } else {
        result.angle = 2.0f * std::acos(q.w);
    }
    return result;
}

WEntity::WEntity(SceneNode* node, ShaderProgram* program, std::optional<PhysicsCreationInfo> info)
    : node(node), program(program)
{
    PhysicsCreationInfo settings = info.value_or(PhysicsCreationInfo{});
    const bool collider = node && node->shape;
    if (!collider) {
        // A disabled info makes init_game_object skip create_body.
        settings.enabled = false;
    } else {
        if (!node->dynamic) {
            settings.motion_type = MotionType::Static;
            settings.layer = Layers::NON_MOVING;
        }
        // The node's locks replace whatever the info asked for.
        for (int axis = 0; axis < 3; ++axis)
            settings.lock_rotation[axis] = node->lock_rotation[axis];
        // A shape passed by the caller wins and is kept in `shape`; a body made from it replaces
        // that with the scaled one.
        if (settings.shape)
            shape = settings.shape;
        else
            settings.shape = node->shape;
    }
    // Copied before init_game_object, so create_body scales the shape by the node's scale and
    // moves the body to the node's position.
    if (node) {
        scale = node->scale;
        rotation = node->rotation;
        position = node->position;
    }
    init_game_object(settings);
    if (collider)
        LOG_INFO("Create entity col: {}", id);
    else
        LOG_INFO("Create entity nocol: {}", id);
}

WEntity::WEntity(ShaderProgram* program, std::optional<PhysicsCreationInfo> info) : program(program)
{
    init_game_object(std::move(info));
}

WEntity::WEntity(std::optional<PhysicsCreationInfo> info)
{
    init_game_object(std::move(info));
    // Must follow init_game_object, which installs draw_model as the hook.
    draw_hook = [](WEntity*, float, float, float, float, float, float) {};
}

void WEntity::init_game_object(std::optional<PhysicsCreationInfo> info)
{
    // Each entity takes the next value of the engine's counter.
    id = g_engine->next_entity_id++;
    if (info && info->enabled)
        create_body(*info);
    // Registered with or without a body.
    g_engine->entities[id] = this;
    draw_hook = draw_model;
}

void WEntity::create_body(const PhysicsCreationInfo& info)
{
    ShapeRef source = info.shape ? info.shape : make_sphere_shape(0.5f);
    ShapeRef scaled = make_scaled_shape(source, to_physics(scale));
    BodySettings settings = entity_body_settings(info, scaled);
    PhysicsWorld& physics = g_engine->physics;
    const BodyId created = physics.create_body(settings);
    // has_body stays false, so every accessor falls back to the stored transform.
    if (created.is_invalid()) {
        LOG_ERROR("Entity {}: no physics body could be made; it goes on without one", id);
        return;
    }
    has_body = true;
    body_id = created;
    unscaled_shape = std::move(source);
    shape = std::move(scaled);
    creation_settings = std::move(settings);
    // The body is made at the info's position and rotation, then moved to the entity's position;
    // the stored rotation is replaced by the body's at the next get_rotation.
    physics.add_body(body_id, Activation::Activate);
    // The body takes the entity's position but keeps the info's rotation.
    set_position(position);
    g_engine->bodies[body_id] = this;
}

vec3 WEntity::get_position()
{
    if (has_body)
        position = from_physics(g_engine->physics.get_position(body_id));
    return position;
}

quat WEntity::get_rotation()
{
    if (has_body)
        rotation = from_physics(g_engine->physics.get_rotation(body_id));
    return rotation;
}

void WEntity::set_position(vec3 p)
{
    position = p;
    if (has_body)
        g_engine->physics.set_position(body_id, to_physics(p), Activation::Activate);
}

void WEntity::set_rotation(quat q)
{
    rotation = q;
    if (has_body)
        g_engine->physics.set_rotation(body_id, to_physics(q), Activation::Activate);
}

vec3 WEntity::get_linear_velocity() const
{
    return from_physics(g_engine->physics.get_linear_velocity(body_id));
}

void WEntity::set_linear_velocity(vec3 v)
{
    g_engine->physics.set_linear_velocity(body_id, to_physics(v));
}

void WEntity::set_scale(vec3 s)
{
    scale = s;
    if (!has_body)
        return;
    // Always rescaled from the unscaled shape, so set_scale(2) twice gives scale 2, not 4.
    shape = make_scaled_shape(unscaled_shape, to_physics(s));
    g_engine->physics.set_shape(body_id, shape, true, Activation::Activate);
}

void WEntity::update_transform()
{
    // Saved before mat is rebuilt, so prev_mat holds the last frame's matrix.
    prev_mat = mat;
    const vec3 p = get_position();
    const quat q = get_rotation();
    const AxisAngle turn = quat_axis_angle(q);
    // Applied to a vertex right to left: rotate, then scale along the world axes, then translate;
    // rot_mat comes straight from the quaternion.
    mat = mat4_translate(p) * mat4_scale(scale) * mat4_rotate(turn.angle, turn.axis);
    rot_mat = mat4_from_quat(q);
}

void WEntity::queue_destroy()
{
    // Only queued; destroy_entity later ignores an entity queued more than once.
    g_engine->pending_destroy.push_back(this);
}

void WEntity::draw(float a, float b, float c, float d, float e, float f)
{
    if (draw_hook)
        draw_hook(this, a, b, c, d, e, f);
}

void WEntity::draw_model(WEntity* entity, float, float, float, float, float, float f)
{
    ShaderProgram* program = entity->program;
    if (!program)
        return;
    if (f > 0.0f && program->shadow_variant)
        program = program->shadow_variant;
    program->use();
    program->set_mat4("rot_mat", entity->rot_mat);
    // rot_mat is still set on a program for an entity without a node.
    if (!entity->node)
        return;

    // Separate from the engine's multi-draw buffers of the same names.
    static GpuBuffer* const command_buffer = single_draw_buffer("MDI buff");
    static GpuBuffer* const count_buffer = single_draw_buffer("MDI Param buff");
    const SceneNode& node = *entity->node;
    for (uint64_t i = 0; i < node.meshes.count; ++i) {
        const Mesh& mesh = *node.meshes[i];
        const MdiDrawUniforms record = mdi_draw_uniforms(*entity, mesh);
        program->set_int("buff_normals_offs", record.buff_normals_offs);
        program->set_int("buff_tex_coords_offs", record.buff_tex_coords_offs);
        program->set_int("buff_vert_indices_offs", record.buff_vert_indices_offs);
        program->set_int("buff_verts_offs", record.buff_verts_offs);
        if (record.has_albedo_tex)
            program->set_texture("tex_albedo", mesh.diffuse_textures[0]);
        program->set_bool("has_albedo_tex", record.has_albedo_tex != 0);
        program->set_mat4("mat", entity->mat);
        program->set_mat4("prev_mat", entity->prev_mat);
        program->set_bool("has_texcoords", !mesh.texcoords.empty());

        const MdiDrawCommand command = mdi_draw_command(mesh);
        const uint32_t draw_count = 1;
        // Each mesh overwrites offset 0 of both buffers, so the call below reads one command and a
        // count of 1, up to its limit of 10.
        command_buffer->upload(&command, sizeof(command), 0);
        count_buffer->upload(&draw_count, sizeof(draw_count), 0);
        command_buffer->bind_draw_indirect();
        count_buffer->bind_parameter();
        glMultiDrawArraysIndirectCountARB(GL_TRIANGLES, nullptr, 0, 10, 0);
        // Unbound so later draws do not pick up these buffers.
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        glBindBuffer(GL_PARAMETER_BUFFER_ARB, 0);
    }
}
