#include "engine/model/ModelImport.h"

#include "engine/model/GlbFile.h"
#include "engine/model/GlbWriter.h"
#include "engine/model/Model.h"
#include "gl/ImageFile.h"
#include "gl/PlainPng.h"
#include "platform/FileRead.h"
#include "platform/Process.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOSystem.hpp>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The importer's file system: one file, the normal form, under the name the import asks for; the
// normal form names no other. Once the importer has read the file's binary chunk it holds its own
// copy of everything, so the normal form goes then: a later read of it finds nothing, and fails.
class NormalFormFiles : public Assimp::IOSystem {
public:
    static constexpr std::string_view name = "model.glb";

    explicit NormalFormFiles(std::vector<uint8_t> bytes)
        : file(std::make_shared<File>())
    {
        file->size = bytes.size();
        // A scene without a binary chunk ends with its JSON, which is read more than once.
        const uint64_t json_end = bytes.size() >= 20 ? 20 + (uint64_t{bytes[12]} | uint64_t{bytes[13]} << 8 |
                                                               uint64_t{bytes[14]} << 16 | uint64_t{bytes[15]} << 24)
                                                     : bytes.size();
        file->goes_when_read = json_end < bytes.size();
        file->bytes = std::move(bytes);
    }
    bool Exists(const char* path) const override { return path == name; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        if (path != name || std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
            return nullptr;
        return new Stream(file);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    struct File {
        std::vector<uint8_t> bytes;
        size_t size = 0;
        bool goes_when_read = false;
    };

    class Stream : public Assimp::IOStream {
    public:
        explicit Stream(std::shared_ptr<File> file) : file(std::move(file)) {}
        size_t Read(void* buffer, size_t size, size_t count) override
        {
            const size_t left = file->bytes.empty() ? 0 : file->size - position;
            const size_t items = size == 0 ? 0 : std::min(count, left / size);
            if (items > 0)
                std::memcpy(buffer, file->bytes.data() + position, items * size);
            position += items * size;
            if (items > 0 && position == file->size && file->goes_when_read)
                file->bytes = std::vector<uint8_t>();
            return items;
        }
        size_t Write(const void*, size_t, size_t) override { return 0; }
        aiReturn Seek(size_t offset, aiOrigin origin) override
        {
            const size_t from = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position : file->size;
            if (offset > file->size - from)
                return aiReturn_FAILURE;
            position = from + offset;
            return aiReturn_SUCCESS;
        }
        size_t Tell() const override { return position; }
        size_t FileSize() const override { return file->size; }
        void Flush() override {}

    private:
        std::shared_ptr<File> file;
        size_t position = 0;
    };

    std::shared_ptr<File> file;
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

// The loader's own form of the file at `path`, or why there is none, and the pictures the helpers
// may decode ahead of the import, moved out of the decoded model, which goes before the import.
struct NormalForm {
    std::string error;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> pictures;
};

NormalForm normal_form_of(const std::string& path, const ModelLimits& limits)
{
    ModelDecode decoded = decode_model_file(path, limits);
    if (!decoded.error.empty())
        return {std::move(decoded.error), {}, {}};
    GlbWrite written = write_glb(decoded.model);
    if (!written.error.empty())
        return {std::move(written.error), {}, {}};
    NormalForm normal_form{"", std::move(written.bytes), {}};
    // Plain PNGs the importer will embed, of at most so many decoded bytes in all: every one is held
    // until the scene's image takes it.
    const std::vector<bool> embedded = imported_images(decoded.model);
    int64_t bytes_left = predecoded_byte_room;
    std::vector<std::vector<uint8_t>>& pictures = normal_form.pictures;
    for (size_t i = 0; i < decoded.model.images.size() && pictures.size() < predecoded_image_room; ++i) {
        GltfImage& image = decoded.model.images[i];
        const PlainPngHeader header = read_plain_png_header(image.bytes);
        // Three-channel pictures are held padded to four bytes a texel.
        const int64_t decoded_bytes = int64_t{header.width} * header.height * 4;
        if (!embedded[i] || header.channels == 0 || int64_t{header.width} * header.height > image_max_texels ||
            decoded_bytes > bytes_left)
            continue;
        bytes_left -= decoded_bytes;
        pictures.push_back(std::move(image.bytes));
    }
    return normal_form;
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
    NormalForm normal_form = normal_form_of(path, limits);
    if (!normal_form.error.empty()) {
        reason = std::move(normal_form.error);
        return;
    }
    if (helpers)
        pictures_ahead = std::make_unique<PicturesAhead>(std::move(normal_form.pictures), *helpers);
    // Without helpers nothing is decoded ahead, and the pictures go before the import.
    normal_form.pictures.clear();
    keep_only_binary_gltf_importer(importer);
    if (import_normal_form(importer, std::move(normal_form.bytes), reason))
        imported.reset(importer.GetOrphanedScene());
    // The importer's own steps (the mesh optimisation joining meshes, above all) leave much of the
    // heap free but held.
    platform::return_free_memory();
}

const aiScene* import_normal_form(Assimp::Importer& importer, std::vector<uint8_t> normal_form, std::string& error)
{
    // Named by the import itself, with the extension of binary glTF: not by the model file's name.
    importer.SetIOHandler(new NormalFormFiles(std::move(normal_form)));
    const aiScene* imported = importer.ReadFile(std::string(NormalFormFiles::name), model_import_flags);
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

ModelImport::~ModelImport() = default;

ModelDecode decode_model_file(const std::string& path, const ModelLimits& limits)
{
    // The header first: of a file that is not binary glTF, or states more than the limit, nothing
    // more is read; of one that is, only what its header states.
    platform::FileStart read = platform::read_file_start(path, 12);
    if (!read.error.empty())
        return {"cannot read the file: " + read.error, {}};
    if (const uint64_t stated = glb_bytes_to_read(read.bytes, limits.max_file_bytes); stated > read.bytes.size()) {
        read = platform::read_file_start(path, stated);
        if (!read.error.empty())
            return {"cannot read the file: " + read.error, {}};
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const GlbFileReader read_side_file = [&](const std::string& name, uint64_t length) {
        platform::FileStart side = platform::read_file_start_inside(folder, name, length);
        return GlbFileRead{std::move(side.error), std::move(side.bytes)};
    };
    // A file being written may be shorter by now: what was read is what gets decoded.
    GlbFile file(std::move(read.bytes), read_side_file, limits);
    return decode_model(file, limits);
}

DecodedImage ModelImport::take_image(unsigned index)
{
    aiTexture& texture = *imported->mTextures[index];
    DecodedImage image = pictures_ahead ? pictures_ahead->take(embedded_image_bytes(texture)) : DecodedImage{};
    if (!image.pixels)
        image = decode_embedded_image(texture);
    delete[] texture.pcData;
    texture.pcData = nullptr;
    texture.mWidth = 0;
    texture.mHeight = 0;
    return image;
}

void ModelImport::release_mesh(unsigned index)
{
    aiMesh& mesh = *imported->mMeshes[index];
    uint64_t bytes = (uint64_t{mesh.mNumVertices} * (2 + mesh.GetNumUVChannels()) + mesh.mNumFaces) * 16;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        bytes += uint64_t{mesh.mFaces[f].mNumIndices} * 4;
    delete[] mesh.mVertices;
    mesh.mVertices = nullptr;
    delete[] mesh.mNormals;
    mesh.mNormals = nullptr;
    for (aiVector3D*& channel : mesh.mTextureCoords) {
        delete[] channel;
        channel = nullptr;
    }
    delete[] mesh.mFaces;
    mesh.mFaces = nullptr;
    // Much of it lay in the middle of the heap, where the meshes' own lists do not take it up again.
    released_bytes += bytes;
    if (released_bytes >= returned_bytes_step || index + 1 == imported->mNumMeshes) {
        platform::return_free_memory();
        released_bytes = 0;
    }
}
