#include "engine/WorkerPool.h"
#include "engine/model/DecodedModel.h"
#include "engine/model/GlbFile.h"
#include "engine/model/GlbWriter.h"
#include "engine/model/ModelImport.h"
#include "platform/FileRead.h"
#include "support/GlbBytes.h"
#include "support/NormalFormRoundTrip.h"
#include "support/TempDir.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path fixtures = std::filesystem::current_path() / "tests" / "data" / "models";
const std::filesystem::path fuzz_corpus = std::filesystem::current_path() / "fuzz" / "corpus" / "model";

// Why `bytes` cannot be decoded, or empty.
std::string decode_error(const std::vector<uint8_t>& bytes, const GlbFileReader& read = {},
                         const ModelLimits& limits = {})
{
    GlbFile file(bytes, read, limits);
    return decode_model(file, limits).error;
}

DecodedModel decoded(const std::vector<uint8_t>& bytes, const GlbFileReader& read = {})
{
    GlbFile file(bytes, read);
    ModelDecode decode = decode_model(file);
    EXPECT_EQ(decode.error, "");
    return std::move(decode.model);
}

// A scene document of `members` (JSON members without the braces) with an asset version and, unless
// the members give scenes, one scene of no nodes.
std::string document(const std::string& members)
{
    std::string text = R"({"asset":{"version":"2.0"})";
    if (members.find(R"("scenes")") == std::string::npos)
        text += R"(,"scenes":[{"nodes":[]}])";
    return text + (members.empty() ? "" : "," + members) + "}";
}

std::vector<uint8_t> three_vertices()
{
    return bytes_of(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
}

// A binary glTF of one primitive over view 0's three vertices of `mode`, indexed by accessor 1 when
// `indices` is not empty (unsigned `component`s in view 1), with the members `extra` added.
std::vector<uint8_t> one_primitive(int mode, const std::vector<uint32_t>& indices = {}, int component = 5125,
                                   const std::string& extra = "")
{
    std::vector<uint8_t> binary = three_vertices();
    const size_t width = component == 5121 ? 1 : component == 5123 ? 2 : 4;
    for (const uint32_t index : indices)
        for (size_t b = 0; b < width; ++b)
            binary.push_back(static_cast<uint8_t>(index >> (8 * b)));
    const std::string index_count = std::to_string(indices.size());
    std::string members =
        R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0})" +
        (indices.empty() ? std::string()
                         : R"(,{"type":"SCALAR","componentType":)" + std::to_string(component) + R"(,"count":)" +
                               index_count + R"(,"bufferView":1})") +
        R"(],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
        std::to_string(std::max<size_t>(1, indices.size() * width)) + R"(}],"buffers":[{"byteLength":)" +
        std::to_string(binary.size()) + R"(}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":)" +
        std::to_string(mode) + (indices.empty() ? "" : R"(,"indices":1)") +
        R"(}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])";
    if (!extra.empty())
        members += "," + extra;
    return glb_of(document(members), binary);
}

// `glb` with every buffer view moved from the binary chunk to a second buffer of its length, given
// by `uri`; the binary chunk stays.
std::vector<uint8_t> views_in_second_buffer(const std::vector<uint8_t>& glb, const std::string& uri)
{
    GlbChunks chunks = chunks_of(glb);
    std::string& json = chunks.json;
    const std::string_view on_chunk = R"("buffer":0)";
    for (size_t at = 0; (at = json.find(on_chunk, at)) != std::string::npos; at += on_chunk.size())
        json[at + on_chunk.size() - 1] = '1';
    const size_t first_buffer_end = json.find('}', json.find(R"("buffers":[{)")) + 1;
    json.insert(first_buffer_end,
                R"(,{"byteLength":)" + std::to_string(chunks.binary.size()) + R"(,"uri":")" + uri + R"("})");
    return glb_of(json, chunks.binary);
}

// images.glb with the first byte of every compressed picture stream broken: no decoder reads them.
std::vector<uint8_t> images_with_broken_streams()
{
    std::vector<uint8_t> bytes = file_bytes(fixtures / "images.glb");
    const std::string_view idat = "IDAT";
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), idat.begin(), idat.end())) != bytes.end();) {
        at += 4;
        *at = 0xff;
    }
    return bytes;
}

// The texels of a decoded image as four bytes each: a three-channel one's fourth byte is 255, as it
// is in pixels padded to four bytes a texel.
std::vector<uint8_t> four_byte_texels(const DecodedImage& image)
{
    const size_t texels = size_t(image.width) * size_t(image.height);
    const size_t stride = image.file_channels == 3 && !image.padded ? 3 : 4;
    std::vector<uint8_t> out(texels * 4, 255);
    for (size_t t = 0; t < texels; ++t)
        std::memcpy(&out[4 * t], image.pixels.get() + stride * t, stride);
    return out;
}

} // namespace

// The container's lengths are walked before anything is read, the scene is JSON read by the format,
// and what the engine reads of the scene is checked: a fault names what it found.
TEST(GlbFile, ContainerAndSceneAreChecked)
{
    const std::vector<uint8_t> good = file_bytes(fixtures / "three_meshes.glb");
    ASSERT_GT(good.size(), 20u);
    auto with = [&](size_t at, uint32_t value, size_t size) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    const size_t scene_length = chunks_of(good).json.size();
    // images.glb with its pictures' media type "image/png" written "imagexpng": the importer looked for
    // the '/' and compared from the byte after a null pointer. The loader tells a type by the bytes.
    std::vector<uint8_t> media_type_without_slash = file_bytes(fixtures / "images.glb");
    const std::string_view png_type = "image/png";
    for (auto at = media_type_without_slash.begin();
         (at = std::search(at, media_type_without_slash.end(), png_type.begin(), png_type.end())) !=
         media_type_without_slash.end();)
        at[5] = 'x';
    // The fixture's third mesh has five vertices, and its indices start 36 bytes into the second view
    // (at 128 in the binary chunk).
    const size_t third_mesh_index = 20 + scene_length + 8 + 128 + 36;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"sound", good, ""},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8), "binary glTF header cut short"},
        {"total length past the end", with(8, static_cast<uint32_t>(good.size() + 1), good.size()),
         "binary glTF length past the end of the file"},
        {"chunk length past the end", with(12, 0x7073621c, good.size()), "binary glTF chunk past the end of the file"},
        {"file cut after its header", with(8, 16, 16), "binary glTF chunk header cut short"},
        {"not binary glTF", {'{', '}'}, "not a binary glTF file"},
        {"version 1 container", with(4, 1, good.size()), "binary glTF file of version 1; only version 2 is read"},
        {"first chunk not the scene", with(16, 0x004e4942, good.size()),
         "binary glTF file whose first chunk is not its scene"},
        {"index past the vertices", with(third_mesh_index, 5, good.size()),
         "binary glTF mesh 2 has an index past its vertices"},
        {"index on the last vertex", with(third_mesh_index, 4, good.size()), ""},
        {"media type without '/'", media_type_without_slash, ""},
        // The binary chunk starts at the next multiple of four after the scene; a walk without that
        // step read this file's indices three bytes early, where they lay within the vertices.
        {"binary chunk after a scene of unaligned length",
         file_bytes(fuzz_corpus / "binary_chunk_after_unaligned_scene"),
         "binary glTF mesh 2 has an index past its vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(c.bytes), c.error);
    }
}

