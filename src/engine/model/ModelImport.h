// The part of a model load that needs no GL context. The ".glb" file is read, with the files beside
// it that its buffers name (`GlbFile`); what the engine uses of it is decoded and checked
// (`DecodedModel`) and written anew in the loader's own form (`GlbWriter`); and only that file, never
// the original, is handed to the binary glTF importer. A file that cannot be read or decoded is not
// imported, and neither is a scene with an index past its mesh's vertices. The scene's embedded
// images, of which the model makes its textures, are the PNG and JPEG images that a material's base
// colour uses, in the file's order: the importer embeds only images that a material points to, and
// the normal form points to no other. While the importer runs on the calling thread, helper threads
// decode the plain PNG pictures among the images it will embed; an embedded image of the imported
// scene takes such a result only when its bytes are exactly the ones decoded and the helper is done
// with it, and is decoded on the calling thread otherwise. Each step lets go of what the next one no
// longer needs: the decoded model once its normal form is written, the normal form once imported,
// and each embedded image and mesh of the scene once the model has taken it.
#pragma once

#include "engine/model/DecodedModel.h"
#include "engine/model/EmbeddedImage.h"
#include "engine/model/PicturesAhead.h"

#include <assimp/Importer.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class WorkerPool;
struct aiScene;

// At most this many pictures, of this many decoded bytes in all, are decoded ahead of the import:
// every one is held until the scene's image takes it.
inline constexpr size_t predecoded_image_room = 1000;
inline constexpr int64_t predecoded_byte_room = int64_t{64} << 20;

// Why an imported scene is unfit for the engine (a face with an index past its mesh's vertices), or
// empty. The decoder's check of every index before the import is the defence that counts: the
// importer drops a face with such an index itself, and crashes on a line loop through one. This
// catches only what gets through both, so that it never reaches the merged buffers the shaders pull
// vertices from.
std::string imported_scene_error(const aiScene& scene);

// The model file at `path` read (with the files beside it that its buffers name, inside its folder)
// and decoded within `limits`; or why it cannot be.
ModelDecode decode_model_file(const std::string& path, const ModelLimits& limits = {});

// The scene `importer` makes of `normal_form` (the loader's own form of a file) with
// `model_import_flags`, read as binary glTF through a file system that holds the normal form alone
// and lets it go once the importer has read it; found fit by `imported_scene_error`. Null, with
// `error` set, when the importer refuses it or it is unfit. The scene lives in `importer`.
const aiScene* import_normal_form(Assimp::Importer& importer, std::vector<uint8_t> normal_form, std::string& error);

class ModelImport {
public:
    // Imports `path` with `model_import_flags`, refusing what passes `limits`. `helpers` decode
    // pictures meanwhile; without them every picture is decoded when it is taken.
    ModelImport(const std::string& path, WorkerPool* helpers, const ModelLimits& limits = {});
    ~ModelImport();
    ModelImport(const ModelImport&) = delete;
    ModelImport& operator=(const ModelImport&) = delete;

    // The imported scene with a root node, or null; it lives as long as this object.
    const aiScene* scene() const { return imported.get(); }
    // Why there is no scene: why the file could not be read or decoded, else the importer's message.
    const std::string& error() const { return reason; }
    // Embedded image `index` of the scene decoded as `decode_embedded_image` decodes it. The scene's
    // copy of its bytes goes: it can be taken once.
    DecodedImage take_image(unsigned index);
    // Lets the scene's mesh `index` go but for its counts and material: its vertices, normals,
    // texture coordinates and faces, once the model holds them.
    void release_mesh(unsigned index);

private:
    // A member, so that it goes, abandoning what no helper has begun, also when the constructor
    // throws after sharing the pictures: no destructor of the import runs then.
    std::unique_ptr<PicturesAhead> pictures_ahead;
    Assimp::Importer importer;
    std::unique_ptr<aiScene> imported;
    std::string reason;
    // Bytes of meshes let go since freed memory was last handed back to the system, which is done
    // every so many: each time costs a walk over the heap.
    uint64_t released_bytes = 0;
    static constexpr uint64_t returned_bytes_step = uint64_t{32} << 20;
};
