#include "engine/model/Model.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WorkerPool.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/EmbeddedImage.h"
#include "engine/model/ModelImport.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"
#include "platform/Clock.h"
#include "platform/Process.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <system_error>

namespace {

constexpr int32_t import_retry_ms = 100;
constexpr int32_t debounce_ms = 150;

constexpr size_t texture_room = 1000;
constexpr size_t mesh_room = 5000;

vec3 to_vec3(const aiVector3D& v)
{
    return {v.x, v.y, v.z};
}

vec3 to_vec3(const aiColor3D& c)
{
    return {c.r, c.g, c.b};
}

ModelLight copy_light(const aiLight& light)
{
    ModelLight out;
    out.name = light.mName.C_Str();
    out.type = static_cast<uint32_t>(light.mType);
    out.position = to_vec3(light.mPosition);
    out.direction = to_vec3(light.mDirection);
    out.up = to_vec3(light.mUp);
    out.attenuation_constant = light.mAttenuationConstant;
    out.attenuation_linear = light.mAttenuationLinear;
    out.attenuation_quadratic = light.mAttenuationQuadratic;
    out.colour_diffuse = to_vec3(light.mColorDiffuse);
    out.colour_specular = to_vec3(light.mColorSpecular);
    out.colour_ambient = to_vec3(light.mColorAmbient);
    out.angle_inner_cone = light.mAngleInnerCone;
    out.angle_outer_cone = light.mAngleOuterCone;
    out.size = {light.mSize.x, light.mSize.y};
    return out;
}

uint32_t image_format(int file_channels)
{
    if (file_channels == 3)
        return GL_SRGB8;
    if (file_channels == 4)
        return GL_SRGB8_ALPHA8;
    return GL_RGBA8;
}

// A buffer of one of the meshes' lists, merged in mesh order. The lists are copied straight into
// the buffer's CPU copy, and the storage is made from that: a merged list apart would hold all the
// geometry once more. An empty buffer is made all the same, so every model has all four to bind.
template <typename T>
GpuBuffer* merged_buffer(const std::vector<Mesh*>& meshes, std::vector<T> Mesh::*list, const char* name)
{
    size_t count = 0;
    for (const Mesh* mesh : meshes)
        count += (mesh->*list).size();
    GpuBufferDesc desc;
    desc.size = static_cast<uint32_t>(std::min<uint64_t>(count * sizeof(T), UINT32_MAX));
    desc.static_storage = true;
    desc.gpu_read = true;
    desc.name = name;
    desc.defer_storage = true;
    auto* buffer = new GpuBuffer(desc);
    if (buffer->cpu_copy) {
        // The default limits keep the lists far within a buffer's 4 GiB; limits raised past that give
        // a buffer of what fits, never a copy past its end.
        size_t room = buffer->size;
        uint8_t* at = buffer->cpu_copy;
        for (const Mesh* mesh : meshes) {
            const std::vector<T>& values = mesh->*list;
            const size_t bytes = std::min(values.size() * sizeof(T), room);
            if (bytes > 0)
                std::memcpy(at, values.data(), bytes);
            at += bytes;
            room -= bytes;
        }
        buffer->has_data = true;
    }
    buffer->make_storage();
    return buffer;
}

std::vector<ColliderMesh> collider_meshes(const std::vector<Mesh*>& meshes)
{
    std::vector<ColliderMesh> views;
    views.reserve(meshes.size());
    for (const Mesh* mesh : meshes)
        views.push_back({mesh->vertices, mesh->indices});
    return views;
}

// Why the imported scene's root lacks one of `names` as a child (as the model's root would hold its
// children), or empty.
std::string missing_root_node(const aiScene& imported, const std::vector<std::string>& names)
{
    const aiNode& root = *imported.mRootNode;
    for (const std::string& name : names) {
        bool found = false;
        for (unsigned c = 0; c < root.mNumChildren && !found; ++c)
            found = name == root.mChildren[c]->mName.C_Str();
        if (!found)
            return "it has no root node \"" + name + "\", which the scene needs";
    }
    return {};
}

} // namespace