// The scene is JSON: an object with a key twice is refused (readers part ways on which one counts),
// and so is text that is not JSON, read up to the end of its chunk or a NUL.
TEST(GlbFile, SceneIsReadAsJson)
{
    struct Case {
        const char* name;
        std::string json;
        const char* error;
    };
    const Case cases[] = {
        {"a key twice", R"({"images":[{"mimeType":"image/png","mimeType":"image/png"}]})",
         "binary glTF object with the key \"mimeType\" twice"},
        {"a key twice deep inside extras", R"({"extras":[[[{"a":1,"b":2,"a":3}]]]})",
         "binary glTF object with the key \"a\" twice"},
        {"padding after a NUL", std::string(R"({"asset":{"version":"2.0"}})") + '\0' + "\x01\x02", ""},
        // A full-precision reading of these numbers counted the leading zeros of zero.
        {"numbers past 2^64", R"({"extras":[184467440737095516155,18446744073709551615.5,1844674407370955161.55]})", ""},
        {"not JSON", R"({"asset":)", "binary glTF scene is not valid JSON"},
        // The parser's UTF-8 check read the rest of a four-byte sequence past the end of the text.
        {"text ending inside a UTF-8 sequence", "{\"generator\":\"glTF-Transform \xf0", "binary glTF scene is not valid JSON"},
        {"not an object", "[]", "binary glTF scene is not a JSON object"},
        {"nested 200000 deep", std::string(200000, '[') + std::string(200000, ']'), "binary glTF scene is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlbFile(glb_of(c.json, {})).error(), c.error);
    }
}

// Every value of the scene counts against the limit, member names among them, and parsing stops at
// the first one past it: `{"asset":{"version":"2.0"}}` is five.
TEST(GlbFile, ScenesOfMoreJsonValuesThanTheLimitAreRefused)
{
    const std::vector<uint8_t> five = glb_of(R"({"asset":{"version":"2.0"}})", {});
    ModelLimits limits;
    limits.max_json_values = 5;
    EXPECT_EQ(GlbFile(five, {}, limits).error(), "");
    limits.max_json_values = 4;
    EXPECT_EQ(GlbFile(five, {}, limits).error(),
              "binary glTF scene has more than 4 JSON values, past the limit of 4 (max_json_values)");
    // A list of a million zeros: two bytes of text each, at the default limit of two million values.
    std::string zeros = R"({"asset":{"version":"2.0"},"extras":[0)";
    for (int i = 1; i < 1'000'000; ++i)
        zeros += ",0";
    EXPECT_EQ(GlbFile(glb_of(zeros + "]}", {})).error(), "");
    EXPECT_EQ(GlbFile(glb_of(zeros + "," + zeros.substr(zeros.find('[') + 1) + "]}", {})).error(),
              "binary glTF scene has more than 2000000 JSON values, past the limit of 2000000 (max_json_values)");
}

// A buffer's file is named by a relative reference: percent-decoded, with "." and ".." parts taken
// as paths take them, and refused when it is not a plain relative path or leads out of the folder.
TEST(GlbFile, SideFilePathsStayBeneathTheModelsFolder)
{
    struct Case {
        const char* uri;
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"indices.bin", "indices.bin", ""},
        {"./indices.bin", "indices.bin", ""},
        {"my%20indices.bin", "my indices.bin", ""},
        {"sub/./deeper/../indices.bin", "sub/indices.bin", ""},
        {"sub//indices.bin", "sub/indices.bin", ""},
        {"sub/a:b.bin", "sub/a:b.bin", ""},
        {"%E2%82%AC.bin", "\xE2\x82\xAC.bin", ""},
        {"../indices.bin", "", "lies outside the model's folder"},
        {"sub/../../indices.bin", "", "lies outside the model's folder"},
        {"/indices.bin", "", "lies outside the model's folder"},
        {"//host/indices.bin", "", "lies outside the model's folder"},
        {"file:///indices.bin", "", "is neither a data URI nor a relative path"},
        {"https://example.com/indices.bin", "", "is neither a data URI nor a relative path"},
        {"C:\\indices.bin", "", "is neither a data URI nor a relative path"},
        {"..\\indices.bin", "", "is not a plain relative path (it holds '?', '#' or a backslash)"},
        {"indices.bin?v=2", "", "is not a plain relative path (it holds '?', '#' or a backslash)"},
        {"indices.bin#part", "", "is not a plain relative path (it holds '?', '#' or a backslash)"},
        {"sub%2F..%2F..%2Findices.bin", "", "has a NUL or an encoded '/' in a name"},
        {"indices.bin%00.txt", "", "has a NUL or an encoded '/' in a name"},
        {"indices%2.bin", "", "has a '%' not followed by two hexadecimal digits"},
        {"./", "", "names no file"},
        {"", "", "names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const SidePath side = side_file_path(c.uri);
        EXPECT_EQ(side.path, c.path);
        EXPECT_EQ(side.error, c.error);
    }
}

TEST(GlbFile, DataUrisAreDecoded)
{
    struct Case {
        const char* uri;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"data:application/octet-stream;base64,AAEC", {0, 1, 2}, ""},
        {"data:application/octet-stream;base64,AAECAw==", {0, 1, 2, 3}, ""},
        {"data:application/octet-stream;base64,AAECAw", {0, 1, 2, 3}, ""},
        {"data:;base64,", {}, ""},
        {"data:a/b;x=y;base64,AAEF", {0, 1, 5}, ""},
        {"data:application/octet-stream,%00%01%05", {0, 1, 5}, ""},
        {"data:,ab", {'a', 'b'}, ""},
        // The scheme and the base64 mark are read in any case.
        {"DATA:application/octet-stream;BASE64,AAEC", {0, 1, 2}, ""},
        {"Data:;Base64,AAEF", {0, 1, 5}, ""},
        {"DATA:,%41b", {'A', 'b'}, ""},
        {"data:,;BASE64", {';', 'B', 'A', 'S', 'E', '6', '4'}, ""},
        {"DATA:application/octet-stream;BASE64,AA!F", {}, "a data URI that is not base64"},
        {"data:application/octet-stream;base64", {}, "a data URI without ','"},
        {"data:application/octet-stream;base64,AA!F", {}, "a data URI that is not base64"},
        {"data:application/octet-stream;base64,A=EF", {}, "a data URI that is not base64"},
        {"data:application/octet-stream;base64,AAECA", {}, "a data URI that is not base64"},
        {"data:application/octet-stream,%0", {}, "a data URI with a '%' not followed by two hexadecimal digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const DataUri decoded = decode_data_uri(c.uri);
        EXPECT_EQ(decoded.bytes, c.bytes);
        EXPECT_EQ(decoded.error, c.error);
    }
}

// A buffer other than the binary chunk is a data URI or a file beside the model, read at its stated
// length; what primitives read from it is checked as the chunk's is: a line loop whose indices lay
// past its vertices in such a buffer crashed the importer.
TEST(GlbFile, BuffersBesideTheBinaryChunkAreReadAndChecked)
{
    const std::map<std::string, std::vector<uint8_t>> files = {{"sound.bin", {0, 1, 2}}, {"past.bin", {0, 1, 5}},
                                                               {"short.bin", {0, 1}},    {"sub/sound.bin", {0, 1, 2}},
                                                               {"my sound.bin", {0, 1, 2}}};
    std::vector<std::string> asked;
    const GlbFileReader read = [&](const std::string& name, uint64_t length) {
        asked.push_back(name);
        const auto file = files.find(name);
        if (file == files.end())
            return GlbFileRead{"No such file or directory", {}};
        const size_t size = std::min<size_t>(file->second.size(), length);
        return GlbFileRead{"", {file->second.begin(), file->second.begin() + static_cast<ptrdiff_t>(size)}};
    };
    struct Case {
        const char* name;
        std::string buffer; // buffer 1, which holds the line loop's three single-byte indices
        const char* error;
    };
    const std::string past = "binary glTF mesh 0 has an index past its vertices";
    const Case cases[] = {
        {"base64", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AAEC"})", ""},
        {"base64 past the vertices", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AAEF"})",
         past.c_str()},
        {"percent-encoded data past the vertices", R"({"byteLength":3,"uri":"data:application/octet-stream,%00%01%05"})",
         past.c_str()},
        {"plain data past the vertices", R"({"byteLength":3,"uri":"data:application/octet-stream,\u0000\u0001\u0005"})",
         past.c_str()},
        {"base64 marked by a parameter after another", R"({"byteLength":3,"uri":"data:a/b;x=y;base64,AAEF"})",
         past.c_str()},
        // Read as percent-encoded text, "AAEC" was indices 65, 65, 69; as a path, a scheme.
        {"base64 in upper case", R"({"byteLength":3,"uri":"DATA:application/octet-stream;BASE64,AAEC"})", ""},
        {"base64 in upper case past the vertices", R"({"byteLength":3,"uri":"DATA:APPLICATION/OCTET-STREAM;BASE64,AAEF"})",
         past.c_str()},
        {"data URI without ','", R"({"byteLength":3,"uri":"data:application/octet-stream;base64"})",
         "binary glTF buffer 1 has a data URI without ','"},
        {"not base64", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AA!F"})",
         "binary glTF buffer 1 has a data URI that is not base64"},
        {"padding inside base64", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,A=EF"})",
         "binary glTF buffer 1 has a data URI that is not base64"},
        // The buffer is its stated length; the data after it is not read.
        {"data longer than stated", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AAECAw=="})", ""},
        {"data shorter than stated", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AAE="})",
         "binary glTF buffer 1 holds 2 bytes, fewer than its stated 3"},
        {"no data", R"({"byteLength":3})", "binary glTF buffer 1 has no data"},
        {"no length", R"({"uri":"sound.bin"})", "binary glTF buffer 1 lacks a length, or has one that is not a whole number"},
        {"file", R"({"byteLength":3,"uri":"sound.bin"})", ""},
        {"file named from this folder", R"({"byteLength":3,"uri":"./sound.bin"})", ""},
        {"file named percent-encoded", R"({"byteLength":3,"uri":"my%20sound.bin"})", ""},
        {"file in a subfolder", R"({"byteLength":3,"uri":"sub/sound.bin"})", ""},
        {"file past the vertices", R"({"byteLength":3,"uri":"past.bin"})", past.c_str()},
        {"name with a NUL", R"({"byteLength":3,"uri":"past.bin\u0000.txt"})",
         "binary glTF buffer 1 file \"past.bin?.txt\" has a NUL or an encoded '/' in a name"},
        {"file shorter than the buffer", R"({"byteLength":3,"uri":"short.bin"})",
         "binary glTF buffer 1 holds 2 bytes, fewer than its stated 3"},
        {"missing file", R"({"byteLength":3,"uri":"missing.bin"})",
         "binary glTF buffer 1 file \"missing.bin\" could not be read: No such file or directory"},
        {"file in the parent folder", R"({"byteLength":3,"uri":"../sound.bin"})",
         "binary glTF buffer 1 file \"../sound.bin\" lies outside the model's folder"},
        {"file climbing out through a subfolder", R"({"byteLength":3,"uri":"sub/../../sound.bin"})",
         "binary glTF buffer 1 file \"sub/../../sound.bin\" lies outside the model's folder"},
        {"absolute path", R"({"byteLength":3,"uri":"/sound.bin"})",
         "binary glTF buffer 1 file \"/sound.bin\" lies outside the model's folder"},
        {"backslash path", R"({"byteLength":3,"uri":"..\\sound.bin"})",
         "binary glTF buffer 1 file \"..\\sound.bin\" is not a plain relative path (it holds '?', '#' or a backslash)"},
        {"another scheme", R"({"byteLength":3,"uri":"file:///sound.bin"})",
         "binary glTF buffer 1 file \"file:///sound.bin\" is neither a data URI nor a relative path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
            {"type":"SCALAR","componentType":5121,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":1,"byteLength":3}],
            "buffers":[{"byteLength":36},)" + c.buffer + R"(],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":2}]}],
            "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])");
        asked.clear();
        EXPECT_EQ(decode_error(glb_of(json, three_vertices()), read), c.error);
        // Nothing outside the folder is even looked at.
        for (const std::string& name : asked)
            EXPECT_FALSE(name.starts_with("/") || name.find("..") != std::string::npos) << name;
    }
}

// A file beside the model is read once, however many buffers name it and however they spell it, as
// far as the longest of them states; each buffer takes its own length from its start. A file no
// buffer in use names is not read.
TEST(GlbFile, EachFileBesideTheModelIsReadOnce)
{
    const std::map<std::string, std::vector<uint8_t>> files = {{"beside.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                                               {"other.bin", {20, 21, 22}}};
    std::vector<std::pair<std::string, uint64_t>> asked;
    const GlbFileReader read = [&](const std::string& name, uint64_t length) {
        asked.emplace_back(name, length);
        const std::vector<uint8_t>& file = files.at(name);
        const auto end = file.begin() + static_cast<ptrdiff_t>(std::min<size_t>(file.size(), length));
        return GlbFileRead{"", {file.begin(), end}};
    };
    const std::string members = R"("images":[{"bufferView":0},{"bufferView":1},{"bufferView":2},{"bufferView":3}],
        "bufferViews":[{"buffer":0,"byteLength":3},{"buffer":1,"byteLength":6},{"buffer":2,"byteLength":4},
                       {"buffer":3,"byteLength":3}],
        "buffers":[{"byteLength":3,"uri":"beside.bin"},{"byteLength":6,"uri":"./beside.bin"},
                   {"byteLength":4,"uri":"sub/../%62eside.bin"},{"byteLength":3,"uri":"other.bin"},
                   {"byteLength":5,"uri":"unused.bin"}])";
    const DecodedModel model = decoded(glb_of(document(members), {}), read);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, uint64_t>>{{"beside.bin", 6}, {"other.bin", 3}}));
    ASSERT_EQ(model.images.size(), 4u);
    EXPECT_EQ(model.images[0].bytes, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(model.images[1].bytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(model.images[2].bytes, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(model.images[3].bytes, (std::vector<uint8_t>{20, 21, 22}));
}

// An accessor the engine reads lies inside its view, and the view inside its buffer, whatever the
// numbers: the importer once copied past a buffer's end from an accessor running one byte past its view.
TEST(DecodedModel, AccessorsReadLieInsideTheirViewsAndBuffers)
{
    struct Case {
        const char* name;
        std::string accessor; // accessor 0, read as the primitive's texture coordinates
        std::string view;     // view 0
        const char* error;
        const char* buffers = R"([{"byteLength":400}])";
    };
    const std::string vec2 = R"("type":"VEC2","componentType":5126,"count":5,"bufferView":0)";
    const Case cases[] = {
        {"accessor past its view", "{" + vec2 + R"(,"byteOffset":25})", R"({"buffer":0,"byteLength":160,"byteStride":32})",
         "binary glTF accessor 0 runs past its buffer view"},
        {"accessor filling its view", "{" + vec2 + R"(,"byteOffset":24})", R"({"buffer":0,"byteLength":160,"byteStride":32})",
         ""},
        {"stride over the format's limit", "{" + vec2 + "}", R"({"buffer":0,"byteLength":300,"byteStride":256})",
         "binary glTF buffer view 0 has a stride over 252 bytes"},
        {"stride narrower than an element", "{" + vec2 + "}", R"({"buffer":0,"byteLength":300,"byteStride":4})",
         "binary glTF accessor 0 has elements wider than its view's stride"},
        {"offset that wraps past the view", "{" + vec2 + R"(,"byteOffset":18446744073709551615})",
         R"({"buffer":0,"byteLength":160})", "binary glTF accessor 0 runs past its buffer view"},
        {"view past its buffer", "{" + vec2 + "}", R"({"buffer":0,"byteOffset":8,"byteLength":400})",
         "binary glTF buffer view 0 runs past its buffer"},
        {"view offset that wraps past its buffer", "{" + vec2 + "}",
         R"({"buffer":0,"byteOffset":18446744073709551615,"byteLength":2})", "binary glTF buffer view 0 runs past its buffer"},
        // A check that skipped such views let the importer's own sum wrap.
        {"view offset that wraps, without buffers", "{" + vec2 + "}",
         R"({"buffer":0,"byteOffset":18446744073709551615,"byteLength":2})", "binary glTF buffer 0 is not in the file", "[]"},
        {"view offset that wraps, buffer 0 no object", "{" + vec2 + "}",
         R"({"buffer":0,"byteOffset":18446744073709551615,"byteLength":2})",
         "binary glTF buffer 0 lacks a length, or has one that is not a whole number", "[5]"},
        {"view without a buffer", "{" + vec2 + "}", R"({"byteLength":160})",
         "binary glTF buffer view 0 lacks a buffer or length, or has one that is not a whole number"},
        {"accessor without a view", R"({"type":"VEC2","componentType":5126,"count":5})", R"({"buffer":0,"byteLength":160})",
         ""},
        {"accessor without a type", R"({"componentType":5126,"count":5,"bufferView":0})", R"({"buffer":0,"byteLength":8})",
         "binary glTF accessor 0 lacks a count, type or component type, or has one the format does not have"},
        {"accessor without a component type", R"({"type":"VEC2","count":5,"bufferView":0})",
         R"({"buffer":0,"byteLength":8})",
         "binary glTF accessor 0 lacks a count, type or component type, or has one the format does not have"},
        // A C-string reading of this type is "VEC2".
        {"type with a NUL after it", R"({"type":"VEC2\u0000","componentType":5126,"count":5,"bufferView":0})",
         R"({"buffer":0,"byteLength":160})", "binary glTF accessor 0 has a type or component type the format does not have"},
        {"type of other elements", R"({"type":"VEC3","componentType":5126,"count":5,"bufferView":0})",
         R"({"buffer":0,"byteLength":160})",
         "binary glTF mesh 0 primitive 0 TEXCOORD_0 (accessor 0) is not of a type TEXCOORD_0 may have"},
        {"32-bit integers", R"({"type":"VEC2","componentType":5125,"count":5,"bufferView":0})",
         R"({"buffer":0,"byteLength":160})",
         "binary glTF mesh 0 primitive 0 TEXCOORD_0 (accessor 0) is not of a type TEXCOORD_0 may have"},
        {"count of another attribute's", R"({"type":"VEC2","componentType":5126,"count":4,"bufferView":0})",
         R"({"buffer":0,"byteLength":160})", "binary glTF mesh 0 primitive 0 has attributes of differing counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five points, their positions at the buffer's end in view 1.
        const std::string json = document(R"("accessors":[)" + c.accessor + R"(,
                {"type":"VEC3","componentType":5126,"count":5,"bufferView":1}],
            "bufferViews":[)" + c.view + R"(,{"buffer":0,"byteOffset":340,"byteLength":60}],
            "buffers":)" + c.buffers + R"(,
            "meshes":[{"primitives":[{"attributes":{"POSITION":1,"TEXCOORD_0":0},"mode":0}]}],
            "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])");
        EXPECT_EQ(decode_error(glb_of(json, std::vector<uint8_t>(400))), c.error);
    }
}

// The strings the importer once took apart unchecked (media types, data URIs, URIs that began with
// the byte it marks a parsed data URI with) and accessors no primitive reads are nothing to the
// loader: they are not written for the importer, so they load.
TEST(DecodedModel, WhatTheEngineDoesNotReadLoads)
{
    const std::string long_header = "data:image/png;" + std::string(100, 'a') + ",AAAA";
    const std::string members[] = {
        R"("images":[{"mimeType":"png","uri":"x.png"}])",
        R"("images":[{"mimeType":"png\u0000/x","uri":"x.png"}])",
        R"("images":[{"uri":"data:png;base64,AAAA"}])",
        R"("images":[{"uri":")" + long_header + R"("}])",
        R"("images":[{"uri":"a\u0010.png"}])",
        R"("buffers":[{"uri":"\u0010\u0005\u0000\u0000\u0080AAAA","byteLength":72}])",
        R"("buffers":[{"uri":"data:application/octet-stream;base64,AAAA"}])",
        R"("buffers":[{"uri":"data:;base64,AAAA"}])",
        R"("accessors":[{"type":"VEC2","componentType":5126,"count":5,"bufferView":0,"byteOffset":25}],
           "bufferViews":[{"buffer":0,"byteLength":160,"byteStride":32}],"buffers":[{"byteLength":160}])",
        R"("accessors":[{"type":"SCALAR","componentType":5121,"count":2,"bufferView":0}],
           "bufferViews":[{"buffer":0,"byteLength":300,"byteStride":256}],"buffers":[{"byteLength":300}])",
        R"("accessors":[{"componentType":5126,"count":3,"bufferView":0}],
           "bufferViews":[{"buffer":0,"byteLength":8}],"buffers":[{"byteLength":8}])",
        R"("nodes":[{"name":"data:hello","extras":{"uri":"data:x","mimeType":"nothing"}}],"scenes":[{"nodes":[0]}])",
        R"("asset":{"version":"2.0","copyright":"data:text/plain,mine","extras":{"mimeType":"data:"}})",
    };
    for (const std::string& member : members) {
        SCOPED_TRACE(member);
        std::string json = document(member);
        // A document given its own asset keeps only that one.
        if (member.starts_with(R"("asset")"))
            json = "{" + member + R"(,"scenes":[{"nodes":[]}]})";
        EXPECT_EQ(decode_error(glb_of(json, {})), "");
    }
}

// Every image the file holds is kept in its order, from a buffer view (in the binary chunk or a
// buffer beside it) or a data URI, with a media type told by its bytes; one named by a path is no
// image the engine reads, and materials that use it get no base-colour image.
TEST(DecodedModel, ImagesAreKeptInTheirOrder)
{
    const std::vector<uint8_t> png_start = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> chunk(64, 7);
    std::copy(png_start.begin(), png_start.end(), chunk.begin() + 8);
    chunk[32] = 0xff, chunk[33] = 0xd8, chunk[34] = 0xff;
    const std::vector<uint8_t> beside = {1, 2, 3, 4, 5};
    const GlbFileReader read = [&](const std::string& name, uint64_t length) {
        EXPECT_EQ(name, "b.bin");
        return GlbFileRead{"", std::vector<uint8_t>(beside.begin(), beside.begin() + static_cast<ptrdiff_t>(length))};
    };
    const std::string members = R"("images":[{"bufferView":0,"name":"first"},{"uri":"x.png"},{"bufferView":1},
            {"bufferView":2,"mimeType":"image/png"},{"uri":"data:image/png;base64,AQID"},
            {"uri":"DATA:image/png;BASE64,BAUG"}],
        "textures":[{"source":1},{"source":3},{}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
                     {"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}},
                     {"pbrMetallicRoughness":{"baseColorTexture":{"index":2}}},{}],
        "bufferViews":[{"buffer":0,"byteOffset":8,"byteLength":16},{"buffer":1,"byteLength":4},
                       {"buffer":0,"byteOffset":32,"byteLength":32}],
        "buffers":[{"byteLength":64},{"byteLength":4,"uri":"b.bin"}])";
    const DecodedModel model = decoded(glb_of(document(members), chunk), read);
    ASSERT_EQ(model.images.size(), 5u);
    EXPECT_EQ(model.images[0].name, "first");
    EXPECT_EQ(model.images[0].bytes, std::vector<uint8_t>(chunk.begin() + 8, chunk.begin() + 24));
    EXPECT_EQ(model.images[0].media_type, "image/png");
    EXPECT_EQ(model.images[1].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(model.images[1].media_type, "application/octet-stream");
    EXPECT_EQ(model.images[2].bytes, std::vector<uint8_t>(chunk.begin() + 32, chunk.end()));
    EXPECT_EQ(model.images[2].media_type, "image/jpeg");
    EXPECT_EQ(model.images[3].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(model.images[4].bytes, (std::vector<uint8_t>{4, 5, 6})); // a data URI in upper case
    ASSERT_EQ(model.materials.size(), 4u);
    EXPECT_EQ(model.materials[0].base_colour_image, gltf_none); // the image named by a path
    EXPECT_EQ(model.materials[1].base_colour_image, 2u);         // file image 3
    EXPECT_EQ(model.materials[2].base_colour_image, gltf_none); // a texture without a source
    EXPECT_EQ(model.materials[3].base_colour_image, gltf_none);

    struct Case {
        const char* name;
        std::string members;
        const char* error;
        bool with_chunk = true;
    };
    const Case cases[] = {
        {"image view past the chunk there is",
         R"("images":[{"bufferView":0}],"bufferViews":[{"buffer":0,"byteOffset":60,"byteLength":8}],
            "buffers":[{"byteLength":128}])",
         "binary glTF buffer 0 holds 64 bytes, fewer than its stated 128"},
        {"image of no bytes", R"("images":[{"uri":"data:image/png;base64,"}])", "binary glTF image 0 is empty"},
        {"image in the binary chunk of a file without one", members, "binary glTF buffer 0 has no data", false},
        {"image of nothing", R"("images":[{"name":"none"}])", "binary glTF image 0 has neither a buffer view nor a URI"},
        {"texture of an image the file lacks", R"("images":[],"textures":[{"source":0}],
            "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])",
         "binary glTF texture 0 has source image 0, which is not one of the file's 0 images"},
        {"texture of an image numbered past 2^32", R"("images":[],"textures":[{"source":4294967296}],
            "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])",
         "binary glTF texture 0 has source image 4294967296, which is not one of the file's 0 images"},
        {"material of a texture the file lacks",
         R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":3}}}])",
         "binary glTF material 0 has base-colour texture 3, which is not one of the file's 0 textures"},
        {"material of the texture numbered as the count of textures", R"("textures":[{}],
            "materials":[{},{"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}}])",
         "binary glTF material 1 has base-colour texture 1, which is not one of the file's 1 textures"},
        {"material of a texture numbered -1", R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":-1}}}])",
         "binary glTF material 0 names its base-colour texture by a value that is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(glb_of(document(c.members), c.with_chunk ? chunk : std::vector<uint8_t>{})), c.error);
    }
}

// Images of the same bytes are one image, held once, whichever way the file names them: the same
// view, views on the same stretch of a buffer, the same data URI, or bytes that are equal where they
// lie apart. Materials keep their pictures, and the normal form writes each picture once.
TEST(DecodedModel, ImagesOfTheSameBytesAreHeldOnce)
{
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 9, 9, 9, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    std::vector<uint8_t> chunk = png;
    chunk.insert(chunk.end(), jpeg.begin(), jpeg.end());
    chunk.insert(chunk.end(), png.begin(), png.end());
    const std::string png_uri = "data:image/png;base64," + base64_of(png);
    const std::string members = R"("images":[{"bufferView":0,"name":"first"},{"bufferView":1},{"bufferView":0},
            {"uri":")" + png_uri + R"(","name":"copy"},{"bufferView":2},{"bufferView":3},{"uri":"data:,xyz"},
            {"uri":"data:,xyz"},{"bufferView":4}],
        "bufferViews":[{"buffer":0,"byteLength":16},{"buffer":0,"byteLength":16},
                       {"buffer":0,"byteOffset":16,"byteLength":16},{"buffer":0,"byteOffset":32,"byteLength":16},
                       {"buffer":0,"byteOffset":16,"byteLength":8}],
        "buffers":[{"byteLength":48}],
        "textures":[{"source":0},{"source":1},{"source":2},{"source":3},{"source":4},{"source":5},{"source":6},
                    {"source":7},{"source":8}],
        "materials":[)";
    std::string materials;
    for (int m = 0; m < 9; ++m)
        materials += (m ? "," : "") + std::string(R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)") +
                     std::to_string(m) + "}}}";
    const DecodedModel model = decoded(glb_of(document(members + materials + "]"), chunk));
    ASSERT_EQ(model.images.size(), 4u);
    EXPECT_EQ(model.images[0].name, "first");
    EXPECT_EQ(model.images[0].bytes, png);
    EXPECT_EQ(model.images[0].media_type, "image/png");
    EXPECT_EQ(model.images[1].bytes, jpeg);
    EXPECT_EQ(model.images[1].media_type, "image/jpeg");
    EXPECT_EQ(model.images[2].bytes, (std::vector<uint8_t>{'x', 'y', 'z'}));
    // The start of a picture is other bytes than the picture.
    EXPECT_EQ(model.images[3].bytes, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 8));
    std::vector<uint32_t> pictures;
    for (const GltfMaterial& material : model.materials)
        pictures.push_back(material.base_colour_image);
    EXPECT_EQ(pictures, (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 2, 2, 3}));

    const GlbWrite normal = write_glb(model);
    ASSERT_EQ(normal.error, "");
    size_t copies = 0;
    for (auto at = normal.bytes.begin(); (at = std::search(at, normal.bytes.end(), png.begin(), png.end())) !=
                                         normal.bytes.end();
         ++at)
        ++copies;
    EXPECT_EQ(copies, 1u);
}

// Indices are SCALAR numbers of 8, 16 or 32 bits, read by their element (a float's bits once read
// as an index crashed the importer); each lies below its primitive's vertex count, and a primitive
// has positions and indices or vertices enough for whole primitives of its mode.
TEST(DecodedModel, IndicesAndCountsMakeWholePrimitives)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string error;
    };
    const std::string positions = R"({"type":"VEC3","componentType":5126,"count":3,"bufferView":0})";
    const auto indices_of_type = [&](const std::string& type) {
        return glb_of(document(R"("accessors":[)" + positions + R"(,{"type":")" + type +
                               R"(","componentType":5125,"count":3,"bufferView":0}],
            "bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":2}]}])"),
                      three_vertices());
    };
    // The positions themselves as indices: a float's bits were once read as an index far past them.
    const auto positions_as_indices = [&](float first) {
        std::vector<uint8_t> binary = three_vertices();
        std::memcpy(binary.data(), &first, sizeof first);
        return glb_of(document(R"("accessors":[)" + positions + R"(],
            "bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":0,"mode":2}]}])"),
                      binary);
    };
    std::vector<uint8_t> vertices_and_indices = three_vertices();
    const std::vector<uint8_t> index_bytes = bytes_of(std::vector<uint32_t>{0, 1, 2});
    vertices_and_indices.insert(vertices_and_indices.end(), index_bytes.begin(), index_bytes.end());
    const auto attributes = [&](const std::string& attributes) {
        return glb_of(document(R"("accessors":[)" + positions + R"(,{"type":"SCALAR","componentType":5125,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}],
            "buffers":[{"byteLength":48}],"meshes":[{"primitives":[{)" + attributes + R"("indices":1,"mode":2}]}])"),
                      vertices_and_indices);
    };
    // `count` vertices without a view (all at the origin) and without indices.
    const auto vertices = [&](int mode, int count) {
        return glb_of(document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":)" + std::to_string(count) +
                               R"(}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":)" +
                               std::to_string(mode) + "}]}]"),
                      {});
    };
    const std::string too_few = ", which do not make whole primitives of its mode";
    const auto short_of = [&](const char* count) {
        return "binary glTF mesh 0 primitive 0 has " + std::string(count) + too_few;
    };
    const Case cases[] = {
        {"indices of floats (VEC3)", indices_of_type("VEC3"),
         "binary glTF mesh 0 primitive 0 indices (accessor 1) is not of a type indices may have"},
        {"indices of two numbers (VEC2)", indices_of_type("VEC2"),
         "binary glTF mesh 0 primitive 0 indices (accessor 1) is not of a type indices may have"},
        {"indices of numbers", indices_of_type("SCALAR"), ""},
        {"positions as indices, zero bits first", positions_as_indices(0.0f),
         "binary glTF mesh 0 primitive 0 indices (accessor 0) is not of a type indices may have"},
        {"positions as indices, a float's bits first", positions_as_indices(1.0f),
         "binary glTF mesh 0 primitive 0 indices (accessor 0) is not of a type indices may have"},
        {"positions", attributes(R"("attributes":{"POSITION":0},)"), ""},
        {"attributes without positions", attributes(R"("attributes":{"NORMAL":0},)"),
         "binary glTF mesh 0 primitive 0 has no positions"},
        {"no attributes", attributes(""), "binary glTF mesh 0 primitive 0 has no attributes"},
        {"points of one vertex", vertices(0, 1), ""},
        {"lines of three indices", one_primitive(1, {0, 1, 2}), short_of("3 indices")},
        {"lines of two indices", one_primitive(1, {0, 1}), ""},
        {"line loop of one index", one_primitive(2, {1}), short_of("1 indices")},
        {"line loop of two indices", one_primitive(2, {0, 1}), ""},
        {"line loop of one vertex", vertices(2, 1), short_of("1 vertices")},
        {"line strip of no vertices", vertices(3, 0), short_of("0 vertices")},
        {"line strip without attributes", glb_of(document(R"("meshes":[{"primitives":[{"mode":3}]}])"), {}),
         "binary glTF mesh 0 primitive 0 has no attributes"},
        {"line strip of one vertex", vertices(3, 1), short_of("1 vertices")},
        {"line strip of one index", one_primitive(3, {2}), short_of("1 indices")},
        {"line strip of three vertices", one_primitive(3), ""},
        {"triangles of one index", one_primitive(4, {0}), short_of("1 indices")},
        {"triangles of four indices", one_primitive(4, {0, 1, 2, 0}), short_of("4 indices")},
        {"triangle strip of one index", one_primitive(5, {0}), short_of("1 indices")},
        {"triangle fan of two indices", one_primitive(6, {0, 1}), short_of("2 indices")},
        {"triangle fan of two vertices", vertices(6, 2), short_of("2 vertices")},
        {"triangle fan of three vertices", one_primitive(6), ""},
        {"mode the format lacks", one_primitive(7), "binary glTF mesh 0 primitive 0 has a mode the format does not have"},
        {"8-bit indices", one_primitive(4, {0, 1, 2}, 5121), ""},
        {"16-bit indices", one_primitive(4, {2, 1, 0}, 5123), ""},
        {"index past the vertices", one_primitive(4, {0, 1, 3}, 5123), "binary glTF mesh 0 has an index past its vertices"},
        {"32-bit index far past the vertices", one_primitive(4, {0, 1, 0x01000000}),
         "binary glTF mesh 0 has an index past its vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(c.file), c.error);
    }
}

