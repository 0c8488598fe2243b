// A ".glb" model file, checked and imported as models are, with its embedded pictures decoded: the
// plain PNGs among them on helper threads beside the import, the rest after it; then its meshes'
// geometry taken as a load takes it, and the collider of every node built from that as a load
// builds them (hulls on helper threads), which needs no GL context. A file the loader accepts must
// import, with the vertices and faces the loader decoded, and its normal form must decode to the
// same model: the importer is only ever handed that normal form, so any of these failing is a fault
// of the loader.
#include "FuzzInput.h"

#include "engine/WorkerPool.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelImport.h"
#include "support/NormalFormRoundTrip.h"

#include <assimp/scene.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Totals {
    uint64_t vertices = 0;
    uint64_t faces = 0;
};

[[noreturn]] void broken(const std::string& why)
{
    std::fprintf(stderr, "model invariant broken: %s\n", why.c_str());
    std::abort();
}

// The importer takes only the meshes that nodes reachable from the scene's roots use, each once
// however many nodes use it, whatever the number of meshes in the file: an unplaced one is dropped
// even when it is the file's only primitive. Each primitive becomes one imported mesh, which the
// importer's mesh optimisation may merge with others without changing the sums.
Totals expected_totals(const DecodedModel& model)
{
    const std::vector<bool> shown = shown_meshes(model);
    Totals totals;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        if (!shown[m])
            continue;
        for (const GltfPrimitive& primitive : model.meshes[m].primitives) {
            const GltfFloats& positions = model.float_arrays[primitive.positions];
            const uint64_t vertices = positions.values.size() / positions.components;
            const uint64_t n = primitive.indices == gltf_none ? vertices : model.index_arrays[primitive.indices].size();
            totals.vertices += vertices;
            totals.faces += faces_made(primitive.mode, n);
        }
    }
    return totals;
}

// The collider of `node` and of every node below it that the walk makes a node for ("_Col"
// subtrees make none).
void build_colliders(ColliderHulls& colliders, const aiNode& node)
{
    colliders.collider(node);
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        if (!std::string_view(node.mChildren[c]->mName.C_Str()).starts_with("_Col"))
            build_colliders(colliders, *node.mChildren[c]);
}

Totals imported_totals(const aiScene& scene)
{
    Totals totals;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        totals.vertices += scene.mMeshes[m]->mNumVertices;
        totals.faces += scene.mMeshes[m]->mNumFaces;
    }
    return totals;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_fuzz_file("model.glb", data, size);
    const ModelLimits limits;
    const ModelDecode decoded = decode_model_file(path, limits);
    ModelImport import(path, &helper_threads(), limits);
    if (!decoded.error.empty())
        return 0;
    if (!import.scene())
        broken("the importer refused the normal form of a file the loader accepted: " + import.error());
    const Totals expected = expected_totals(decoded.model);
    const Totals imported = imported_totals(*import.scene());
    if (imported.vertices != expected.vertices || imported.faces != expected.faces)
        broken("imported " + std::to_string(imported.vertices) + " vertices and " + std::to_string(imported.faces) +
               " faces where the loader decoded " + std::to_string(expected.vertices) + " and " +
               std::to_string(expected.faces));
    if (const std::string difference = normal_form_difference(decoded.model); !difference.empty())
        broken("the normal form does not decode to the model: " + difference);
    for (unsigned i = 0; i < import.scene()->mNumTextures; ++i)
        import.take_image(i);
    std::vector<MeshGeometry> geometry;
    std::vector<ColliderMesh> meshes;
    for (unsigned m = 0; m < import.scene()->mNumMeshes; ++m) {
        geometry.push_back(imported_geometry(*import.scene()->mMeshes[m]));
        import.release_mesh(m);
    }
    for (const MeshGeometry& mesh : geometry)
        meshes.push_back({mesh.vertices, mesh.indices});
    ColliderHulls colliders(*import.scene(), meshes, &helper_threads(), limits.max_collider_points);
    build_colliders(colliders, *import.scene()->mRootNode);
    return 0;
}
