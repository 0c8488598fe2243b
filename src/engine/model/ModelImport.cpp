#include "engine/model/ModelImport.h"

#include "engine/WorkerPool.h"
#include "engine/model/GlbFile.h"
#include "engine/model/Model.h"
#include "gl/ImageFile.h"
#include "gl/PlainPng.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Serves the model file from memory and opens every other file (one a scene refers to) from disk.
class CheckedFileSystem : public Assimp::IOSystem {
public:
    CheckedFileSystem(std::string path, std::span<const uint8_t> bytes)
        : path(std::move(path)), bytes(bytes)
    {
    }
    bool Exists(const char* file) const override { return file == path || disk.Exists(file); }
    char getOsSeparator() const override { return disk.getOsSeparator(); }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (file == path && mode[0] == 'r')
            return new Assimp::MemoryIOStream(bytes.data(), bytes.size());
        return disk.Open(file, mode);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
    bool ComparePaths(const char* one, const char* second) const override { return disk.ComparePaths(one, second); }

private:
    std::string path;
    std::span<const uint8_t> bytes;
    mutable Assimp::DefaultIOSystem disk;
};

} // namespace

ModelImport::ModelImport(const std::string& path, WorkerPool* helpers)
{
    const bool read = read_file(path);
    if (!reason.empty())
        return;
    if (read) {
        const std::span<const uint8_t> bytes(file.get(), file_size);
        GlbContents contents = read_glb(bytes);
        if (!contents.error.empty()) {
            reason = std::move(contents.error);
            return;
        }
        if (helpers)
            start_predecoding(contents.images, *helpers);
        importer.SetIOHandler(new CheckedFileSystem(path, bytes));
    }
    // A file that cannot be read goes to the importer as it is, which says why it fails.
    imported = importer.ReadFile(path, model_import_flags);
    if (imported && !imported->mRootNode)
        imported = nullptr;
    if (!imported)
        reason = importer.GetErrorString();
}

ModelImport::~ModelImport()
{
    if (batch)
        batch->abandon();
}

bool ModelImport::read_file(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    // A binary glTF file states its length in 32 bits: anything longer is no such file.
    if (size > UINT32_MAX) {
        reason = "binary glTF file longer than 4 GiB";
        return false;
    }
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!stream)
        return false;
    file = std::make_shared_for_overwrite<uint8_t[]>(size);
    // A file being written may be shorter by now: what was read is what gets checked.
    file_size = std::fread(file.get(), 1, size, stream.get());
    return !std::ferror(stream.get());
}

void ModelImport::start_predecoding(const std::vector<GlbImage>& images, WorkerPool& helpers)
{
    std::vector<Predecoded>& entries = *predecoded;
    int64_t bytes_left = predecoded_byte_room;
    for (const GlbImage& image : images) {
        const std::span<const uint8_t> bytes(file.get() + image.offset, image.length);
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
    batch = std::make_shared<TaskBatch>(entries.size(), [file = file, entries = predecoded](size_t index) {
        Predecoded& entry = (*entries)[index];
        entry.image = decode_plain_embedded_image(entry.bytes);
        pad_to_four_channels(entry.image);
    });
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