// Indices on a view with a stride are read by that stride; patched by a sparse part, with or without
// a view of their own. The importer read such indices otherwise than a check did, and crashed on a
// line loop through one past the vertices; now it meets only packed 32-bit indices the loader read.
TEST(DecodedModel, IndicesAreReadByTheirViewsStrideAndSparsePatch)
{
    struct Width {
        int component;
        size_t bytes;
    };
    const Width widths[] = {{5121, 1}, {5123, 2}, {5125, 4}};
    // Views 2 and 3 hold a patch writing 7 at position 1.
    const std::string patch = R"(,"sparse":{"count":1,"indices":{"bufferView":2,"componentType":5125},"values":{"bufferView":3}})";
    const std::string wide = "binary glTF accessor 1 has elements wider than its view's stride";
    const std::string past = "binary glTF mesh 0 has an index past its vertices";
    const std::string incomplete = "binary glTF mesh 0 primitive 0 has 4 indices, which do not make whole primitives of its mode";
    // The view's 64 bytes: indices 0, 1, 2, 0 packed at the view's start, zeros after.
    const auto index_at = [](const std::vector<uint8_t>& view, size_t at, size_t bytes) {
        uint32_t index = 0;
        for (size_t b = 0; b < bytes; ++b)
            index |= uint32_t{view[at + b]} << (8 * b);
        return index;
    };
    for (const Width& width : widths) {
        std::vector<uint8_t> view(64, 0);
        const uint8_t packed[4] = {0, 1, 2, 0};
        for (size_t i = 0; i < 4; ++i)
            view[i * width.bytes] = packed[i];
        struct Case {
            std::string name;
            std::string index_view;     // members added to view 1
            std::string index_accessor; // members of accessor 1 after its type
            std::string error;          // for every mode whose count of 4 makes whole primitives
        };
        const std::string component = R"("componentType":)" + std::to_string(width.component);
        std::vector<Case> cases = {
            {"packed", "", component + R"(,"bufferView":1)", ""},
            {"sparse", "", component + R"(,"bufferView":1)" + patch, past},
            {"sparse without a view", "", component + patch, past},
        };
        for (size_t stride : {size_t{1}, size_t{2}, size_t{3}, width.bytes + 1}) {
            // Indices read by the stride lie past the three vertices once a wider index spans two.
            bool beyond = false;
            for (size_t i = 0; i < 4 && stride >= width.bytes; ++i)
                beyond |= index_at(view, i * stride, width.bytes) >= 3;
            cases.push_back({"stride " + std::to_string(stride), R"(,"byteStride":)" + std::to_string(stride),
                             component + R"(,"bufferView":1)",
                             stride < width.bytes ? wide : beyond ? past : ""});
        }
        for (int mode = 0; mode <= 6; ++mode) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + ", " + std::to_string(8 * width.bytes) + "-bit, mode " + std::to_string(mode));
                const std::string json = document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
                    {"type":"SCALAR",)" + c.index_accessor + R"(,"count":4}],
                    "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":64)" +
                                                  c.index_view + R"(},
                                   {"buffer":0,"byteOffset":100,"byteLength":4},{"buffer":0,"byteOffset":104,"byteLength":4}],
                    "buffers":[{"byteLength":108}],
                    "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":)" +
                                                  std::to_string(mode) + "}]}]");
                std::vector<uint8_t> binary(108, 0);
                std::copy(view.begin(), view.end(), binary.begin() + 36);
                binary[100] = 1;
                binary[104] = 7;
                EXPECT_EQ(decode_error(glb_of(json, binary)), mode == 4 ? incomplete : c.error);
            }
        }
    }
}

