#include "engine/model/ModelImport.h"

#include "engine/WorkerPool.h"
#include "engine/model/GlbFile.h"
#include "engine/model/GlbWriter.h"
#include "engine/model/Model.h"
#include "gl/ImageFile.h"
#include "gl/PlainPng.h"
#include "platform/FileRead.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOSystem.hpp>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>

#include <cstring>

namespace {

// The importer's file system: the normal form names no other file, so none is there.
class NoFiles : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream* stream) override { delete stream; }
};

// Leaves the binary glTF importer the only one: another claims the same file extension, and others
// recognise a file by a few bytes of its content when that one refuses it. The importer does not
// delete what it no longer lists.
void keep_only_binary_gltf_importer(Assimp::Importer& importer)
{
    for (size_t i = importer.GetImporterCount(); i-- > 0;) {
        const aiImporterDesc* info = importer.GetImporterInfo(i);
        if (info && std::string_view(info->mName) == "glTF2 Importer")
            continue;
        Assimp::BaseImporter* other = importer.GetImporter(i);
        importer.UnregisterLoader(other);
        delete other;
    }
}

} // namespace

std::string imported_scene_error(const aiScene& scene)
{
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= mesh.mNumVertices)
                    return "imported mesh " + std::to_string(m) + " has an index past its vertices";
        }
    }
    return {};
}

ModelImport::ModelImport(const std::string& path, WorkerPool* helpers, const ModelLimits& limits)
{
    model = decode_file(path, limits);
    if (!model)
        return;
    GlbWrite normal_form = write_glb(*model);
    if (!normal_form.error.empty()) {
        reason = std::move(normal_form.error);
        model.reset();
        return;
    }
    if (helpers)
        start_predecoding(*helpers);
    importer.SetIOHandler(new NoFiles);
    keep_only_binary_gltf_importer(importer);
    imported = import_normal_form(importer, normal_form.bytes, reason);
}

const aiScene* import_normal_form(Assimp::Importer& importer, std::span<const uint8_t> normal_form,
                                  std::string& error)
{
    // From memory, with the format given: the importer does not go by the file's name.
    const aiScene* imported =
        importer.ReadFileFromMemory(normal_form.data(), normal_form.size(), model_import_flags, "glb");
    if (imported && !imported->mRootNode)
        imported = nullptr;
    if (!imported) {
        error = importer.GetErrorString();
        return nullptr;
    }
    if (std::string unfit = imported_scene_error(*imported); !unfit.empty()) {
        error = std::move(unfit);
        return nullptr;
    }
    return imported;
}

ModelImport::~ModelImport()
{
    if (batch)
        batch->abandon();
}

std::shared_ptr<const DecodedModel> ModelImport::decode_file(const std::string& path, const ModelLimits& limits)
{
    // A binary glTF file states its length in 32 bits: anything longer is no such file.
    platform::FileStart read = platform::read_whole_file(path, UINT32_MAX);
    if (!read.error.empty()) {
        reason = "cannot read the file: " + read.error;
        return nullptr;
    }
    if (read.size > UINT32_MAX) {
        reason = "binary glTF file longer than 4 GiB";
        return nullptr;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const GlbFileReader read_side_file = [&](const std::string& name, uint64_t length) {
        platform::FileStart side = platform::read_file_start_inside(folder, name, length);
        return GlbFileRead{std::move(side.error), std::move(side.bytes)};
    };
    // A file being written may be shorter by now: what was read is what gets decoded.
    GlbFile file(read.bytes, read_side_file, limits.max_side_file_bytes);
    ModelDecode decoded = decode_model(file, limits);
    if (!decoded.error.empty()) {
        reason = std::move(decoded.error);
        return nullptr;
    }
    return std::make_shared<const DecodedModel>(std::move(decoded.model));
}

void ModelImport::start_predecoding(WorkerPool& helpers)
{
    std::vector<Predecoded>& entries = *predecoded;
    int64_t bytes_left = predecoded_byte_room;
    for (const GltfImage& image : model->images) {
        const PlainPngHeader header = read_plain_png_header(image.bytes);
        // Three-channel pictures are held padded to four bytes a texel.
        const int64_t decoded_bytes = int64_t{header.width} * header.height * 4;
        if (header.channels == 0 || int64_t{header.width} * header.height > image_max_texels ||
            decoded_bytes > bytes_left || entries.size() == predecoded_image_room)
            continue;
        bytes_left -= decoded_bytes;
        entries.push_back({image.bytes, {}, false});
    }
    if (entries.empty())
        return;
    const auto decode = [model = model, entries = predecoded](size_t index) {
        Predecoded& entry = (*entries)[index];
        entry.image = decode_plain_embedded_image(entry.bytes);
        pad_to_four_channels(entry.image);
    };
    batch = std::make_shared<TaskBatch>(entries.size(), decode);
    helpers.share(batch, static_cast<int32_t>(entries.size()));
}

DecodedImage ModelImport::take_image(unsigned index)
{
    std::vector<Predecoded>& entries = *predecoded;
    const aiTexture& texture = *imported->mTextures[index];
    const std::span<const uint8_t> bytes = embedded_image_bytes(texture);
    const auto matches = [&](const Predecoded& entry) {
        return !entry.taken && entry.bytes.size() == bytes.size() &&
               std::memcmp(entry.bytes.data(), bytes.data(), bytes.size()) == 0;
    };
    // The scene keeps the file's image order, so image `index` is usually entry `index`.
    size_t found = index < entries.size() && matches(entries[index]) ? index : entries.size();
    for (size_t e = 0; e < entries.size() && found == entries.size(); ++e)
        if (matches(entries[e]))
            found = e;
    if (found < entries.size()) {
        Predecoded& entry = entries[found];
        entry.taken = true;
        if (batch->take(found) && entry.image.pixels)
            return std::move(entry.image);
    }
    return decode_embedded_image(texture);
}
