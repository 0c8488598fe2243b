#pragma once
// The container of a binary glTF (".glb") file: a 12-byte header ("glTF", version, total length),
// then chunks, each a length, a type and that many bytes, the first holding the scene as JSON.
// The importer trusts both more than it should: it sizes its buffers from the lengths before
// reading, and it dereferences some JSON strings unchecked. So a file is refused before it gets
// there when its lengths run past its end, when its JSON does not parse, or when a string the
// importer takes apart lacks the part it looks for.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where one of the file's images lies: entry `index` of its image list, `length` bytes from `offset`
// in the file.
struct GlbImage {
    uint32_t index = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// What `read_glb` finds: why the file is unsound (empty when it is sound) and, when it is sound,
// where each image stored in its binary chunk lies, in image-list order. Images stored elsewhere or
// whose view does not lie inside the chunk are left out.
struct GlbContents {
    std::string error;
    std::vector<GlbImage> images;
};

// Checks a whole file held in memory (see `glb_container_error`) and finds its images.
GlbContents read_glb(std::span<const uint8_t> bytes);

// Why the container is unsound or not binary glTF at all, or empty when it is sound. Beyond what
// `glb_json_error` checks, the indices in the file's binary chunk must lie within their primitive's
// vertices.
std::string glb_container_error(std::span<const uint8_t> bytes);

// Why the scene JSON would crash the importer, or empty: text that does not parse (read up to its
// first NUL byte, as the importer reads it), an object with a key twice, a "mimeType" without '/',
// a "data:" URI whose media type lacks '/' or whose header before ',' is longer than the importer
// can index, a buffer view's stride over the format's 252 bytes, or an accessor or buffer view
// reaching past what holds it.
std::string glb_json_error(std::string_view json);
