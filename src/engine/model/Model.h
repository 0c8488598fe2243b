// One ".glb" scene file imported with assimp: one Mesh per mesh, the embedded images that a base
// colour uses as textures of the engine's pool (marked model-owned), a light for every node that
// places one, a tree of SceneNodes, and the geometry of all meshes merged into four GPU buffers bound
// at the shaders' fixed geometry bindings. Made in the model pool (`Engine::models`) and never
// destroyed; a watcher on the file asks the engine for a scene reload when it changes, and the reload
// imports the file again and, only when it imports, empties the model and builds it anew.
#pragma once

#include "engine/DirectoryWatcher.h"
#include "engine/Math.h"
#include "engine/model/Mesh.h"
#include "engine/model/SceneNode.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How model files are imported: aiProcess_Triangulate | aiProcess_OptimizeMeshes.
inline constexpr unsigned model_import_flags = 0x200008;

class ColliderHulls;
class ModelImport;
struct DecodedImage;
struct GpuBuffer;
struct Texture;
struct aiNode;
struct aiScene;

// Storage bindings of the merged geometry, as the shader prelude declares them.
inline constexpr uint32_t model_index_binding = 3;
inline constexpr uint32_t model_vertex_binding = 4;
inline constexpr uint32_t model_normal_binding = 10;
inline constexpr uint32_t model_texcoord_binding = 11;

// A light a node of the file places, copied from the importer's record, which is named after that
// node; `position` comes from the root child of the same name when there is one.
struct ModelLight {
    std::string name;
    uint32_t type = 0; // the importer's light source type: 1 directional, 2 point, 3 spot, 4 ambient, 5 area
    vec3 position;
    vec3 direction;
    vec3 up;
    float attenuation_constant = 0.0f;
    float attenuation_linear = 0.0f;
    float attenuation_quadratic = 0.0f;
    vec3 colour_diffuse;
    vec3 colour_specular;
    vec3 colour_ambient;
    float angle_inner_cone = 0.0f;
    float angle_outer_cone = 0.0f;
    vec2 size;
};

// Reads, decodes and imports the model file at a path: the part of a load that needs no GL context.
// Never null; it may throw, and `Model::import_file` turns whatever it throws into a refusal.
using ModelImportStep = std::function<std::unique_ptr<ModelImport>(const std::string& path)>;

// The engine's import step: `ModelImport` with the process's helper threads and the engine's limits.
ModelImportStep engine_import_step();

struct Model {
    static constexpr int32_t pool_capacity = 10;
    // Tries of the first load: a file still being written by its exporter fails to import, and no
    // watcher is there yet to tell of its last write. A reload tries once: the watcher tells of the
    // next write, and a file that stays refused does not hold the frame up.
    static constexpr int start_up_tries = 5;
    static constexpr int reload_tries = 1;

    std::vector<Mesh*> meshes; // the file's mesh order: index i is the file's mesh i
    std::vector<Mesh*> spare_meshes;
    std::vector<Texture*> textures; // the file's embedded-image order
    std::vector<ModelLight> lights;
    // Root first, then walk order. A deque never moves its elements, so the pointers that parents,
    // name maps and entities hold stay valid however many nodes the file has.
    std::deque<SceneNode> nodes;
    uint32_t generation = 0;
    int32_t pool_slot = -1;
    SceneNode* root = nullptr;
    GpuBuffer* texcoord_buffer = nullptr; // "Buff Texcoords"
    GpuBuffer* normal_buffer = nullptr;   // "Buff Normals"
    GpuBuffer* index_buffer = nullptr;    // "Buff Indices"
    GpuBuffer* vertex_buffer = nullptr;   // "Buff Verts"
    const aiScene* scene = nullptr;       // valid only while `load` runs
    std::string path;                     // absolute path of the scene file
    DirectoryWatcher* watcher = nullptr;
    std::atomic<int32_t> last_event_clock = 0;
    // A change to the file seen by the watcher and not yet handed to the engine as a reload.
    std::atomic<bool> change_pending = false;
    // How `import_file` reads the file.
    ModelImportStep import_step = engine_import_step();
    // Children the file's root must have for the scene that draws the model, which says so once it
    // has the model: a file without one of them is refused as one that does not import, so a reload
    // keeps the model the scene runs on.
    std::vector<std::string> required_root_nodes;

    // An empty model with no file and no watcher (node trees are built into it by hand).
    Model() = default;
    // The file at "src/" + `relative_path` under the current directory; loads it and watches it.
    explicit Model(const std::string& relative_path);
    // The same with another folder in place of "<current directory>/src".
    Model(const std::string& relative_path, const std::filesystem::path& source_folder);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Imports `path` into this empty model. A file that cannot be imported after `start_up_tries`
    // tries leaves an empty model with empty buffers and a root without children; false then.
    bool load();
    // Imports `path` without touching this model or GL, trying `tries` times, 100 ms apart. A file that
    // does not import or lacks one of `required_root_nodes` (which is not tried again), or any exception
    // out of reading, decoding, writing or importing it, gives null after one line that names the file
    // and says why; what the tries took is handed back to the system.
    std::unique_ptr<ModelImport> import_file(int tries) const;
    // Builds this empty model from a successful `import_file`.
    void build(ModelImport& import);
    // Embedded image `index` of the scene being built, decoded.
    using TakeImage = std::function<DecodedImage(unsigned index)>;
    // Told that the Mesh of imported mesh `index` holds its geometry: the importer's copy may go.
    using ReleaseMesh = std::function<void(unsigned index)>;
    // Turns an imported scene into this empty model's records: its lights, a texture for each
    // embedded image (from `take_image`), its meshes (each handed to `release_mesh`, when given,
    // once made) with the merged buffers, and its nodes.
    void build(const aiScene& imported, const TakeImage& take_image, const ReleaseMesh& release_mesh = {});
    // The watcher's callback: notes a change when a ".glb" file is modified or moved away, and the
    // time of every event (`Engine::clock`). Runs on the watcher's thread.
    void on_file_event(const std::wstring& name, WatchEvent event);
    // True once, when a noted change has been followed by more than 150 ms without events: the
    // last write of an exporter that writes in pieces is the one read.
    bool take_settled_change(int32_t now);
    // Builds the nodes below `parent` (made from `node`) and turns collider and flag children into
    // settings of their parents. Reads `meshes` by the file's mesh indices; takes each node's
    // collider from `colliders`.
    void walk_nodes(const aiNode* node, SceneNode* parent, ColliderHulls& colliders);

private:
    void place_lights();
    void load_textures(const TakeImage& take_image);
    void load_meshes(const ReleaseMesh& release_mesh);
    void make_buffers();
    void build_nodes(ColliderHulls& colliders);
    void watch_file();
};
