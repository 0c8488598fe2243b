// Entity destruction and the scene reload, both run by `Engine::end_frame` on the main thread: queued
// entities leave the physics world, the maps and their pool; a reload throws away everything built
// from the loaded scene file and loads the model again, so the scene rebuilds on `reinit`.
#include "engine/Engine.h"

#include "engine/Light.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/model/Model.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Everything `Model::load` builds; the path and the file watcher stay.
void empty_model(Model& model)
{
    for (Mesh* mesh : model.meshes)
        delete mesh;
    for (Mesh* mesh : model.spare_meshes)
        delete mesh;
    release_gpu_buffer(model.normal_buffer);
    release_gpu_buffer(model.texcoord_buffer);
    release_gpu_buffer(model.index_buffer);
    release_gpu_buffer(model.vertex_buffer);
    model.textures.clear();
    model.root = nullptr;
    model.nodes.clear();
    model.meshes.clear();
    model.spare_meshes.clear();
    model.lights.clear();
}

} // namespace

void Engine::destroy_entity(WEntity* entity)
{
    // Queued twice, or swept by a reload after it was queued: already gone.
    if (entity_pool->live_slot(entity) < 0)
        return;
    if (entity->has_body) {
        physics.remove_body(entity->body_id);
        physics.destroy_body(entity->body_id);
        bodies.erase(entity->body_id);
    }
    entities.erase(entity->id);
    entity_pool->free(entity);
}

void Engine::reload_scene()
{
    release_scene();
    if (model)
        model->load();
    else
        LOG_WARN("Scene reload without a model: only entities, lights and textures were released");
    reinit = 1;
}

void Engine::release_scene()
{
    for (const auto& [id, entity] : entities)
        pending_destroy.push_back(entity);
    for (WEntity* entity : pending_destroy)
        destroy_entity(entity);
    pending_destroy.clear();
    entity_pool->clear();

    // Shadow maps first (each takes its depth texture with it), then the model's embedded images.
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot) {
        if (!lights->used[slot])
            continue;
        delete lights->storage[slot].shadow;
        lights->storage[slot].shadow = nullptr;
    }
    std::vector<Texture*> released;
    for (int32_t slot = 0; slot <= textures->max_slot; ++slot)
        if (textures->used[slot] && textures->storage[slot].model_owned)
            released.push_back(&textures->storage[slot]);
    for (Texture* texture : released) {
        texture->destroy();
        textures->free(texture);
    }
    lights->clear();
    if (model)
        empty_model(*model);
}