// An index accessor that many primitives share is read once, and checked against each primitive's
// vertices.
TEST(DecodedModel, SharedIndicesAreCheckedAgainstEachPrimitive)
{
    struct Case {
        const char* name;
        int first_positions, second_positions; // accessor 0 holds 5 vertices, accessor 1 holds 4
        const char* error;
    };
    const Case cases[] = {
        {"both with 5 vertices", 0, 0, ""},
        {"the second with 4", 0, 1, "binary glTF mesh 1 has an index past its vertices"},
        {"the first with 4", 1, 0, "binary glTF mesh 0 has an index past its vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":5,"bufferView":0},
            {"type":"VEC3","componentType":5126,"count":4,"bufferView":0},
            {"type":"SCALAR","componentType":5121,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":60},{"buffer":0,"byteOffset":60,"byteLength":3}],
            "buffers":[{"byteLength":63}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":)" + std::to_string(c.first_positions) +
                                          R"(},"indices":2,"mode":2}]},
                      {"primitives":[{"attributes":{"POSITION":)" + std::to_string(c.second_positions) +
                                          R"(},"indices":2,"mode":2}]}],
            "nodes":[{"mesh":0},{"mesh":1}],"scenes":[{"nodes":[0,1]}])");
        std::vector<uint8_t> binary(63, 0);
        binary[61] = 4;
        binary[62] = 1;
        const std::vector<uint8_t> file = glb_of(json, binary);
        EXPECT_EQ(decode_error(file), c.error);
        if (std::string_view(c.error).empty()) {
            const DecodedModel model = decoded(file);
            ASSERT_EQ(model.index_arrays.size(), 1u);
            EXPECT_EQ(model.meshes[0].primitives[0].indices, model.meshes[1].primitives[0].indices);
        }
    }
}

// A sparse accessor is its view's elements (zeros without a view) with the patch written over them;
// the patch's indices rise within the accessor's count, and they and its values lie in their views.
TEST(DecodedModel, SparseAccessorsArePatched)
{
    struct Case {
        const char* name;
        const char* sparse;
        const char* error;
        const char* view = R"({"buffer":0,"byteLength":36})"; // view 0, of the patched accessor
        std::vector<float> positions = {};                   // expected, when it loads
    };
    // View 0 holds the positions (1, 2, 3), (4, 5, 6), (7, 8, 9); view 1's twelve bytes read as 32-bit
    // indices 0, 1; from its ninth byte on as bytes 2, 1, 1, 2, or as 16-bit 258. View 2 holds the
    // 32-bit index 3, the accessor's count.
    const std::string not_allowed = "binary glTF accessor 0 has a sparse part the format does not allow";
    const Case cases[] = {
        {"indices and values inside their views",
         R"({"count":2,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0,"byteOffset":12}})", "",
         R"({"buffer":0,"byteLength":36})", {4, 5, 6, 7, 8, 9, 7, 8, 9}},
        {"values inside the buffer but past their view",
         R"({"count":2,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0,"byteOffset":24}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer view"},
        {"indices without a view", R"({"count":1,"indices":{"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"no values", R"({"count":1,"indices":{"bufferView":1,"componentType":5125}})", not_allowed.c_str()},
        {"indices past the buffer",
         R"({"count":3,"indices":{"bufferView":1,"byteOffset":4,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer view"},
        {"values past the buffer",
         R"({"count":2,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0,"byteOffset":25}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer view"},
        {"byte indices ending at the view's end",
         R"({"count":2,"componentType":5125,"indices":{"bufferView":1,"byteOffset":10,"componentType":5121},
             "values":{"bufferView":0}})", "", R"({"buffer":0,"byteLength":36})", {1, 2, 3, 1, 2, 3, 4, 5, 6}},
        {"byte indices past the view's end",
         R"({"count":3,"indices":{"bufferView":1,"byteOffset":10,"componentType":5121},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer view"},
        {"indices that do not rise",
         R"({"count":2,"indices":{"bufferView":1,"byteOffset":8,"componentType":5121},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices that do not rise within its count"},
        {"index past the count",
         R"({"count":1,"indices":{"bufferView":1,"byteOffset":8,"componentType":5123},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices that do not rise within its count"},
        {"index equal to the count",
         R"({"count":1,"indices":{"bufferView":2,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices that do not rise within its count"},
        {"indices of floats", R"({"count":1,"indices":{"bufferView":1,"componentType":5126},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices that are not unsigned integers"},
        // The importer stepped through its packed, patched copy by the view's stride, past its end.
        {"patched view with a stride", R"({"count":1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "", R"({"buffer":0,"byteLength":44,"byteStride":16})", {1, 2, 3, 5, 6, 7, 9, 0, std::bit_cast<float>(1u)}},
        {"count missing", R"({"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count not a number", R"({"count":"1","indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count negative", R"({"count":-1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count fractional", R"({"count":1.5,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count near 2^64",
         R"({"count":18446744073709551615,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count at 2^31", R"({"count":2147483648,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"count past the accessor's", R"({"count":4,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         not_allowed.c_str()},
        {"patched view with the elements' stride",
         R"({"count":1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})", "",
         R"({"buffer":0,"byteLength":36,"byteStride":12})", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    std::vector<uint8_t> binary = bytes_of(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::vector<uint8_t> indices = {0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 1, 2, 3, 0, 0, 0};
    binary.insert(binary.end(), indices.begin(), indices.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = document(
            std::string(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0,"sparse":)") +
            c.sparse + R"(}],"bufferViews":[)" + c.view + R"(,{"buffer":0,"byteOffset":36,"byteLength":12},
                {"buffer":0,"byteOffset":48,"byteLength":4}],
            "buffers":[{"byteLength":52}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}])");
        const std::vector<uint8_t> file = glb_of(json, binary);
        EXPECT_EQ(decode_error(file), c.error);
        if (!c.positions.empty()) {
            EXPECT_EQ(decoded(file).float_arrays.at(0).values, c.positions);
        }
    }
}

// Positions, normals and texture coordinates become floats by the format's rules: integers as they
// are, or normalized to [0, 1] and [-1, 1] (the importer made NaNs and denormals of normalized 16-bit
// texture coordinates, which the core format allows); elements are read by their view's stride.
TEST(DecodedModel, AttributesBecomeFloatsByTheFormatsRules)
{
    struct Case {
        const char* name;
        int component;
        bool normalized;
        std::vector<uint8_t> bytes; // two VEC2 elements, packed
        std::vector<float> floats;
    };
    const auto le16 = [](std::initializer_list<int> values) {
        std::vector<uint8_t> bytes;
        for (const int v : values)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        return bytes;
    };
    const Case cases[] = {
        {"floats", 5126, false, bytes_of(std::vector<float>{0.25f, -2.0f, 1e30f, 0.0f}), {0.25f, -2.0f, 1e30f, 0.0f}},
        {"normalized unsigned bytes", 5121, true, {0, 255, 51, 128}, {0.0f, 1.0f, 0.2f, float(128 / 255.0)}},
        {"normalized bytes", 5120, true, {0x81, 0x80, 127, 0}, {-1.0f, -1.0f, 1.0f, 0.0f}},
        {"normalized unsigned shorts", 5123, true, le16({0, 65535, 32768, 13107}),
         {0.0f, 1.0f, float(32768 / 65535.0), 0.2f}},
        {"normalized shorts", 5122, true, le16({-32768, -32767, 32767, 16384}),
         {-1.0f, -1.0f, 1.0f, float(16384 / 32767.0)}},
        // Mesh quantization's integers that are not normalized.
        {"unsigned bytes", 5121, false, {0, 255, 7, 1}, {0.0f, 255.0f, 7.0f, 1.0f}},
        {"shorts", 5122, false, le16({-32768, 32767, -1, 2}), {-32768.0f, 32767.0f, -1.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texture coordinates lie in view 1 with a stride of 8 bytes, each element at its start.
        std::vector<uint8_t> binary(24 + 16, 0xee);
        const size_t element = c.bytes.size() / 2;
        std::copy(c.bytes.begin(), c.bytes.begin() + element, binary.begin() + 24);
        std::copy(c.bytes.begin() + element, c.bytes.end(), binary.begin() + 32);
        const std::string json = document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":2,"bufferView":0},
                {"type":"VEC2","componentType":)" + std::to_string(c.component) + R"(,"normalized":)" +
                                          (c.normalized ? "true" : "false") + R"(,"count":2,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":24},{"buffer":0,"byteOffset":24,"byteLength":16,"byteStride":8}],
            "buffers":[{"byteLength":40}],"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"mode":1}]}])");
        const DecodedModel model = decoded(glb_of(json, binary));
        ASSERT_EQ(model.meshes.size(), 1u);
        const GltfPrimitive& primitive = model.meshes[0].primitives[0];
        ASSERT_NE(primitive.texcoords, gltf_none);
        EXPECT_EQ(model.float_arrays[primitive.texcoords].components, 2u);
        EXPECT_EQ(model.float_arrays[primitive.texcoords].values, c.floats);
    }

    const std::string infinite = document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":1,"bufferView":0}],
        "bufferViews":[{"buffer":0,"byteLength":12}],"buffers":[{"byteLength":12}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0}]}])");
    EXPECT_EQ(decode_error(glb_of(infinite, bytes_of(std::vector<float>{1.0f, INFINITY, 0.0f}))),
              "binary glTF accessor 0 holds a number that is not finite");
    EXPECT_EQ(decode_error(glb_of(infinite, bytes_of(std::vector<float>{NAN, 0.0f, 0.0f}))),
              "binary glTF accessor 0 holds a number that is not finite");
}

// The node tree is a tree: no node has two parents (a node listing a child twice has the importer
// expand the file exponentially), none lies on a loop, and the scene lists each root once.
TEST(DecodedModel, NodesFormATree)
{
    struct Case {
        const char* name;
        std::string members;
        const char* error;
    };
    const Case cases[] = {
        {"a tree", R"("nodes":[{"children":[1,2]},{"children":[3]},{},{}],"scenes":[{"nodes":[0]}])", ""},
        {"roots in another scene", R"("nodes":[{},{}],"scenes":[{"nodes":[0]},{"nodes":[1]}],"scene":1)", ""},
        {"a child listed twice", R"("nodes":[{"children":[1,1]},{}],"scenes":[{"nodes":[0]}])",
         "binary glTF node 1 has more than one parent"},
        {"a child of two nodes", R"("nodes":[{"children":[2]},{"children":[2]},{}],"scenes":[{"nodes":[0,1]}])",
         "binary glTF node 2 has more than one parent"},
        {"its own child", R"("nodes":[{"children":[0]}],"scenes":[{"nodes":[]}])", "binary glTF nodes form a loop"},
        {"a loop beside the tree", R"("nodes":[{},{"children":[2]},{"children":[1]}],"scenes":[{"nodes":[0]}])",
         "binary glTF nodes form a loop"},
        {"a child that is not there", R"("nodes":[{"children":[5]}],"scenes":[{"nodes":[0]}])",
         "binary glTF node 0 has a child that is not one of the file's 1 nodes"},
        {"a child numbered as the count of nodes", R"("nodes":[{},{"children":[2]}],"scenes":[{"nodes":[0,1]}])",
         "binary glTF node 1 has a child that is not one of the file's 2 nodes"},
        {"a root twice", R"("nodes":[{}],"scenes":[{"nodes":[0,0]}])", "binary glTF node 0 is a root of the scene twice"},
        {"a root that is a child", R"("nodes":[{"children":[1]},{}],"scenes":[{"nodes":[0,1]}])",
         "binary glTF node 1 is a root of the scene and a child of another node"},
        {"a root that is not there", R"("nodes":[{}],"scenes":[{"nodes":[1]}])",
         "binary glTF scene 0 has a node that is not one of the file's 1"},
        {"no scene", R"("nodes":[{}],"scenes":[])", "binary glTF file without a scene"},
        {"a scene that is not there", R"("scenes":[{}],"scene":1)",
         "binary glTF file has a \"scene\" that is not one of the file's 1"},
        {"a mesh that is not there", R"("nodes":[{"mesh":0}])", "binary glTF node 0 has a \"mesh\" that is not one of the file's 0"},
        {"a matrix of 15 numbers", R"("nodes":[{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]}])",
         "binary glTF node 0 has a \"matrix\" that is not 16 numbers"},
        {"a translation past a float", R"("nodes":[{"translation":[1e39,0,0]}])",
         "binary glTF node 0 has a \"translation\" that is not 3 numbers"},
        {"a rotation of strings", R"("nodes":[{"rotation":["0","0","0","1"]}])",
         "binary glTF node 0 has a \"rotation\" that is not 4 numbers"},
        // The format allows one transform or the other; the importer kept the matrix without a word.
        {"a matrix and a translation", R"("nodes":[{},{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"translation":[1,2,3]}])",
         "binary glTF node 1 has both a matrix and a translation, rotation or scale"},
        {"a matrix and a rotation", R"("nodes":[{"rotation":[0,0,0,1],"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}])",
         "binary glTF node 0 has both a matrix and a translation, rotation or scale"},
        {"a matrix and a scale", R"("nodes":[{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"scale":[1,1,1]}])",
         "binary glTF node 0 has both a matrix and a translation, rotation or scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(glb_of(document(c.members), {})), c.error);
    }

    const DecodedModel model = decoded(glb_of(document(R"("nodes":[{"name":"a\"b","children":[1],
            "matrix":[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1]},{"translation":[1,2,3],"scale":[2,2,2]}],
        "scenes":[{"nodes":[0]}])"),
                                             {}));
    ASSERT_EQ(model.nodes.size(), 2u);
    EXPECT_EQ(model.nodes[0].name, "a\"b");
    ASSERT_TRUE(model.nodes[0].matrix);
    EXPECT_EQ((*model.nodes[0].matrix)[12], 4.0f);
    EXPECT_FALSE(model.nodes[0].translation);
    EXPECT_FALSE(model.nodes[1].name);
    EXPECT_FALSE(model.nodes[1].matrix);
    EXPECT_EQ(model.nodes[1].translation, (std::array<float, 3>{1, 2, 3}));
    EXPECT_FALSE(model.nodes[1].rotation);
    EXPECT_EQ(model.roots, std::vector<uint32_t>{0});
}