Model::Model(const std::string& relative_path)
    : Model(relative_path, std::filesystem::current_path() / "src")
{
}

Model::Model(const std::string& relative_path, const std::filesystem::path& source_folder)
    : path((source_folder / relative_path).string())
{
    load();
    watch_file();
}

void Model::watch_file()
{
    try {
        watcher = new DirectoryWatcher(std::filesystem::absolute(path).wstring(), std::wregex(L".*"),
                                       [this](std::wstring name, WatchEvent event) { on_file_event(name, event); });
    } catch (const std::system_error& error) {
        // A model whose file cannot be watched still works; it only misses reloads.
        LOG_ERROR("Model file not watched: {} ({})", path, error.what());
    }
}

void Model::on_file_event(const std::wstring& name, WatchEvent event)
{
    static const std::wregex glb_pattern(L".*\\.(glb)$");
    last_event_clock = g_engine->clock();
    if ((event == WatchEvent::modified || event == WatchEvent::moved_from) && std::regex_match(name, glb_pattern))
        change_pending = true;
}

bool Model::take_settled_change(int32_t now)
{
    if (!change_pending || now - last_event_clock <= debounce_ms)
        return false;
    return change_pending.exchange(false);
}

ModelImportStep engine_import_step()
{
    return [](const std::string& path) {
        return std::make_unique<ModelImport>(path, &helper_threads(), g_engine->model_limits);
    };
}

bool Model::load()
{
    // The pictures are shared with helpers during the import, the hulls after it.
    const WorkerPool::Session helper_session(helper_threads());
    std::unique_ptr<ModelImport> imported = import_file(start_up_tries);
    if (!imported) {
        make_buffers();
        nodes.emplace_back();
        root = &nodes.front();
        return false;
    }
    build(*imported);
    return true;
}

std::unique_ptr<ModelImport> Model::import_file(int tries) const
{
    std::string why;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0)
            platform::sleep_ms(import_retry_ms);
        // A file from outside may make any step throw (an allocation it asks for, a library's own
        // error): that refuses the file, it does not end the program. Each try's import is gone
        // before the next starts.
        try {
            std::unique_ptr<ModelImport> imported = import_step(path);
            LOG_INFO("-- LOADED SCENE -- ");
            if (!imported->scene()) {
                why = imported->error();
                continue;
            }
            why = missing_root_node(*imported->scene(), required_root_nodes);
            if (why.empty())
                return imported;
            // The file imported whole: another try reads the same.
            break;
        } catch (const std::exception& error) {
            why = error.what();
        } catch (...) {
            why = "an unknown exception";
        }
    }
    // What the refused tries took is handed back: the heap would keep it, and a running game that is
    // refused file after file would hold the most any of them took.
    platform::return_free_memory();
    LOG_ERROR("Model file could not be imported: {} ({})", path, why);
    return nullptr;
}

void Model::build(ModelImport& import)
{
    if (textures.capacity() < texture_room)
        textures.reserve(texture_room);
    if (meshes.capacity() < mesh_room)
        meshes.reserve(mesh_room);
    if (spare_meshes.capacity() < mesh_room)
        spare_meshes.reserve(mesh_room);
    build(*import.scene(), [&](unsigned index) { return import.take_image(index); },
          [&](unsigned index) { import.release_mesh(index); });
}

void Model::build(const aiScene& imported, const TakeImage& take_image, const ReleaseMesh& release_mesh)
{
    scene = &imported;
    place_lights();
    load_textures(take_image);
    load_meshes(release_mesh);
    {
        // Hull colliders need only the meshes' lists: helpers build them while the buffers are made
        // here.
        ColliderHulls colliders(*scene, collider_meshes(meshes), &helper_threads(),
                                g_engine->model_limits.max_collider_points);
        make_buffers();
        build_nodes(colliders);
    }
    scene = nullptr;
}

