#pragma once
// The container of a binary glTF (".glb") file: a 12-byte header ("glTF", version, total length),
// then chunks, each a length, a type and that many bytes, the first holding the scene as JSON.
// The importer trusts both more than it should: it sizes its buffers from the lengths before
// reading, and it dereferences some JSON strings unchecked. So a file is refused before it gets
// there when its lengths run past its end or its scene chunk's is not a multiple of four (the importer
// then looks for the binary chunk elsewhere), when its JSON does not parse, or when a string the
// importer takes apart lacks the part it looks for. The scene's other buffers (a data URI, or a file
// beside the model) are read here too, so that the importer is handed only bytes that were checked.

#include <cstdint>
#include <functional>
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

// Reads at most `length` bytes from the start of `name`, a path inside the model's folder (the
// check lets through no name that leaves it).
using GlbFileReader = std::function<GlbFileRead(const std::string& name, uint64_t length)>;

// A file beside the model that buffers of the scene are read from, with the bytes the check read:
// the importer is to be given exactly these. `name` is as the scene gives it.
struct GlbSideFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// One of the file's images: entry `index` of its image list, whose bytes lie inside the checked file
// or one of the buffers `read_glb` read beside it.
struct GlbImage {
    uint32_t index = 0;
    std::span<const uint8_t> bytes;
};

// What `read_glb` finds: why the file is unsound (empty when it is sound) and, when it is sound,
// where each image stored in one of its buffers lies, in image-list order, with the buffers read
// for it. Images given by URI or whose view does not lie inside its buffer are left out. The
// images point into `side_files` and `decoded_buffers`: a copy of the contents does not carry them.
struct GlbContents {
    std::string error;
    std::vector<GlbImage> images;
    std::vector<GlbSideFile> side_files;
    std::vector<std::vector<uint8_t>> decoded_buffers;
};

// Checks a whole file held in memory (see `glb_container_error`) and finds its images. The buffers
// its scene keeps in other files are read with `read_file`; without one, every such file is
// unreadable.
GlbContents read_glb(std::span<const uint8_t> bytes, const GlbFileReader& read_file = {});

// Why the container is unsound or not binary glTF at all, or empty when it is sound. Beyond what
// `glb_json_error` checks, the indices in each buffer the scene's primitives read them from must lie
// within their primitive's vertices; a buffer other than the binary chunk that a buffer view uses
// must be a data URI of its stated length (base64 or plain), or a file inside the model's folder
// holding that length; a sparse accessor's count must be a whole number below 2^31, its indices and
// values must lie in views, inside their buffers, and its own view may have no stride but its
// element's.
std::string glb_container_error(std::span<const uint8_t> bytes);

// Why the scene JSON would crash the importer, or empty: text that does not parse (read up to its
// first NUL byte, as the importer reads it), an object with a key twice, a "mimeType" without '/',
// a "data:" URI whose media type lacks '/' or whose header before ',' is longer than the importer
// can index, a URI beginning with the byte the importer marks a parsed data URI with, a buffer
// view's stride over the format's 252 bytes, an accessor or buffer view reaching past what holds it,
// or indices the check cannot read as the importer does: on a view with a stride, sparse, or decoded
// from Draco data. The buffers' contents are not looked at.
std::string glb_json_error(std::string_view json);