// Counts near 2^64 whose sum, product with their components or bytes, or span by their stride
// passes 2^64: each is refused with a line before anything is sized by it. A sum that wrapped let a
// count of (2^64 + 2) / 3 through, whose floats then came to 2 and its bytes to 8, and the copy wrote
// far past them. With the limits raised as far as they go, the sums and products themselves are
// checked.
TEST(DecodedModel, CountsNearTwoToThe64AreRefusedBeforeTheyWrap)
{
    ModelLimits unlimited;
    unlimited.max_vertices = UINT64_MAX;
    unlimited.max_indices = UINT64_MAX;
    unlimited.max_faces = UINT64_MAX;
    struct Case {
        const char* name;
        std::string positions, indices; // accessors 0 and 1
        std::string primitives;         // of the one mesh
        ModelLimits limits;
        std::string error;
        const char* view = R"({"buffer":0,"byteLength":48})"; // view 0, over the whole binary chunk
    };
    const auto vec3 = [](const char* count, const char* view = "") {
        return R"({"type":"VEC3","componentType":5126,"count":)" + std::string(count) + view + "}";
    };
    const auto scalar = [](const char* count, const char* view = "") {
        return R"({"type":"SCALAR","componentType":5121,"count":)" + std::string(count) + view + "}";
    };
    const char* const on_view = R"(,"bufferView":0)";
    const std::string points = R"({"attributes":{"POSITION":0},"mode":0})";
    const std::string indexed = R"({"attributes":{"POSITION":0},"indices":1,"mode":0})";
    const std::string past_view = "binary glTF accessor 0 runs past its buffer view";
    const Case cases[] = {
        // The second primitive's count brings the sum of vertices to 3.
        {"positions whose triple wraps, beside a second primitive", vec3("6148914691236517206", on_view),
         vec3("12297829382473034413"), points + R"(,{"attributes":{"POSITION":1},"mode":0})", {},
         "binary glTF file has 6148914691236517206 vertices, past the limit of 4000000 (max_vertices)"},
        {"indices whose sum wraps", vec3("3"), scalar("9223372036854775809"), indexed + "," + indexed, {},
         "binary glTF file has 9223372036854775809 indices, past the limit of 12000000 (max_indices)"},
        {"a count near 2^64", vec3("18446744073709551615"), scalar("3"), points, {},
         "binary glTF file has 18446744073709551615 vertices, past the limit of 4000000 (max_vertices)"},
        {"vertices summing past 2^64", vec3("9223372036854775808"), scalar("3"), points + "," + points, unlimited,
         "binary glTF file has more than 18446744073709551615 vertices, past the limit of 18446744073709551615 "
         "(max_vertices)"},
        {"indices summing past 2^64", vec3("3"), scalar("9223372036854775808"), indexed + "," + indexed, unlimited,
         "binary glTF file has more than 18446744073709551615 indices, past the limit of 18446744073709551615 "
         "(max_indices)"},
        {"positions whose triple wraps", vec3("6148914691236517206"), scalar("3"), points, unlimited,
         "binary glTF accessor 0 has a count of 6148914691236517206, more than memory can hold"},
        {"positions whose bytes wrap", vec3("4611686018427387904"), scalar("3"), points, unlimited,
         "binary glTF accessor 0 has a count of 4611686018427387904, more than memory can hold"},
        // Spans that wrap to 12 bytes and to 1.
        {"positions whose span by their stride wraps", vec3("1152921504606846977", on_view), scalar("3"), points,
         unlimited, past_view, R"({"buffer":0,"byteLength":48,"byteStride":16})"},
        // 2^64 - 4 bytes: refused by their view before they are allocated.
        {"positions of all but 4 bytes of 2^64", vec3("1537228672809129301", on_view), scalar("3"), points, unlimited,
         past_view},
        {"8-bit indices whose span by their stride wraps", vec3("3"), scalar("144115188075855873", on_view), indexed,
         unlimited, "binary glTF accessor 1 runs past its buffer view", R"({"buffer":0,"byteLength":48,"byteStride":128})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = document(R"("accessors":[)" + c.positions + "," + c.indices + R"(],
            "bufferViews":[)" + std::string(c.view) + R"(],"buffers":[{"byteLength":48}],
            "meshes":[{"primitives":[)" + c.primitives + R"(]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])");
        EXPECT_EQ(decode_error(glb_of(json, std::vector<uint8_t>(48)), {}, c.limits), c.error);
    }

    // Pictures' sizes are summed the same way: 2^16 BMP headers of 2^24 x 2^24 pixels each, told
    // apart by their reserved bytes (the same bytes are one image), which summed to 0 and passed.
    const std::vector<uint8_t> bmp = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                                      1, 0, 24, 0};
    const size_t pictures = 1 << 16, picture_bytes = 56;
    std::vector<uint8_t> binary(pictures * picture_bytes, 0);
    std::string images, views;
    for (size_t i = 0; i < pictures; ++i) {
        uint8_t* picture = binary.data() + i * picture_bytes;
        std::copy(bmp.begin(), bmp.end(), picture);
        picture[6] = static_cast<uint8_t>(i);
        picture[7] = static_cast<uint8_t>(i >> 8);
        images += std::string(i ? "," : "") + R"({"bufferView":)" + std::to_string(i) + "}";
        views += std::string(i ? "," : "") + R"({"buffer":0,"byteOffset":)" + std::to_string(i * picture_bytes) +
                 R"(,"byteLength":54})";
    }
    ModelLimits many_pictures;
    many_pictures.max_images = pictures;
    many_pictures.max_image_pixels = UINT64_MAX;
    const std::string json = document(R"("images":[)" + images + R"(],"bufferViews":[)" + views +
                                      R"(],"buffers":[{"byteLength":)" + std::to_string(binary.size()) + "}]");
    EXPECT_EQ(decode_error(glb_of(json, binary), {}, many_pictures),
              "binary glTF file has more than 18446744073709551615 image pixels, past the limit of 18446744073709551615 "
              "(max_image_pixels)");
}

// Each limit lets a file of just its size load and refuses one more with a line naming the limit.
TEST(DecodedModel, LimitsHoldAtTheirSize)
{
    const auto repeat = [](size_t count, const std::string& item) {
        std::string list;
        for (size_t i = 0; i < count; ++i)
            list += (i ? "," : "") + item;
        return list;
    };
    const auto numbers = [](size_t from, size_t to) {
        std::string list;
        for (size_t i = from; i < to; ++i)
            list += (i > from ? "," : "") + std::to_string(i);
        return list;
    };
    const std::string one_point = R"("accessors":[{"type":"VEC3","componentType":5126,"count":1}])";
    // Files beside the model hold `length` bytes of ones, whatever their name; nothing past a
    // limit is ever asked for.
    uint64_t side_file_limit = 0, side_file_asked = 0;
    const GlbFileReader read_side_file = [&](const std::string&, uint64_t length) {
        side_file_asked += length;
        EXPECT_LE(side_file_asked, side_file_limit);
        return GlbFileRead{"", std::vector<uint8_t>(length, 1)};
    };
    struct Case {
        const char* name;
        std::function<void(ModelLimits&, uint64_t)> set;
        std::function<std::vector<uint8_t>(size_t)> file; // a file of `size` of what the limit bounds
        const char* what;
        GlbFileReader read = {};
        size_t size = 6;
    };
    const Case cases[] = {
        // As its header states it; its scene padded to that length.
        {"max_file_bytes", [](ModelLimits& l, uint64_t v) { l.max_file_bytes = v; },
         [&](size_t n) {
             std::string scene = document("");
             scene.resize(n - 20, ' ');
             return glb_of(scene, {});
         },
         "bytes", {}, 200},
        {"max_nodes", [](ModelLimits& l, uint64_t v) { l.max_nodes = uint32_t(v); },
         [&](size_t n) {
             return glb_of(document(R"("nodes":[)" + repeat(n, "{}") + R"(],"scenes":[{"nodes":[)" + numbers(0, n) + "]}]"), {});
         },
         "nodes"},
        {"max_depth", [](ModelLimits& l, uint64_t v) { l.max_depth = uint32_t(v); },
         [&](size_t n) {
             std::string nodes;
             for (size_t i = 0; i < n; ++i)
                 nodes += (i ? "," : "") + (i + 1 < n ? R"({"children":[)" + std::to_string(i + 1) + "]}" : "{}");
             return glb_of(document(R"("nodes":[)" + nodes + R"(],"scenes":[{"nodes":[0]}])"), {});
         },
         "levels of nodes"},
        {"max_primitives", [](ModelLimits& l, uint64_t v) { l.max_primitives = uint32_t(v); },
         [&](size_t n) {
             return glb_of(document(one_point + R"(,"meshes":[{"primitives":[)" +
                                    repeat(n, R"({"attributes":{"POSITION":0},"mode":0})") +
                                    R"(]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
                           {});
         },
         "primitives"},
        // Counted once for each primitive that uses them.
        {"max_vertices", [](ModelLimits& l, uint64_t v) { l.max_vertices = v; },
         [&](size_t n) {
             return glb_of(document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":)" + std::to_string(n - 2) +
                                    R"(},{"type":"VEC3","componentType":5126,"count":1}],"meshes":[{"primitives":[
                                        {"attributes":{"POSITION":0},"mode":0},{"attributes":{"POSITION":1},"mode":0},
                                        {"attributes":{"POSITION":1},"mode":0}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
                           {});
         },
         "vertices"},
        {"max_indices", [](ModelLimits& l, uint64_t v) { l.max_indices = v; },
         [&](size_t n) {
             return glb_of(document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":1},
                                        {"type":"SCALAR","componentType":5125,"count":)" +
                                    std::to_string(n / 2) + R"(}],"meshes":[{"primitives":[
                                        {"attributes":{"POSITION":0},"indices":1,"mode":0},
                                        {"attributes":{"POSITION":0},"indices":1,"mode":0}]}],
                                    "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
                           {});
         },
         "indices"},
        // As the import makes them: a strip of three vertices one, a loop of n - 1 indices n - 1.
        {"max_faces", [](ModelLimits& l, uint64_t v) { l.max_faces = v; },
         [&](size_t n) {
             return glb_of(document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3},
                                        {"type":"SCALAR","componentType":5125,"count":)" +
                                    std::to_string(n - 1) + R"(}],"meshes":[{"primitives":[
                                        {"attributes":{"POSITION":0},"mode":5},
                                        {"attributes":{"POSITION":0},"indices":1,"mode":2}]}],
                                    "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
                           {});
         },
         "faces"},
        {"max_materials", [](ModelLimits& l, uint64_t v) { l.max_materials = uint32_t(v); },
         [&](size_t n) { return glb_of(document(R"("materials":[)" + repeat(n, "{}") + "]"), {}); }, "materials"},
        {"max_images", [](ModelLimits& l, uint64_t v) { l.max_images = uint32_t(v); },
         [&](size_t n) {
             // Images named by a path are not the engine's and do not count.
             return glb_of(document(R"("images":[{"uri":"x.png"},)" + repeat(n, R"({"uri":"data:,a"})") + "]"), {});
         },
         "images"},
        // images.glb holds six 2 x 2 pictures, one of which does not decode.
        {"max_image_pixels", [](ModelLimits& l, uint64_t v) { l.max_image_pixels = v; },
         [&](size_t) { return file_bytes(fixtures / "images.glb"); }, "image pixels", {}, 24},
        // Images on the same bytes of the file, or of the same data URI, count once: pictures or not.
        {"max_image_bytes", [](ModelLimits& l, uint64_t v) { l.max_image_bytes = v; },
         [&](size_t n) {
             return glb_of(document(R"("images":[{"uri":"data:,ab"},{"bufferView":0},{"uri":"data:,ab"},
                                                  {"bufferView":1},{"bufferView":0}],
                                        "bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(n - 2) + R"(},
                                                       {"buffer":0,"byteLength":)" + std::to_string(n - 2) + R"(}],
                                        "buffers":[{"byteLength":)" + std::to_string(n - 2) + "}]"),
                           std::vector<uint8_t>(n - 2, 7));
         },
         "bytes of images"},
        // Each file counted once, at the most any buffer naming it states, however it is spelt.
        {"max_side_file_bytes", [&](ModelLimits& l, uint64_t v) { l.max_side_file_bytes = side_file_limit = v; },
         [&](size_t n) {
             return glb_of(document(R"("images":[{"bufferView":0},{"bufferView":1},{"bufferView":2}],
                                        "bufferViews":[{"buffer":0,"byteLength":1},{"buffer":1,"byteLength":1},
                                                       {"buffer":2,"byteLength":1}],
                                        "buffers":[{"byteLength":1,"uri":"a.bin"},{"byteLength":)" +
                                    std::to_string(n - 2) + R"(,"uri":"./a.bin"},{"byteLength":2,"uri":"b.bin"}])"),
                           {});
         },
         "bytes in files beside it", read_side_file},
        {"max_lights", [](ModelLimits& l, uint64_t v) { l.max_lights = uint32_t(v); },
         [&](size_t n) {
             return glb_of(document(R"("extensions":{"KHR_lights_punctual":{"lights":[)" +
                                    repeat(n, R"({"type":"point"})") + "]}}"),
                           {});
         },
         "lights"},
        // The engine gets a light for each node that places one.
        {"max_lights", [](ModelLimits& l, uint64_t v) { l.max_lights = uint32_t(v); },
         [&](size_t n) {
             return glb_of(document(R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]}},"nodes":[)" +
                                    repeat(n, R"({"extensions":{"KHR_lights_punctual":{"light":0}}})") + "]"),
                           {});
         },
         "lights, one for each node that places one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t size = c.size;
        const std::vector<uint8_t> file = c.file(size);
        ModelLimits limits;
        c.set(limits, size);
        side_file_asked = 0;
        EXPECT_EQ(decode_error(file, c.read, limits), "");
        c.set(limits, size - 1);
        side_file_asked = 0;
        EXPECT_EQ(decode_error(file, c.read, limits), "binary glTF file has " + std::to_string(size) + " " + c.what +
                                                      ", past the limit of " + std::to_string(size - 1) + " (" +
                                                      c.name + ")");
    }
}

