#include "engine/model/ModelImport.h"

#include "engine/WorkerPool.h"
#include "engine/model/GlbFile.h"
#include "engine/model/Model.h"
#include "gl/ImageFile.h"
#include "gl/PlainPng.h"

#include <assimp/MemoryIOWrapper.h>
#include <assimp/scene.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

// The path the importer opens for a buffer's file `name`: the model's folder, with its '/', and the
// name.
std::string side_file_path(const std::string& model_path, const std::string& name)
{
    return model_path.substr(0, model_path.rfind('/') + 1) + name;
}

// Serves the importer the model file and the files beside it that its buffers are read from, all
// from the bytes the check saw; any other file is not there for it.
class CheckedFileSystem : public Assimp::IOSystem {
public:
    CheckedFileSystem(const std::string& path, std::span<const uint8_t> bytes,
                      const std::vector<GlbSideFile>& side_files)
    {
        // A buffer that names the model file itself was given the model's own bytes.
        files.emplace(path, bytes);
        for (const GlbSideFile& file : side_files)
            files.emplace(side_file_path(path, file.name), file.bytes);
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

// The cause of the last failed C library call on a file.
std::string errno_text()
{
    return std::generic_category().message(errno);
}

// Reads at most `length` bytes from the start of `path`: no more than the file holds, so a stated
// length cannot make it allocate more. What it read, or why it could not.
GlbFileRead read_file_start(const std::string& path, uint64_t length)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return {error.message(), {}};
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!stream)
        return {errno_text(), {}};
    GlbFileRead read;
    read.bytes.resize(static_cast<size_t>(std::min<uintmax_t>(size, length)));
    read.bytes.resize(std::fread(read.bytes.data(), 1, read.bytes.size(), stream.get()));
    if (std::ferror(stream.get()))
        return {errno_text(), {}};
    return read;
}

} // namespace

ModelImport::ModelImport(const std::string& path, WorkerPool* helpers)
{
    // The importer is only ever handed bytes the check has seen: a file that cannot be read here is
    // not imported at all.
    if (!read_file(path))
        return;
    const std::span<const uint8_t> bytes(file.get(), file_size);
    const GlbFileReader read_side_file = [&](const std::string& name, uint64_t length) {
        const std::string side_path = side_file_path(path, name);
        // Read again, the model file could have changed since: the importer will be served the
        // bytes checked as the model for both.
        if (side_path == path) {
            const std::span<const uint8_t> start = bytes.first(std::min<size_t>(length, bytes.size()));
            return GlbFileRead{"", {start.begin(), start.end()}};
        }
        return read_file_start(side_path, length);
    };
    auto contents = std::make_shared<GlbContents>(read_glb(bytes, read_side_file));
    if (!contents->error.empty()) {
        reason = std::move(contents->error);
        return;
    }
    checked = contents;
    if (helpers)
        start_predecoding(contents->images, *helpers);
    importer.SetIOHandler(new CheckedFileSystem(path, bytes, contents->side_files));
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
    if (error) {
        reason = "cannot read the file: " + error.message();
        return false;
    }
    // A binary glTF file states its length in 32 bits: anything longer is no such file.
    if (size > UINT32_MAX) {
        reason = "binary glTF file longer than 4 GiB";
        return false;
    }
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!stream) {
        reason = "cannot open the file: " + errno_text();
        return false;
    }
    file = std::make_shared_for_overwrite<uint8_t[]>(size);
    // A file being written may be shorter by now: what was read is what gets checked.
    file_size = std::fread(file.get(), 1, size, stream.get());
    if (std::ferror(stream.get())) {
        reason = "cannot read the file: " + errno_text();
        return false;
    }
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
