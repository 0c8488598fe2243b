/*
 * Stages and uploads the per-frame GPU data. The engine method gathers the loaded model's four
 * geometry buffers, or passes null when no model is loaded, and hands them to upload_frame_data.
 * That function copies camera, clock and input state into FrameGlobals in the shared buffer's CPU
 * copy. It then rewrites the light buffer from the light pool, refreshing each live light on the
 * way, and uploads both CPU copies from byte 0, returning how many bytes each upload covered.
 */
#include "engine/FrameData.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "engine/model/Model.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"

#include <cstddef>
#include <cstring>

namespace {

// Dereferences engine.camera and engine.input, so both must be set before the first frame is
// uploaded.
FrameGlobals gather_frame_globals(const Engine& engine)
{
    const Camera& camera = *engine.camera;
    const Input& input = *engine.input;
    FrameGlobals g;
    g.view = camera.view;
    g.projection = camera.proj;
    g.prev_view = camera.prev_view;
    g.prev_projection = camera.prev_proj;
    g.inv_view = camera.inv_view;
    g.inv_projection = camera.inv_proj;
    g.camera_position = camera.position;
    g.dt = static_cast<float>(engine.dt);
    g.camera_forward = camera.forward;
    g.fov = camera.fov;
    g.jitter = camera.jitter;
    g.prev_jitter = camera.prev_jitter;
    g.width = static_cast<float>(engine.width);
    g.height = static_cast<float>(engine.height);
    g.mouse_ndc = input.mouse_ndc;
    g.mouse_uv = input.mouse_uv;
    g.time = static_cast<float>(engine.time);
    g.camera_near = camera.near;
    g.camera_far = camera.far;
    g.ambient_light = engine.ambient_light;
    g.frame = engine.frame;
    g.left_down = input.left.down;
    g.left_pressed = input.left.pressed;
    g.right_down = input.right.down;
    g.right_pressed = input.right.pressed;
    g.middle_pressed = input.middle.pressed;
    return g;
}

// Byte count of "Buff shared" to upload.
uint32_t write_frame_globals(const Engine& engine, const ModelGeometry* geometry)
{
    FrameGlobals g = gather_frame_globals(engine);
    uint8_t* destination = engine.shared_buffer->cpu_copy + frame_globals_offset;
    // The four address words are the record's last 32 bytes. Without geometry, 496 bytes are
    // copied and 4096 + 496 = 4592 bytes are uploaded; with geometry the whole 528-byte record
    // goes and the count is 4624.
    constexpr size_t without_geometry = offsetof(FrameGlobals, indices_address);
    if (!geometry) {
        std::memcpy(destination, &g, without_geometry);
        return frame_globals_offset + without_geometry;
    }
    g.indices_address = geometry->indices->gpu_address;
    g.verts_address = geometry->verts->gpu_address;
    g.normals_address = geometry->normals->gpu_address;
    g.texcoords_address = geometry->texcoords->gpu_address;
    std::memcpy(destination, &g, sizeof(g));
    return frame_globals_offset + sizeof(g);
}

// Byte count of "Buff lights" to upload.
uint32_t write_lights(const Engine& engine)
{
    WAlloc<Light, Light::pool_capacity>& pool = *engine.lights;
    WordWriter writer{engine.light_buffer->cpu_copy};
    // The header is the live count and three zero words, then the 64-entry shadow table: 68 words
    // before the first light record.
    writer.write(pool.count);
    writer.write(std::array<int32_t, 3>{});
    for (int32_t slot = 0; slot < shadow_table_slots; ++slot) {
        // Slots above max_slot lie outside the pool's used range, so they read as empty without
        // consulting `used`.
        const bool live = slot <= pool.max_slot && pool.used[slot];
        const Texture* shadow = live ? pool.storage[slot].shadow_texture() : nullptr;
        // An empty slot gets an explicit mark rather than the slot of a light released earlier.
        writer.write(shadow ? shadow->slot : no_shadow_map);
    }
    // Records go in slot order with gaps skipped, so with lights in slots 0 and 5 the second
    // record belongs to slot 5.
    for (int32_t slot = 0; slot <= pool.max_slot; ++slot) {
        if (!pool.used[slot])
            continue;
        Light& light = pool.storage[slot];
        light.update();
        light.pack(writer);
    }
    // The cursor counts 4-byte words from the buffer start, header included.
    return writer.cursor * 4;
}

} // namespace

FrameUpload upload_frame_data(Engine& engine, const ModelGeometry* geometry)
{
    FrameUpload sizes;
    sizes.shared_bytes = static_cast<int32_t>(write_frame_globals(engine, geometry));
    sizes.light_bytes = static_cast<int32_t>(write_lights(engine));
    // Each upload starts at offset 0, so the texture handle table below byte 4096 of the shared
    // buffer is sent again every frame.
    engine.light_buffer->upload(engine.light_buffer->cpu_copy, sizes.light_bytes, 0);
    engine.shared_buffer->upload(engine.shared_buffer->cpu_copy, sizes.shared_bytes, 0);
    return sizes;
}

void Engine::upload_frame_data()
{
    if (!model) {
        ::upload_frame_data(*this, nullptr);
        return;
    }
    const ModelGeometry geometry{model->index_buffer, model->vertex_buffer, model->normal_buffer,
                                 model->texcoord_buffer};
    ::upload_frame_data(*this, &geometry);
}