// A file may require only the extensions the loader decodes; one it merely uses is left out.
TEST(DecodedModel, RequiredExtensionsMustBeOnesTheLoaderReads)
{
    struct Case {
        const char* members;
        const char* error;
    };
    const Case cases[] = {
        {R"("extensionsRequired":["KHR_lights_punctual","KHR_mesh_quantization"])", ""},
        {R"("extensionsUsed":["EXT_meshopt_compression","KHR_texture_transform"])", ""},
        {R"("extensionsRequired":["EXT_meshopt_compression"])",
         "binary glTF file requires the extension EXT_meshopt_compression, which the engine does not read"},
        {R"("extensionsRequired":["KHR_lights_punctual","KHR_draco_mesh_compression"])",
         "binary glTF file requires the extension KHR_draco_mesh_compression, which the engine does not read"},
        {R"("extensionsRequired":["VENDOR_unknown\n"])",
         "binary glTF file requires the extension VENDOR_unknown?, which the engine does not read"},
        {R"("extensionsRequired":"KHR_lights_punctual")", "binary glTF \"extensionsRequired\" is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        EXPECT_EQ(decode_error(glb_of(document(c.members), {})), c.error);
    }
    for (const char* version : {"1.0", "3.0"}) {
        EXPECT_EQ(decode_error(glb_of(R"({"asset":{"version":")" + std::string(version) + R"("},"scenes":[{}]})", {})),
                  "binary glTF scene of version " + std::string(version) + "; only version 2 is read");
    }
    EXPECT_EQ(decode_error(glb_of(R"({"scenes":[{}]})", {})), "binary glTF scene without an asset version");
}

// Names are well-formed UTF-8, as written again they must be: the JSON reader takes an escaped lone
// low surrogate, which has no UTF-8 form, and each becomes U+FFFD; the rest of the name is kept. It
// refuses a lone high surrogate.
TEST(DecodedModel, NamesAreWellFormedUtf8)
{
    struct Case {
        const char* name; // as the file escapes it
        const char* decoded;
        const char* error;
    };
    const Case cases[] = {
        {"_Player", "_Player", ""},
        {R"(caf\u00e9 \ud83d\ude00)", "caf\xc3\xa9 \xf0\x9f\x98\x80", ""},
        {R"(a\udc00b)", "a\xef\xbf\xbd" "b", ""},
        {R"(\udfff\udc00)", "\xef\xbf\xbd\xef\xbf\xbd", ""},
        {R"(\ud800)", "", "binary glTF scene is not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = glb_of(
            document(std::string(R"("nodes":[{"name":")") + c.name + R"("}],"scenes":[{"nodes":[0]}])"), {});
        EXPECT_EQ(decode_error(file), c.error);
        if (std::string_view(c.error).empty()) {
            EXPECT_EQ(decoded(file).nodes[0].name, c.decoded);
        }
    }
}

// Lights keep what the format says of them, with its defaults where the file says nothing.
TEST(DecodedModel, LightsAreRead)
{
    const DecodedModel model = decoded(glb_of(document(R"("extensions":{"KHR_lights_punctual":{"lights":[
            {"type":"spot","name":"Cone","color":[1,0.5,0.25],"intensity":3,"range":10,
             "spot":{"innerConeAngle":0.25,"outerConeAngle":0.5}},
            {"type":"directional"},{"type":"point","range":0}]}},
        "nodes":[{"extensions":{"KHR_lights_punctual":{"light":2}}}],"scenes":[{"nodes":[0]}])"),
                                              {}));
    ASSERT_EQ(model.lights.size(), 3u);
    const GltfLight& spot = model.lights[0];
    EXPECT_EQ(spot.type, GltfLightType::spot);
    EXPECT_EQ(spot.name, "Cone");
    EXPECT_EQ(spot.colour, (std::array<float, 3>{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(spot.intensity, 3.0f);
    EXPECT_EQ(spot.range, 10.0f);
    EXPECT_EQ(spot.inner_cone_angle, 0.25f);
    EXPECT_EQ(spot.outer_cone_angle, 0.5f);
    const GltfLight& sun = model.lights[1];
    EXPECT_EQ(sun.type, GltfLightType::directional);
    EXPECT_FALSE(sun.name);
    EXPECT_EQ(sun.colour, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(sun.intensity, 1.0f);
    EXPECT_FALSE(model.lights[2].range);
    EXPECT_EQ(model.nodes[0].light, 2u);

    struct Case {
        const char* members;
        const char* error;
    };
    const Case cases[] = {
        {R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"area"}]}})",
         "binary glTF light 0 is not directional, point or spot"},
        {R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,1]}]}})",
         "binary glTF light 0 has a \"color\" that is not 3 numbers"},
        {R"("extensions":{"KHR_lights_punctual":{}})", "binary glTF punctual lights are not a list"},
        {R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}])",
         "binary glTF node 0 has a \"light\" that is not one of the file's 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        EXPECT_EQ(decode_error(glb_of(document(c.members), {})), c.error);
    }
}

// The normal form holds what was decoded: read back, it decodes to the same model, whatever the
// original's layout (interleaved views, sparse parts, integers, data URIs, names that need escaping).
TEST(GlbWriter, NormalFormDecodesToTheSameModel)
{
    std::vector<uint8_t> binary = bytes_of(std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1});
    // Texture coordinates (0, 0) and (1, 1 / 255), and from the fourth byte on a patch setting the
    // second index to 1.
    const std::vector<uint8_t> texcoords = {0, 0, 255, 1, 255, 255, 0, 255};
    binary.insert(binary.end(), texcoords.begin(), texcoords.end());
    const std::string rich = document(R"("extensionsUsed":["KHR_lights_punctual","KHR_mesh_quantization"],
        "extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot","name":"\u00e9\"\n","intensity":2,"range":3}]}},
        "accessors":[{"type":"VEC3","componentType":5126,"count":2,"bufferView":0},
                     {"type":"VEC3","componentType":5126,"count":2,"bufferView":0,"byteOffset":12},
                     {"type":"VEC2","componentType":5121,"normalized":true,"count":2,"bufferView":1},
                     {"type":"SCALAR","componentType":5121,"count":2,
                      "sparse":{"count":1,"indices":{"bufferView":1,"byteOffset":3,"componentType":5121},
                                "values":{"bufferView":1,"byteOffset":3}}}],
        "bufferViews":[{"buffer":0,"byteLength":48,"byteStride":24},{"buffer":0,"byteOffset":48,"byteLength":8}],
        "buffers":[{"byteLength":56}],
        "images":[{"uri":"data:image/png;base64,iVBORw0KGgo="},{"uri":"elsewhere.png"}],
        "textures":[{"source":0}],"materials":[{},{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
        "meshes":[{"name":"lines","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,
                    "mode":1,"material":1},{"attributes":{"POSITION":0},"mode":3}]},{"primitives":[{"attributes":{"POSITION":1},"mode":0}]}],
        "nodes":[{"name":"root\\","children":[1],"rotation":[0,0,0.6,0.8]},
                 {"mesh":0,"matrix":[2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1],"extensions":{"KHR_lights_punctual":{"light":0}}},
                 {"name":"unplaced","mesh":1}],
        "scenes":[{"nodes":[2]},{"nodes":[0]}],"scene":1)");
    const std::vector<std::vector<uint8_t>> files = {glb_of(rich, binary), file_bytes(fixtures / "three_meshes.glb"),
                                                     file_bytes(fixtures / "images.glb"),
                                                     file_bytes(std::filesystem::current_path() / "src/assets/models/cube3.glb")};
    for (const std::vector<uint8_t>& file : files)
        EXPECT_EQ(normal_form_difference(decoded(file)), "");
}

// The images the importer embeds of a normal form, whose textures the model makes, are the ones
// told ahead of the import (the pictures decoded meanwhile): base colours, of PNG or JPEG, of
// primitives with texture coordinates in meshes the scene's nodes show. An image a normal map, a
// primitive without texture coordinates, a material nothing uses or a mesh or node the scene does
// not show leads to, or one of another kind, is not embedded.
TEST(GlbWriter, ImportedImagesAreTheOnesTheImporterEmbeds)
{
    const std::vector<std::vector<uint8_t>> pictures = {
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0}, // 0 a shown base colour
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1}, // 1 a normal map
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 2}, // 2 without texture coordinates
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 3}, // 3 of a material nothing uses
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 4}, // 4 of a mesh no node shows
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 5}, // 5 of a node the scene does not show
        {'G', 'I', 'F', '8', '9', 'a', 6},               // 6 neither PNG nor JPEG
        {0xff, 0xd8, 0xff, 7},                           // 7 a shown JPEG base colour
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 8}, // 8 shown through a child node
    };
    std::string images, textures;
    for (size_t i = 0; i < pictures.size(); ++i) {
        images += std::string(i ? "," : "") + R"({"uri":"data:application/octet-stream;base64,)" +
                  base64_of(pictures[i]) + R"("})";
        textures += std::string(i ? "," : "") + R"({"source":)" + std::to_string(i) + "}";
    }
    const auto base = [](int texture) {
        return R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)" + std::to_string(texture) + "}}}";
    };
    const auto textured = [](int material) {
        return R"({"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":)" + std::to_string(material) + "}";
    };
    const std::string json = document(
        R"("accessors":[{"type":"VEC3","componentType":5126,"count":3},{"type":"VEC2","componentType":5126,"count":3}],
           "images":[)" + images + R"(],"textures":[)" + textures + R"(],
           "materials":[)" + base(0) + R"(,{"normalTexture":{"index":1}},)" + base(2) + "," + base(3) + "," + base(4) +
        "," + base(5) + "," + base(6) + "," + base(7) + "," + base(8) + R"(],
           "meshes":[{"primitives":[)" + textured(0) + "," + textured(1) + R"(,{"attributes":{"POSITION":0},"material":2},)" +
        textured(6) + "," + textured(7) + R"(]},
                     {"primitives":[)" + textured(4) + R"(]},{"primitives":[)" + textured(5) + R"(]},
                     {"primitives":[)" + textured(8) + R"(]}],
           "nodes":[{"mesh":0},{"mesh":2},{"children":[3]},{"mesh":3}],"scenes":[{"nodes":[0,2]}])");
    const std::vector<uint8_t> bytes = glb_of(json, {});
    const DecodedModel model = decoded(bytes);
    ASSERT_EQ(model.images.size(), pictures.size());
    const std::vector<bool> told = imported_images(model);
    EXPECT_EQ(told, (std::vector<bool>{true, false, false, false, false, false, false, true, true}));

    TempDir dir;
    const std::filesystem::path path = dir.write("images.glb", std::string(bytes.begin(), bytes.end()));
    const ModelImport import(path.string(), nullptr);
    ASSERT_NE(import.scene(), nullptr) << import.error();
    for (size_t i = 0; i < pictures.size(); ++i) {
        bool embedded = false;
        for (unsigned t = 0; t < import.scene()->mNumTextures; ++t) {
            const std::span<const uint8_t> texture = embedded_image_bytes(*import.scene()->mTextures[t]);
            embedded = embedded || std::ranges::equal(texture, pictures[i]);
        }
        EXPECT_EQ(embedded, told[i]) << "image " << i;
    }
}

