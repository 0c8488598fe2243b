#pragma once
// A binary glTF (".glb") file as it comes: a 12-byte header ("glTF", version 2, total length), then
// chunks, each a length, a type and that many bytes, the first holding the scene as JSON and the
// second, when there is one, the binary buffer. This is the only reader of the original file: the
// scene's JSON is parsed here, in place in the file's bytes (an object with a key twice is refused,
// as readers part ways on which one counts), and the bytes of the buffers the scene reads are found
// when first asked for: the binary chunk, a "data:" URI, or a file beside the model, named by a
// relative reference that must stay beneath the model's folder. Each file beside the model is read
// once, however many buffers name it.

#include "engine/model/CheckedMath.h"
#include "engine/model/DecodedModel.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a `GlbFileReader` read: at most the bytes asked for, from the start of the file, or why it
// could not read the file.
struct GlbFileRead {
    std::string error;
    std::vector<uint8_t> bytes;
};

// Reads at most `length` bytes from the start of `name`, a relative path beneath the model's folder
// with no "." or ".." part (`side_file_path` makes it so).
using GlbFileReader = std::function<GlbFileRead(const std::string& name, uint64_t length)>;

// The bytes of one buffer view, and the distance from one element's start to the next's (0 when the
// view states none and its elements lie packed); or why they cannot be had.
struct GlbView {
    std::string error;
    std::span<const uint8_t> bytes;
    uint64_t stride = 0;
};

// How many bytes from the start of a model file to read, given at least its first 12 (`start`): the
// length its header states, when it is a binary glTF header stating no more than `max_file_bytes`;
// else none past `start`, which is all `GlbFile` needs to refuse the file.
uint64_t glb_bytes_to_read(std::span<const uint8_t> start, uint64_t max_file_bytes);

class GlbFile {
public:
    // Walks the container of `file` and parses its scene, refusing a file past `limits`
    // (`max_file_bytes`, `max_json_values`). Buffers kept in other files are read with `read_file`,
    // at most `max_side_file_bytes` from all such files together; without a reader, every such file
    // is unreadable.
    explicit GlbFile(std::vector<uint8_t> file, GlbFileReader read_file = {}, const ModelLimits& limits = {});
    GlbFile(const GlbFile&) = delete;
    GlbFile& operator=(const GlbFile&) = delete;

    // Why the file is not binary glTF that can be read, or empty.
    const std::string& error() const { return reason; }
    // The parsed scene, a JSON object, once `error` is empty.
    const rapidjson::Value& scene() const { return document; }
    // Buffer view `index`, lying inside its buffer, whose bytes are read on first use.
    GlbView view(uint64_t index);

private:
    struct Buffer {
        bool resolved = false;
        std::string error;
        std::vector<uint8_t> held; // a data URI's bytes; the binary chunk and side files are held apart
        std::span<const uint8_t> bytes;
    };
    struct SideFile {
        std::string read_error; // why the reader could not read it
        std::string refusal;    // the line refusing the model, when reading it would pass the limit
        std::vector<uint8_t> bytes;
    };
    // The file's bytes, and three NULs after the scene's chunk for it to be parsed in place: the
    // document's strings point into them.
    std::vector<uint8_t> bytes;
    std::span<const uint8_t> binary_chunk;
    bool has_binary_chunk = false;
    rapidjson::Document document;
    std::map<uint64_t, Buffer> buffers;
    std::map<std::string, SideFile> side_files; // by the path `side_file_path` gives
    // The longest length any buffer states for each file beside the model, found when first needed.
    std::map<std::string, uint64_t> side_file_lengths;
    bool side_file_lengths_found = false;
    uint64_t side_file_bytes = 0;
    uint64_t max_side_file_bytes;
    GlbFileReader read_file;
    std::string reason;

    Buffer& buffer(uint64_t index);
    void resolve(uint64_t index, Buffer& buffer);
    const SideFile& side_file(const std::string& path);
};

// Whether `uri` is a "data:" URI: its scheme, like its ";base64" mark, may be in any case.
bool is_data_uri(std::string_view uri);

// The bytes of a "data:" URI, base64 or percent-encoded, or why it cannot be read.
struct DataUri {
    std::string error;
    std::vector<uint8_t> bytes;
};
DataUri decode_data_uri(std::string_view uri);

// The file beside the model that the relative reference `uri` names: percent-decoded, with its "."
// parts dropped and its ".." parts taken back. Empty, with the reason, when it is not a relative
// path (a scheme, an absolute path, a backslash, a query or fragment, a NUL) or leads out of the
// model's folder.
struct SidePath {
    std::string error;
    std::string path;
};
SidePath side_file_path(std::string_view uri);

// Text from the file as one line of the log can show it: bytes outside printable ASCII become '?'.
std::string printable_text(std::string_view text);
