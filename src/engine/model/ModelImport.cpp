#include "engine/model/ModelImport.h"

#include "engine/WorkerPool.h"
#include "engine/model/GlbFile.h"
#include "engine/model/Model.h"
#include "gl/ImageFile.h"
#include "gl/PlainPng.h"
#include "platform/FileRead.h"

#include <assimp/BaseImporter.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Serves the importer the files beside the model that its buffers are read from, each under the very
// name the scene gives it and with the bytes the check read for that name; it is served nothing else.
// The importer reads the model itself from memory, so it looks for a buffer's file by that name alone.
class CheckedFileSystem : public Assimp::IOSystem {
public:
    explicit CheckedFileSystem(const std::vector<GlbSideFile>& side_files)
    {
        for (const GlbSideFile& file : side_files)
            files.emplace(file.name, file.bytes);
    }
    bool Exists(const char* file) const override { return files.contains(file); }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        const auto found = files.find(file);
        if (found == files.end() || mode[0] != 'r')
            return nullptr;
        return new Assimp::MemoryIOStream(found->second.data(), found->second.size());
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::map<std::string, std::span<const uint8_t>, std::less<>> files;
};

// Leaves the binary glTF importer the only one: another claims the same file extension, and others
// recognise a file by a few bytes of its content when that one refuses it; each would read the
// checked bytes unchecked. The importer does not delete what it no longer lists.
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

// Why an imported face indexes past its mesh's vertices, or empty. The check refuses such indices
// before the import; should one get through all the same, the scene is not used, so that it never
// reaches the merged buffers the shaders pull vertices from.
std::string index_past_vertices(const aiScene& scene)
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

} // namespace

ModelImport::ModelImport(const std::string& path, WorkerPool* helpers)
{
    // The importer is only ever handed bytes the check has seen: a file that cannot be read here is
    // not imported at all.
    if (!read_file(path))
        return;
    const std::span<const uint8_t> bytes(*file);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string own_name = path.substr(slash + 1);
    const GlbFileReader read_side_file = [&](const std::string& name, uint64_t length) {
        // The importer, reading the model from memory, serves its bytes for any name that begins so.
        if (name.starts_with(AI_MEMORYIO_MAGIC_FILENAME))
            return GlbFileRead{"the importer keeps that name for the model itself", {}};
        // The model file itself is not read again (it could have changed since): the importer is
        // served the bytes checked as the model for both.
        if (name == own_name) {
            const std::span<const uint8_t> start = bytes.first(std::min<size_t>(length, bytes.size()));
            return GlbFileRead{"", {start.begin(), start.end()}};
        }
        platform::FileStart read = platform::read_file_start_inside(folder, name, length);
        return GlbFileRead{std::move(read.error), std::move(read.bytes)};
    };
    auto contents = std::make_shared<GlbContents>(read_glb(bytes, read_side_file));
    if (!contents->error.empty()) {
        reason = std::move(contents->error);
        return;
    }
    checked = contents;
    if (helpers)
        start_predecoding(contents->images, *helpers);
    importer.SetIOHandler(new CheckedFileSystem(contents->side_files));
    keep_only_binary_gltf_importer(importer);
    // From memory, with the format given: the importer does not go by the file's name.
    imported = importer.ReadFileFromMemory(bytes.data(), bytes.size(), model_import_flags, "glb");
    if (imported && !imported->mRootNode)
        imported = nullptr;
    if (!imported)
        reason = importer.GetErrorString();
    else if (std::string past = index_past_vertices(*imported); !past.empty()) {
        imported = nullptr;
        reason = std::move(past);
    }
}

ModelImport::~ModelImport()
{
    if (batch)
        batch->abandon();
}

bool ModelImport::read_file(const std::string& path)
{
    // A binary glTF file states its length in 32 bits: anything longer is no such file.
    platform::FileStart read = platform::read_whole_file(path, UINT32_MAX);
    if (!read.error.empty()) {
        reason = "cannot read the file: " + read.error;
        return false;
    }
    if (read.size > UINT32_MAX) {
        reason = "binary glTF file longer than 4 GiB";
        return false;
    }
    // A file being written may be shorter by now: what was read is what gets checked.
    file = std::make_shared<const std::vector<uint8_t>>(std::move(read.bytes));
    return true;
}

void ModelImport::start_predecoding(const std::vector<GlbImage>& images, WorkerPool& helpers)
{
    std::vector<Predecoded>& entries = *predecoded;
    int64_t bytes_left = predecoded_byte_room;
    for (const GlbImage& image : images) {
        const std::span<const uint8_t> bytes = image.bytes;
        const PlainPngHeader header = read_plain_png_header(bytes);
        // Three-channel pictures are held padded to four bytes a texel.
        const int64_t decoded_bytes = int64_t{header.width} * header.height * 4;
        if (header.channels == 0 || int64_t{header.width} * header.height > image_max_texels ||
            decoded_bytes > bytes_left || entries.size() == predecoded_image_room)
            continue;
        bytes_left -= decoded_bytes;
        entries.push_back({bytes, {}, false});
    }
    if (entries.empty())
        return;
    const auto decode = [file = file, checked = checked, entries = predecoded](size_t index) {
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
