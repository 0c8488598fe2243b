// Entity destruction and the scene reload, both run by `Engine::end_frame` on the main thread: queued
// entities leave the physics world, the maps and their pool; a reload imports the model's file again,
// and only when it imports throws away everything built from the old one and builds the model anew,
// so the scene rebuilds on `reinit`.
#include "engine/Engine.h"

#include "engine/Light.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/WorkerPool.h"
#include "engine/model/Model.h"
#include "engine/model/ModelImport.h"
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

void Engine::reload_scene(ReloadCause cause)
{
    if (!model) {
        LOG_WARN("Scene reload without a model: only entities, lights and textures were released");
        release_scene();
        reinit = 1;
        return;
    }
    // The file is read and imported before anything is thrown away: a half-written or broken file
    // leaves the model in memory as it is, and its next change is tried as usual.
    const WorkerPool::Session helper_session(helper_threads());
    std::unique_ptr<ModelImport> imported = model->import_file(Model::reload_tries);
    if (!imported) {
        if (cause == ReloadCause::scene_asked) {
            release_entities_and_lights();
            reinit = 1;
        }
        return;
    }
    release_scene();
    model->build(*imported);
    reinit = 1;
}

void Engine::release_scene()
{
    release_entities_and_lights();
    // The model's embedded images; the scene's own textures stay.
    std::vector<Texture*> released;
    for (int32_t slot = 0; slot <= textures->max_slot; ++slot)
        if (textures->used[slot] && textures->storage[slot].model_owned)
            released.push_back(&textures->storage[slot]);
    for (Texture* texture : released) {
        texture->destroy();
        textures->free(texture);
    }
    if (model)
        empty_model(*model);
}

void Engine::release_entities_and_lights()
{
    for (const auto& [id, entity] : entities)
        pending_destroy.push_back(entity);
    for (WEntity* entity : pending_destroy)
        destroy_entity(entity);
    pending_destroy.clear();
    entity_pool->clear();

    // Each shadow map takes its depth texture with it.
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot) {
        if (!lights->used[slot])
            continue;
        delete lights->storage[slot].shadow;
        lights->storage[slot].shadow = nullptr;
    }
    lights->clear();
}