// What glTF readers require of a file holds for the normal form whatever the original gave: bounds
// on positions (each the very float of the data, a negative zero and a denormal among them), no empty
// list (a scene without roots lists none), textures only of PNG and JPEG images, none on a primitive
// without texture coordinates, and names of well-formed UTF-8 (a lone surrogate escape became bytes
// no reader takes). Each node that places a light places its own, so the importer makes a light at
// each of them.
TEST(GlbWriter, NormalFormIsValidGltf)
{
    const std::vector<uint8_t> binary =
        bytes_of(std::vector<float>{0.1f, -0.0f, 1e-45f, 1.5f, 0.0f, -3.0f, -2.0f, 2.0f, -0.5f, 0, 0, 1, 0, 0, 1});
    const std::string members = R"("extensionsUsed":["KHR_lights_punctual"],
        "extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","name":"Bulb\udc00"},{"type":"directional"}]}},
        "accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
                     {"type":"VEC2","componentType":5126,"count":3,"bufferView":0,"byteOffset":36}],
        "bufferViews":[{"buffer":0,"byteLength":60}],"buffers":[{"byteLength":60}],
        "images":[{"uri":"data:image/png;base64,iVBORw0KGgo=","name":"picture\udc00"},
                  {"uri":"data:image/gif;base64,R0lGODlh","name":"animation"}],
        "textures":[{"source":0},{"source":1}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
                     {"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}}],
        "meshes":[{"name":"\udfff\udc00","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0},
                                                       {"attributes":{"POSITION":0},"material":0},
                                                       {"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":1}]}],
        "nodes":[{"name":"a\udc00b","mesh":0},
                 {"name":"Lamp 1","translation":[1,0,0],"extensions":{"KHR_lights_punctual":{"light":0}}},
                 {"name":"Lamp 2","translation":[0,2,0],"extensions":{"KHR_lights_punctual":{"light":0}}},
                 {"name":"Lamp 3","translation":[0,0,3],"extensions":{"KHR_lights_punctual":{"light":0}}}],
        "scenes":[{"nodes":[0,1,2,3]}])";
    const std::vector<uint8_t> original = glb_of(document(members), binary);
    const std::vector<uint8_t> without_roots = glb_of(document(R"("nodes":[{"name":"alone"}])"), {});

    const std::string replaced = "\xef\xbf\xbd"; // U+FFFD
    for (const std::vector<uint8_t>* file : {&original, &without_roots}) {
        SCOPED_TRACE(file == &original ? "original" : "without roots");
        const DecodedModel model = decoded(*file);
        EXPECT_EQ(normal_form_difference(model), "");
        const GlbWrite written = write_glb(model);
        ASSERT_EQ(written.error, "");
        rapidjson::Document json;
        // Read only when every string is well-formed UTF-8.
        json.Parse<rapidjson::kParseValidateEncodingFlag>(chunks_of(written.bytes).json.c_str());
        ASSERT_FALSE(json.HasParseError());
        std::vector<const rapidjson::Value*> values = {&json};
        while (!values.empty()) {
            const rapidjson::Value& value = *values.back();
            values.pop_back();
            if (value.IsArray()) {
                EXPECT_FALSE(value.Empty()) << "an empty list";
                for (const rapidjson::Value& element : value.GetArray())
                    values.push_back(&element);
            } else if (value.IsObject()) {
                for (const auto& entry : value.GetObject())
                    values.push_back(&entry.value);
            }
        }
    }

    const GlbWrite written = write_glb(decoded(original));
    const DecodedModel again = decoded(written.bytes);
    rapidjson::Document json;
    json.Parse(chunks_of(written.bytes).json.c_str());
    const rapidjson::Value& accessors = json["accessors"];
    const rapidjson::Value& primitives = json["meshes"][0u]["primitives"];
    ASSERT_EQ(primitives.Size(), 3u);
    for (const rapidjson::Value& primitive : primitives.GetArray()) {
        const uint32_t positions = primitive["attributes"]["POSITION"].GetUint();
        const rapidjson::Value& accessor = accessors[positions];
        ASSERT_TRUE(accessor.HasMember("min") && accessor.HasMember("max"));
        ASSERT_EQ(accessor["min"].Size(), 3u);
        ASSERT_EQ(accessor["max"].Size(), 3u);
        const std::vector<float>& values = again.float_arrays[positions].values;
        for (rapidjson::SizeType c = 0; c < 3; ++c) {
            EXPECT_EQ(accessor["min"][c].GetDouble(), std::min({values[c], values[3 + c], values[6 + c]}));
            EXPECT_EQ(accessor["max"][c].GetDouble(), std::max({values[c], values[3 + c], values[6 + c]}));
        }
        // No texture without texture coordinates.
        const bool textured = primitive.HasMember("material") &&
                              json["materials"][primitive["material"].GetUint()].HasMember("pbrMetallicRoughness");
        EXPECT_EQ(textured, primitive["attributes"].HasMember("TEXCOORD_0") && primitive["material"].GetUint() == 0);
    }
    EXPECT_EQ(accessors[0u]["min"][2].GetDouble(), -3.0);
    EXPECT_EQ(accessors[0u]["max"][2].GetDouble(), double(1e-45f));
    // The GIF is kept, but no texture's source.
    ASSERT_EQ(json["images"].Size(), 2u);
    EXPECT_EQ(std::string(json["images"][1]["name"].GetString()), "animation");
    ASSERT_EQ(json["textures"].Size(), 1u);
    EXPECT_EQ(std::string(json["images"][json["textures"][0u]["source"].GetUint()]["mimeType"].GetString()),
              "image/png");
    EXPECT_FALSE(json["materials"][1].HasMember("pbrMetallicRoughness"));
    EXPECT_EQ(std::string(json["nodes"][0u]["name"].GetString()), "a" + replaced + "b");
    EXPECT_EQ(std::string(json["meshes"][0u]["name"].GetString()), replaced + replaced);
    EXPECT_EQ(std::string(json["images"][0u]["name"].GetString()), "picture" + replaced);
    // A light for each placing node, and the light no node places.
    const rapidjson::Value& lights = json["extensions"]["KHR_lights_punctual"]["lights"];
    ASSERT_EQ(lights.Size(), 4u);
    for (rapidjson::SizeType l = 0; l < 3; ++l) {
        EXPECT_EQ(std::string(lights[l]["name"].GetString()), "Bulb" + replaced);
        EXPECT_EQ(json["nodes"][l + 1]["extensions"]["KHR_lights_punctual"]["light"].GetUint(), l);
    }
    EXPECT_EQ(std::string(lights[3]["type"].GetString()), "directional");

    // The importer makes of it a light at each lamp, and textures only where a base colour can have one.
    TempDir dir;
    const std::filesystem::path path = dir.write("model.glb", std::string(original.begin(), original.end()));
    const ModelImport import(path.string(), nullptr);
    ASSERT_NE(import.scene(), nullptr) << import.error();
    const aiScene& scene = *import.scene();
    std::set<std::string> light_names;
    for (unsigned l = 0; l < scene.mNumLights; ++l)
        light_names.insert(scene.mLights[l]->mName.C_Str());
    EXPECT_EQ(light_names, (std::set<std::string>{"Lamp 1", "Lamp 2", "Lamp 3"}));
    EXPECT_EQ(scene.mNumTextures, 1u);
    unsigned textured_meshes = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMaterial* material = scene.mMaterials[scene.mMeshes[m]->mMaterialIndex];
        const unsigned diffuse = aiGetMaterialTextureCount(material, aiTextureType_DIFFUSE);
        EXPECT_TRUE(diffuse == 0 || scene.mMeshes[m]->HasTextureCoords(0));
        textured_meshes += diffuse;
    }
    EXPECT_EQ(textured_meshes, 1u);
}

// Bytes that many entries share were copied once per entry, up to gigabytes from a file of one
// megabyte: 3,000 buffers naming the model file itself; 1,000 images on one 900 KB view; and 20
// images, with their buffers, textures and materials, on one 40 MB file beside the model. Each is
// read once and held once, and the importer meets each picture once.
TEST(ModelImport, BytesManyEntriesShareAreReadAndHeldOnce)
{
    const std::filesystem::path large_inputs = std::filesystem::current_path() / "fuzz" / "large_inputs" / "model";
    TempDir dir;
    std::vector<std::pair<std::string, uint64_t>> asked;
    const GlbFileReader read = [&](const std::string& name, uint64_t length) {
        asked.emplace_back(name, length);
        platform::FileStart side = platform::read_file_start_inside(dir.path.string(), name, length);
        return GlbFileRead{std::move(side.error), std::move(side.bytes)};
    };
    {
        SCOPED_TRACE("3,000 buffers naming the model file");
        const std::vector<uint8_t> bytes = file_bytes(large_inputs / "buffers_naming_the_model_file_3000_times");
        dir.write("model.glb", std::string(bytes.begin(), bytes.end()));
        const DecodedModel model = decoded(bytes, read);
        ASSERT_EQ(model.meshes.size(), 1u);
        EXPECT_EQ(model.meshes[0].primitives.size(), 3000u);
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, uint64_t>>{{"model.glb", bytes.size()}}));
    }
    {
        SCOPED_TRACE("1,000 images on one view");
        const DecodedModel model = decoded(file_bytes(large_inputs / "thousand_images_on_one_view"));
        ASSERT_EQ(model.images.size(), 1u);
        EXPECT_EQ(model.images[0].bytes.size(), 900u * 1024);
        EXPECT_LT(write_glb(model).bytes.size(), 2u * 900 * 1024);
    }
    {
        SCOPED_TRACE("20 images on a 40 MB file beside the model");
        constexpr size_t side_bytes = 40'000'000, images = 20;
        // A PNG signature, so that its images stay the materials' pictures, and no picture after it.
        std::string side(side_bytes, '\0');
        for (size_t b = 0; b < side.size(); ++b)
            side[b] = static_cast<char>(b * 7);
        side.replace(0, 8, "\x89PNG\r\n\x1a\n");
        dir.write("pictures.bin", side);
        std::string buffers, views, listed, textures, materials, primitives;
        for (size_t i = 0; i < images; ++i) {
            const std::string n = std::to_string(i), comma = i ? "," : "";
            buffers += comma + R"({"byteLength":40000000,"uri":")" + (i % 2 ? "./" : "") + "pictures.bin\"}";
            views += comma + R"({"buffer":)" + n + R"(,"byteLength":40000000})";
            listed += comma + R"({"bufferView":)" + n + R"(,"mimeType":"image/png"})";
            textures += comma + R"({"source":)" + n + "}";
            materials += comma + R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)" + n + "}}}";
            primitives += comma + R"({"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":)" + n + "}";
        }
        const std::vector<uint8_t> texcoords = bytes_of(std::vector<float>(6, 0.5f));
        std::vector<uint8_t> chunk = three_vertices();
        chunk.insert(chunk.end(), texcoords.begin(), texcoords.end());
        const std::vector<uint8_t> bytes = glb_of(
            document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":20},
                                      {"type":"VEC2","componentType":5126,"count":3,"bufferView":21}],
                "buffers":[)" + buffers + R"(,{"byteLength":60,"uri":"data:application/octet-stream;base64,)" +
                     base64_of(chunk) + R"("}],
                "bufferViews":[)" + views + R"(,{"buffer":20,"byteLength":36},
                               {"buffer":20,"byteOffset":36,"byteLength":24}],
                "images":[)" + listed + R"(],"textures":[)" + textures + R"(],"materials":[)" + materials + R"(],
                "meshes":[{"primitives":[)" + primitives + R"(]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
            {});
        asked.clear();
        const DecodedModel model = decoded(bytes, read);
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, uint64_t>>{{"pictures.bin", side_bytes}}));
        ASSERT_EQ(model.images.size(), 1u);
        EXPECT_LT(write_glb(model).bytes.size(), 2 * side_bytes);

        const std::filesystem::path path = dir.write("pictures.glb", std::string(bytes.begin(), bytes.end()));
        const ModelImport import(path.string(), nullptr);
        ASSERT_NE(import.scene(), nullptr) << import.error();
        EXPECT_EQ(import.scene()->mNumTextures, 1u);
        ASSERT_GE(import.scene()->mNumMaterials, images);
        for (unsigned m = 0; m < images; ++m) {
            aiString picture;
            ASSERT_EQ(import.scene()->mMaterials[m]->GetTexture(aiTextureType_DIFFUSE, 0, &picture), aiReturn_SUCCESS);
            EXPECT_STREQ(picture.C_Str(), "*0");
        }
    }
}

TEST(ModelImport, PicturesDecodeAsTheImportedImagesDo)
{
    TempDir dir;
    const std::vector<uint8_t> broken = images_with_broken_streams();
    const std::filesystem::path broken_path = dir.write("broken.glb", std::string(broken.begin(), broken.end()));
    const std::filesystem::path files[] = {std::filesystem::current_path() / "src/assets/models/cube3.glb",
                                           fixtures / "images.glb", broken_path};
    WorkerPool pool(3);
    for (const std::filesystem::path& file : files) {
        for (WorkerPool* helpers : {static_cast<WorkerPool*>(nullptr), &pool}) {
            SCOPED_TRACE(file.filename().string() + (helpers ? " with helpers" : " alone"));
            ModelImport import(file.string(), helpers);
            ASSERT_NE(import.scene(), nullptr) << import.error();
            ASSERT_GT(import.scene()->mNumTextures, 0u);
            for (unsigned i = 0; i < import.scene()->mNumTextures; ++i) {
                // Taking an image lets the scene's copy of its bytes go.
                const DecodedImage expected = decode_embedded_image(*import.scene()->mTextures[i]);
                const DecodedImage taken = import.take_image(i);
                ASSERT_EQ(taken.pixels != nullptr, expected.pixels != nullptr) << i;
                if (!expected.pixels)
                    continue;
                EXPECT_EQ(taken.width, expected.width);
                EXPECT_EQ(taken.height, expected.height);
                EXPECT_EQ(taken.file_channels, expected.file_channels);
                EXPECT_TRUE(four_byte_texels(taken) == four_byte_texels(expected)) << i;
            }
        }
    }
}

