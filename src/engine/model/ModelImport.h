// The part of a model load that needs no GL context: the ".glb" file read once into memory, checked
// (`read_glb`, which also reads the files beside it that its buffers name), and imported from those
// very bytes by the binary glTF importer whatever the file's name, so the importer never meets bytes
// other than the checked ones, even when the files are being rewritten meanwhile; a file that cannot
// be read is not imported, and neither is a scene with an index past its mesh's vertices. While the importer runs on the
// calling thread, helper threads decode the plain PNG pictures found in the file's buffers; an
// embedded image of the imported scene takes such a result only when its bytes are exactly the ones
// decoded and the helper is done with it, and is decoded on the calling thread otherwise.
#pragma once

#include "engine/model/EmbeddedImage.h"
#include "engine/model/GlbFile.h"

#include <assimp/Importer.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TaskBatch;
class WorkerPool;
struct aiScene;

// At most this many pictures, of this many decoded bytes in all, are decoded ahead of the import:
// every one is held until the scene's image takes it.
inline constexpr size_t predecoded_image_room = 1000;
inline constexpr int64_t predecoded_byte_room = int64_t{64} << 20;

class ModelImport {
public:
    // Imports `path` with `model_import_flags`. `helpers` decode pictures meanwhile; without them
    // every picture is decoded when it is taken.
    ModelImport(const std::string& path, WorkerPool* helpers);
    ~ModelImport();
    ModelImport(const ModelImport&) = delete;
    ModelImport& operator=(const ModelImport&) = delete;

    // The imported scene with a root node, or null; it lives as long as this object.
    const aiScene* scene() const { return imported; }
    // Why there is no scene: why the file could not be read, the check's reason, else the importer's
    // message.
    const std::string& error() const { return reason; }
    // Embedded image `index` of the scene decoded as `decode_embedded_image` decodes it.
    DecodedImage take_image(unsigned index);

private:
    struct Predecoded {
        std::span<const uint8_t> bytes;
        DecodedImage image;
        bool taken = false;
    };
    // Shared with the decoding tasks: a helper still decoding when the load moves on keeps them.
    std::shared_ptr<const std::vector<uint8_t>> file;
    std::shared_ptr<const GlbContents> checked;
    std::shared_ptr<std::vector<Predecoded>> predecoded = std::make_shared<std::vector<Predecoded>>();
    std::shared_ptr<TaskBatch> batch;
    Assimp::Importer importer;
    const aiScene* imported = nullptr;
    std::string reason;

    // Reads the whole file into `file`, or says why it could not in `reason`: only a regular file is
    // read, opened once, without blocking.
    bool read_file(const std::string& path);
    void start_predecoding(const std::vector<GlbImage>& images, WorkerPool& helpers);
};