void Model::place_lights()
{
    const aiNode* file_root = scene->mRootNode;
    for (unsigned l = 0; l < scene->mNumLights; ++l) {
        ModelLight light = copy_light(*scene->mLights[l]);
        for (unsigned c = 0; c < file_root->mNumChildren; ++c) {
            const aiNode* child = file_root->mChildren[c];
            if (child->mName != scene->mLights[l]->mName)
                continue;
            aiVector3D scale, position;
            aiQuaternion rotation;
            child->mTransformation.Decompose(scale, rotation, position);
            light.position = to_vec3(position);
        }
        lights.push_back(std::move(light));
    }
}

void Model::load_textures(const TakeImage& take_image)
{
    for (unsigned i = 0; i < scene->mNumTextures; ++i) {
        const DecodedImage image = take_image(i);
        TextureDesc desc;
        desc.depth = 1;
        if (image.pixels) {
            desc.width = image.width;
            desc.height = image.height;
            desc.internal_format = image_format(image.file_channels);
        } else {
            // Keeps the image numbering that materials refer to ("*n").
            LOG_ERROR("Embedded image {} of {} could not be decoded: a 1 x 1 placeholder stands in", i, path);
            desc.width = 1;
            desc.height = 1;
            desc.internal_format = GL_RGBA8;
        }
        Texture* texture =
            g_engine->textures->create(desc, image.pixels.get(), image.padded ? GL_RGBA : 0u).element;
        if (texture)
            texture->model_owned = true;
        else
            LOG_ERROR("Embedded image {} of {} has no texture: the texture pool is full", i, path);
        textures.push_back(texture);
    }
}

void Model::load_meshes(const ReleaseMesh& release_mesh)
{
    int32_t texcoord_floats = 0, normal_floats = 0, index_total = 0, vertex_floats = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* imported = scene->mMeshes[m];
        MeshGeometry geometry = imported_geometry(*imported);
        for (uint64_t f = 0; f < geometry.faces_not_triangles; ++f)
            std::printf("Wrong index cnt\n");
        auto* mesh = new Mesh(imported, *this, texcoord_floats, normal_floats, index_total, vertex_floats);
        texcoord_floats += static_cast<int32_t>(geometry.texcoords.size());
        normal_floats += static_cast<int32_t>(geometry.normals.size());
        index_total += static_cast<int32_t>(geometry.indices.size());
        vertex_floats += static_cast<int32_t>(geometry.vertices.size());
        mesh->vertices = std::move(geometry.vertices);
        mesh->normals = std::move(geometry.normals);
        mesh->texcoords = std::move(geometry.texcoords);
        mesh->indices = std::move(geometry.indices);
        meshes.push_back(mesh);
        if (release_mesh)
            release_mesh(m);
    }
}

void Model::make_buffers()
{
    texcoord_buffer = merged_buffer(meshes, &Mesh::texcoords, "Buff Texcoords");
    normal_buffer = merged_buffer(meshes, &Mesh::normals, "Buff Normals");
    index_buffer = merged_buffer(meshes, &Mesh::indices, "Buff Indices");
    vertex_buffer = merged_buffer(meshes, &Mesh::vertices, "Buff Verts");
    index_buffer->bind_storage(model_index_binding);
    vertex_buffer->bind_storage(model_vertex_binding);
    normal_buffer->bind_storage(model_normal_binding);
    texcoord_buffer->bind_storage(model_texcoord_binding);
}

void Model::build_nodes(ColliderHulls& colliders)
{
    const aiNode* file_root = scene->mRootNode;
    nodes.emplace_back(file_root, *this);
    root = &nodes.front();
    root->transform = root->own_transform;
    walk_nodes(file_root, root, colliders);
}