// A file whose indices lie in a buffer beside its binary chunk (a data URI, or a file next to it)
// is checked as one with the indices in the chunk: the importer crashed on a line loop through such
// an index. Nothing outside the model's folder is read.
TEST(ModelImport, BuffersBesideTheFileAreCheckedBeforeTheImport)
{
    const std::vector<uint8_t> crashing = file_bytes(fuzz_corpus / "line_loop_index_past_vertices");
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::vector<uint8_t> crashing_binary = chunks_of(crashing).binary;
    const std::vector<uint8_t> sound_binary = chunks_of(sound).binary;
    // The third mesh's first index, 36 bytes into the second view (at 128 in the binary chunk), made 5:
    // past its five vertices.
    std::vector<uint8_t> past_binary = sound_binary;
    past_binary[128 + 36] = 5;
    const std::string data_uri = "data:application/octet-stream;base64,";
    struct Case {
        const char* name;
        std::vector<uint8_t> model;
        const std::vector<uint8_t>* beside; // written as "models/beside.bin" and "outside.bin"
        const char* error;
    };
    // The file that crashed the importer also gives its third mesh's positions an unknown type.
    const char* unknown_type = "binary glTF accessor 8 has a type or component type the format does not have";
    const Case cases[] = {
        {"crashing file's indices in a data URI",
         views_in_second_buffer(crashing, data_uri + base64_of(crashing_binary)), nullptr, unknown_type},
        {"crashing file's indices in a file beside the model", views_in_second_buffer(crashing, "beside.bin"),
         &crashing_binary, unknown_type},
        {"indices past the vertices in a data URI", views_in_second_buffer(sound, data_uri + base64_of(past_binary)),
         nullptr, "binary glTF mesh 2 has an index past its vertices"},
        {"indices past the vertices in a file beside the model", views_in_second_buffer(sound, "beside.bin"),
         &past_binary, "binary glTF mesh 2 has an index past its vertices"},
        {"sound data URI", views_in_second_buffer(sound, data_uri + base64_of(sound_binary)), nullptr, ""},
        {"sound file beside the model", views_in_second_buffer(sound, "beside.bin"), &sound_binary, ""},
        {"sound file outside the model's folder", views_in_second_buffer(sound, "../outside.bin"), &sound_binary,
         "binary glTF buffer 1 file \"../outside.bin\" lies outside the model's folder"},
        {"sound file named from the model's folder", views_in_second_buffer(sound, "./beside.bin"), &sound_binary, ""},
        {"sound file named percent-encoded", views_in_second_buffer(sound, "%62eside.bin"), &sound_binary, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path model = dir.write("models/model.glb", std::string(c.model.begin(), c.model.end()));
        if (c.beside) {
            dir.write("models/beside.bin", std::string(c.beside->begin(), c.beside->end()));
            dir.write("outside.bin", std::string(c.beside->begin(), c.beside->end()));
        }
        const ModelImport import(model.string(), nullptr);
        EXPECT_EQ(import.error(), c.error);
        if (std::string_view(c.error).empty()) {
            ASSERT_NE(import.scene(), nullptr);
            EXPECT_EQ(import.scene()->mNumMeshes, 3u);
        }
    }
}

// A binary glTF file loads whatever its name, and nothing but the binary glTF importer reads what
// it is handed (another took a file that importer refused, by a few bytes of its content).
TEST(ModelImport, OnlyTheBinaryGltfImporterReadsTheFile)
{
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::string obj_text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // A binary glTF container, but of a glTF version 1 scene, with lines of an OBJ file in its first bytes.
    const std::string obj_lines = "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::vector<uint8_t> version_1 =
        glb_of(R"({"asset":{"version":"1.0"}})", std::vector<uint8_t>(obj_lines.begin(), obj_lines.end()));
    struct Case {
        const char* name;
        std::string file_name;
        std::vector<uint8_t> bytes;
        unsigned meshes; // no scene when 0
        const char* error;
    };
    const Case cases[] = {
        {"binary glTF named .obj", "model.obj", sound, 3, ""},
        {"binary glTF without an extension", "model", sound, 3, ""},
        {"OBJ named .glb", "model.glb", {obj_text.begin(), obj_text.end()}, 0, "not a binary glTF file"},
        {"binary glTF of version 1 with OBJ lines", "model.glb", version_1, 0,
         "binary glTF scene of version 1.0; only version 2 is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path model = dir.write(c.file_name, std::string(c.bytes.begin(), c.bytes.end()));
        const ModelImport import(model.string(), nullptr);
        EXPECT_EQ(import.scene() ? import.scene()->mNumMeshes : 0u, c.meshes) << import.error();
        EXPECT_EQ(import.scene() == nullptr, c.meshes == 0);
        EXPECT_EQ(import.error(), c.error);
    }
}

// A file beside the model is read only when it is a regular file inside the model's folder, through
// whatever links lead to it inside the folder (every link, where the system cannot keep an open
// beneath the folder), opened once and without blocking; so is the model file itself.
TEST(ModelImport, FilesBesideTheModelAreRegularFilesInsideItsFolder)
{
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::vector<uint8_t> sound_binary = chunks_of(sound).binary;
    const std::vector<uint8_t> model = views_in_second_buffer(sound, "beside.bin");
    // Where links are not followed, each one is refused.
    const bool follows = platform::read_inside_follows_links();
    const std::string refused = "binary glTF buffer 1 file \"beside.bin\" could not be read: ";
    const std::string link = refused + "it goes through a symbolic link, which this system cannot keep inside its folder";
    const std::string outside = follows ? refused + "it leads outside its folder" : link;
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make_beside; // makes "models/beside.bin"
        const char* error;
    };
    const Case cases[] = {
        {"regular file", [&](const TempDir& dir) { dir.write("models/beside.bin", std::string(sound_binary.begin(), sound_binary.end())); }, ""},
        {"link to a file in a subfolder",
         [&](const TempDir& dir) {
             dir.write("models/sub/real.bin", std::string(sound_binary.begin(), sound_binary.end()));
             std::filesystem::create_symlink("sub/real.bin", dir.path / "models/beside.bin");
         },
         follows ? "" : link.c_str()},
        {"link out of the folder",
         [&](const TempDir& dir) {
             dir.write("outside.bin", std::string(sound_binary.begin(), sound_binary.end()));
             std::filesystem::create_symlink("../outside.bin", dir.path / "models/beside.bin");
         },
         outside.c_str()},
        {"link through a subfolder out of the folder",
         [&](const TempDir& dir) {
             dir.write("outside.bin", std::string(sound_binary.begin(), sound_binary.end()));
             std::filesystem::create_directories(dir.path / "models/sub");
             std::filesystem::create_symlink("../../outside.bin", dir.path / "models/sub/link.bin");
             std::filesystem::create_symlink("sub/link.bin", dir.path / "models/beside.bin");
         },
         outside.c_str()},
        {"link to a device",
         [&](const TempDir& dir) { std::filesystem::create_symlink("/dev/zero", dir.path / "models/beside.bin"); },
         outside.c_str()},
        {"FIFO",
         [&](const TempDir& dir) { ASSERT_EQ(mkfifo((dir.path / "models/beside.bin").c_str(), 0600), 0); },
         "binary glTF buffer 1 file \"beside.bin\" could not be read: not a regular file"},
        {"folder", [&](const TempDir& dir) { std::filesystem::create_directories(dir.path / "models/beside.bin"); },
         "binary glTF buffer 1 file \"beside.bin\" could not be read: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path path = dir.write("models/model.glb", std::string(model.begin(), model.end()));
        c.make_beside(dir);
        const ModelImport import(path.string(), nullptr);
        EXPECT_EQ(import.error(), c.error);
        EXPECT_EQ(import.scene() != nullptr, std::string_view(c.error).empty());
    }

    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "model.glb").c_str(), 0600), 0);
    EXPECT_EQ(ModelImport((dir.path / "model.glb").string(), nullptr).error(), "cannot read the file: not a regular file");
}

// The importer placed the files beside a model whose name holds a backslash after that backslash,
// where the check had read another buffer's file: indices it had never checked crashed a line loop.
// It is served, for each name, the bytes the check read for that very name.
TEST(ModelImport, BackslashInTheModelsNameLeavesEachBufferItsOwnFile)
{
    // Buffer 1 ("sub/indices.bin", used by a view nothing reads) holds indices past the vertices;
    // buffer 2 ("indices.bin") the line loop's sound ones.
    const std::string json = R"({"asset":{"version":"2.0"},
        "accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
                     {"type":"SCALAR","componentType":5125,"count":3,"bufferView":1}],
        "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":2,"byteLength":12},{"buffer":1,"byteLength":12}],
        "buffers":[{"byteLength":36},{"byteLength":12,"uri":"sub/indices.bin"},{"byteLength":12,"uri":"indices.bin"}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":2}]}],
        "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
    std::vector<uint8_t> positions(36, 0);
    const float one = 1.0f;
    std::memcpy(&positions[12], &one, 4);
    std::memcpy(&positions[28], &one, 4);
    const std::vector<uint8_t> model = glb_of(json, positions);
    const uint32_t sound[3] = {0, 1, 2}, past[3] = {0, 1, 0x01000000};
    TempDir dir;
    dir.write("indices.bin", std::string(reinterpret_cast<const char*>(sound), sizeof sound));
    dir.write("sub/indices.bin", std::string(reinterpret_cast<const char*>(past), sizeof past));
    const std::filesystem::path path = dir.write("sub\\model.glb", std::string(model.begin(), model.end()));
    const ModelImport import(path.string(), nullptr);
    ASSERT_NE(import.scene(), nullptr) << import.error();
    ASSERT_EQ(import.scene()->mNumMeshes, 1u);
    const aiMesh& mesh = *import.scene()->mMeshes[0];
    EXPECT_EQ(mesh.mNumVertices, 3u);
    EXPECT_EQ(mesh.mNumFaces, 3u);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
            EXPECT_LT(mesh.mFaces[f].mIndices[k], 3u);
}

// The importer made NaNs and denormals of normalized 16-bit texture coordinates, which the core
// format allows: the loader hands it floats, so such a file imports as its float twin does.
TEST(ModelImport, NormalizedTextureCoordinatesImportAsTheirFloatTwin)
{
    const std::vector<uint16_t> stored = {0, 65535, 32768, 13107, 65535, 0};
    std::vector<float> twin;
    for (const uint16_t value : stored)
        twin.push_back(static_cast<float>(value / 65535.0));
    const auto file = [&](const std::string& component, std::vector<uint8_t> texcoords) {
        std::vector<uint8_t> binary = three_vertices();
        binary.insert(binary.end(), texcoords.begin(), texcoords.end());
        return glb_of(document(R"("accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
                {"type":"VEC2",)" + component + R"(,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
                               std::to_string(texcoords.size()) + R"(}],
            "buffers":[{"byteLength":)" + std::to_string(binary.size()) + R"(}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1}}]}],
            "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])"),
                      binary);
    };
    TempDir dir;
    const auto import_texcoords = [&](const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = dir.write("model.glb", std::string(bytes.begin(), bytes.end()));
        const ModelImport import(path.string(), nullptr);
        std::vector<float> uv;
        EXPECT_NE(import.scene(), nullptr) << import.error();
        if (!import.scene() || import.scene()->mNumMeshes != 1 || !import.scene()->mMeshes[0]->HasTextureCoords(0))
            return uv;
        const aiMesh& mesh = *import.scene()->mMeshes[0];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            uv.insert(uv.end(), {mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y});
        return uv;
    };
    const std::vector<float> from_integers =
        import_texcoords(file(R"("componentType":5123,"normalized":true)", bytes_of(stored)));
    const std::vector<float> from_floats = import_texcoords(file(R"("componentType":5126)", bytes_of(twin)));
    ASSERT_EQ(from_integers.size(), 6u);
    EXPECT_EQ(from_integers, from_floats);
    for (const float value : from_integers)
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value;
}

// After the import, a face that indexes past its mesh's vertices drops the scene, should one ever
// come through: nothing out of range may reach the merged buffers the shaders pull vertices from. The
// binary glTF importer drops such faces itself, so an importer of the test's own hands the import of
// the normal form a scene of two meshes, with the second one's last index as given.
TEST(ModelImport, ImportedSceneWithAnIndexPastItsVerticesIsRefused)
{
    class TwoTriangles : public Assimp::BaseImporter {
    public:
        explicit TwoTriangles(unsigned last_index) : last_index(last_index) {}
        bool CanRead(const std::string&, Assimp::IOSystem*, bool) const override { return true; }
        const aiImporterDesc* GetInfo() const override
        {
            static const aiImporterDesc info{"two triangles", "", "", "", 0, 0, 0, 0, 0, "glb"};
            return &info;
        }
        void InternReadFile(const std::string&, aiScene* scene, Assimp::IOSystem*) override
        {
            // A node and a material for each, so that the mesh optimisation joins nothing.
            scene->mRootNode = new aiNode("root");
            scene->mRootNode->addChildren(2, new aiNode*[2]{new aiNode("first"), new aiNode("second")});
            scene->mNumMeshes = scene->mNumMaterials = 2;
            scene->mMeshes = new aiMesh*[2]{new aiMesh, new aiMesh};
            scene->mMaterials = new aiMaterial*[2]{new aiMaterial, new aiMaterial};
            for (unsigned m = 0; m < 2; ++m) {
                aiMesh& mesh = *scene->mMeshes[m];
                mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
                mesh.mMaterialIndex = m;
                mesh.mNumVertices = 3;
                mesh.mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
                mesh.mNumFaces = 1;
                mesh.mFaces = new aiFace[1];
                mesh.mFaces[0].mNumIndices = 3;
                mesh.mFaces[0].mIndices = new unsigned[3]{0, 1, m == 1 ? last_index : 2};
                aiNode& node = *scene->mRootNode->mChildren[m];
                node.mNumMeshes = 1;
                node.mMeshes = new unsigned[1]{m};
            }
        }

    private:
        unsigned last_index;
    };
    struct Case {
        unsigned last_index;
        const char* error;
    };
    const Case cases[] = {{2, ""}, {3, "imported mesh 1 has an index past its vertices"}};
    const GlbWrite normal_form = write_glb(decoded(one_primitive(4)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_index);
        Assimp::Importer importer;
        for (size_t i = importer.GetImporterCount(); i-- > 0;) {
            Assimp::BaseImporter* other = importer.GetImporter(i);
            importer.UnregisterLoader(other);
            delete other;
        }
        importer.RegisterLoader(new TwoTriangles(c.last_index));
        std::string error;
        const aiScene* scene = import_normal_form(importer, normal_form.bytes, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(scene != nullptr, error.empty());
    }
}

// The importer reads the normal form from a file system of that file alone, which lets it go once
// the importer has read its binary chunk, whose copy the importer holds by then: the two are not
// held at once any longer than that. A normal form without a binary chunk, whose scene the importer
// reads more than once, stays.
TEST(ModelImport, NormalFormGoesOnceTheImporterHasReadIt)
{
    const std::vector<uint8_t> with_chunk = write_glb(decoded(one_primitive(4))).bytes;
    const std::vector<uint8_t> scene_only = write_glb(decoded(glb_of(document(""), {}))).bytes;
    for (const auto& [bytes, stays] : {std::pair{with_chunk, false}, std::pair{scene_only, true}}) {
        SCOPED_TRACE(stays ? "scene only" : "with a binary chunk");
        Assimp::Importer importer;
        std::string error;
        ASSERT_NE(import_normal_form(importer, bytes, error), nullptr) << error;
        Assimp::IOStream* again = importer.GetIOHandler()->Open("model.glb", "rb");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->FileSize(), bytes.size());
        std::vector<uint8_t> read(bytes.size());
        EXPECT_EQ(again->Read(read.data(), 1, read.size()), stays ? bytes.size() : 0u);
        importer.GetIOHandler()->Close(again);
    }
}

// Meshes no node of the scene uses are no part of the imported scene, and a scene that uses none of
// them imports empty rather than failing.
TEST(ModelImport, MeshesNoNodeUsesAreLeftOut)
{
    const std::string meshes = R"("accessors":[{"type":"VEC3","componentType":5126,"count":1}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0},{"attributes":{"POSITION":0},"mode":0}]},
                  {"primitives":[{"attributes":{"POSITION":0},"mode":0}]}])";
    struct Case {
        const char* name;
        std::string nodes;
        unsigned vertices; // one a primitive
    };
    const Case cases[] = {
        {"both placed", R"("nodes":[{"mesh":0},{"mesh":1}],"scenes":[{"nodes":[0,1]}])", 3},
        {"one placed", R"("nodes":[{"mesh":0},{"mesh":1}],"scenes":[{"nodes":[1]}])", 1},
        {"none placed", R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[]}])", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> bytes = glb_of(document(meshes + "," + c.nodes), {});
        const std::filesystem::path path = dir.write("model.glb", std::string(bytes.begin(), bytes.end()));
        const ModelImport import(path.string(), nullptr);
        ASSERT_NE(import.scene(), nullptr) << import.error();
        unsigned vertices = 0;
        for (unsigned m = 0; m < import.scene()->mNumMeshes; ++m)
            vertices += import.scene()->mMeshes[m]->mNumVertices;
        EXPECT_EQ(vertices, c.vertices);
    }
}
