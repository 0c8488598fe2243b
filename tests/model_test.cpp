#include "engine/WAlloc.h"
#include "engine/WorkerPool.h"
#include "engine/model/GlbFile.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/ModelImport.h"
#include "gl/GpuBuffer.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path fixtures = std::filesystem::current_path() / "tests" / "data" / "models";
const std::filesystem::path fuzz_corpus = std::filesystem::current_path() / "fuzz" / "corpus" / "model";

template <typename T>
std::vector<T> buffer_contents(const GpuBuffer& buffer)
{
    std::vector<T> out(buffer.size / sizeof(T));
    std::memcpy(out.data(), buffer.cpu_copy, buffer.size);
    return out;
}

GLuint bound_storage(uint32_t binding)
{
    GLint id = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, binding, &id);
    return static_cast<GLuint>(id);
}

std::atomic<int32_t> fake_now = 0;
int32_t fake_clock()
{
    return fake_now;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint32_t little_endian_at(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// images.glb with its embedded pictures' media type "image/png" written as "imagexpng": the
// importer looked for the '/' and compared from the byte after a null pointer.
std::vector<uint8_t> media_type_without_slash()
{
    std::vector<uint8_t> bytes = file_bytes(fixtures / "images.glb");
    const std::string_view from = "image/png";
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (at != bytes.end())
        at[5] = 'x';
    return bytes;
}

void append_le32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A binary glTF file holding `json` and, unless it is empty, `binary` as its binary chunk.
std::vector<uint8_t> glb_of(std::string json, std::vector<uint8_t> binary)
{
    json.resize((json.size() + 3) / 4 * 4, ' ');
    binary.resize((binary.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> bytes = {'g', 'l', 'T', 'F'};
    append_le32(bytes, 2);
    append_le32(bytes, static_cast<uint32_t>(12 + 8 + json.size() + (binary.empty() ? 0 : 8 + binary.size())));
    append_le32(bytes, static_cast<uint32_t>(json.size()));
    bytes.insert(bytes.end(), {'J', 'S', 'O', 'N'});
    bytes.insert(bytes.end(), json.begin(), json.end());
    if (!binary.empty()) {
        append_le32(bytes, static_cast<uint32_t>(binary.size()));
        bytes.insert(bytes.end(), {'B', 'I', 'N', '\0'});
        bytes.insert(bytes.end(), binary.begin(), binary.end());
    }
    return bytes;
}

// The scene JSON and the binary chunk of a binary glTF file whose chunks are four-byte aligned.
struct GlbChunks {
    std::string json;
    std::vector<uint8_t> binary;
};

GlbChunks chunks_of(const std::vector<uint8_t>& bytes)
{
    const size_t json_length = little_endian_at(bytes, 12);
    const size_t binary_at = 20 + json_length + 8;
    const size_t binary_length = little_endian_at(bytes, binary_at - 8);
    return {std::string(bytes.begin() + 20, bytes.begin() + static_cast<ptrdiff_t>(20 + json_length)),
            std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(binary_at),
                                 bytes.begin() + static_cast<ptrdiff_t>(binary_at + binary_length))};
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

std::string base64_of(const std::vector<uint8_t>& bytes)
{
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < left ? bytes[i + k] : 0u);
        for (size_t k = 0; k < 4; ++k)
            text += k <= left ? alphabet[bits >> (18 - 6 * k) & 63] : '=';
    }
    return text;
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

// Binary glTF containers whose lengths run past the file are refused before the importer sizes
// buffers from them (a 187-byte file made it ask for gigabytes), and so are scenes with strings the
// importer takes apart unchecked.
TEST(GlbFile, LengthsPastTheEndAreRefused)
{
    const std::vector<uint8_t> good = file_bytes(fixtures / "three_meshes.glb");
    ASSERT_GT(good.size(), 20u);
    EXPECT_EQ(glb_container_error(good), "");
    auto with = [&](size_t at, uint32_t value, size_t size) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8), "binary glTF header cut short"},
        {"total length past the end", with(8, static_cast<uint32_t>(good.size() + 1), good.size()),
         "binary glTF length past the end of the file"},
        {"chunk length past the end", with(12, 0x7073621c, good.size()), "binary glTF chunk past the end of the file"},
        {"file cut after its header", with(8, 16, 16), "binary glTF chunk header cut short"},
        {"not binary glTF", {'{', '}'}, "not a binary glTF file"},
        {"media type without '/'", media_type_without_slash(), "binary glTF media type without '/': imagexpng"},
        // The importer crashed on a line loop through such an index; the fixture's third mesh has five
        // vertices, and its indices start 36 bytes into the second view (at 128 in the binary chunk).
        {"index past the vertices", with(20 + little_endian_at(good, 12) + 8 + 128 + 36, 5, good.size()),
         "binary glTF mesh 2 has an index past its vertices"},
        {"index on the last vertex", with(20 + little_endian_at(good, 12) + 8 + 128 + 36, 4, good.size()), ""},
        // The importer takes the binary chunk from the next multiple of four after the scene; a walk
        // of the chunks without that step read this file's indices three bytes early, where they lay
        // within the vertices.
        {"binary chunk after a scene of unaligned length",
         file_bytes(fuzz_corpus / "binary_chunk_after_unaligned_scene"),
         "binary glTF scene chunk not a multiple of four bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glb_container_error(c.bytes), c.error);
    }
}

// The scene JSON is read as the importer reads it: up to its first NUL byte, every string looked at
// even under a duplicated key (the importer takes the first, a JSON object the last).
TEST(GlbFile, SceneStringsTheImporterTakesApartAreChecked)
{
    const std::string long_header = "data:image/png;" + std::string(100, 'a') + ",AAAA";
    struct Case {
        const char* name;
        std::string json;
        const char* error;
    };
    const Case cases[] = {
        {"sound media type", R"({"images":[{"mimeType":"image/png","bufferView":0}]})", ""},
        {"media type without '/'", R"({"images":[{"mimeType":"png"}]})", "binary glTF media type without '/': png"},
        {"'/' after a NUL", R"({"images":[{"mimeType":"png\u0000/x"}]})", "binary glTF media type without '/': png"},
        {"a key twice", R"({"images":[{"mimeType":"image/png","mimeType":"image/png"}]})",
         "binary glTF object with the key \"mimeType\" twice"},
        {"sound data URI", R"({"buffers":[{"uri":"data:application/octet-stream;base64,AAAA"}]})", ""},
        {"data URI without media type", R"({"buffers":[{"uri":"data:;base64,AAAA"}]})", ""},
        {"data URI media type without '/'", R"({"images":[{"uri":"data:png;base64,AAAA"}]})",
         "binary glTF media type without '/': png"},
        {"data URI header past signed-char offsets", R"({"images":[{"uri":")" + long_header + R"("}]})",
         "binary glTF data URI header longer than 100 bytes"},
        // The importer read a data URI's offsets from the bytes after this one, and then data from
        // before the string.
        {"URI beginning with the importer's mark of a parsed data URI",
         R"({"buffers":[{"uri":"\u0010\u0005\u0000\u0000\u0080AAAA","byteLength":72}]})",
         "binary glTF URI beginning with the byte 0x10"},
        {"byte 0x10 later in a URI", R"({"images":[{"uri":"a\u0010.png"}]})", ""},
        {"padding after a NUL", std::string(R"({"asset":{"version":"2.0"}})") + '\0' + "\x01\x02", ""},
        {"not JSON", R"({"asset":)", "binary glTF scene is not valid JSON"},
        // The parser's UTF-8 check read the rest of a four-byte sequence past the end of the text.
        {"text ending inside a UTF-8 sequence", "{\"generator\":\"glTF-Transform \xf0", "binary glTF scene is not valid JSON"},
        // The importer copied one byte past the end of the buffer.
        {"accessor past its view",
         R"({"accessors":[{"type":"VEC2","componentType":5126,"count":5,"bufferView":0,"byteOffset":25}],
             "bufferViews":[{"buffer":0,"byteLength":160,"byteStride":32}],"buffers":[{"byteLength":160}]})",
         "binary glTF accessor 0 runs past its buffer view"},
        {"accessor filling its view",
         R"({"accessors":[{"type":"VEC2","componentType":5126,"count":5,"bufferView":0,"byteOffset":24}],
             "bufferViews":[{"buffer":0,"byteLength":160,"byteStride":32}],"buffers":[{"byteLength":160}]})",
         ""},
        {"stride over the format's limit",
         R"({"accessors":[{"type":"SCALAR","componentType":5121,"count":2,"bufferView":0}],
             "bufferViews":[{"buffer":0,"byteLength":300,"byteStride":256}],"buffers":[{"byteLength":300}]})",
         "binary glTF buffer view 0 has a stride over 252 bytes"},
        {"offset that wraps past the view",
         R"({"accessors":[{"type":"SCALAR","componentType":5121,"count":1,"bufferView":0,
                           "byteOffset":18446744073709551615}],
             "bufferViews":[{"buffer":0,"byteLength":8}],"buffers":[{"byteLength":8}]})",
         "binary glTF accessor 0 runs past its buffer view"},
        {"view past its buffer",
         R"({"accessors":[],"bufferViews":[{"buffer":0,"byteOffset":8,"byteLength":160}],"buffers":[{"byteLength":160}]})",
         "binary glTF buffer view 0 runs past its buffer"},
        // The importer reads an accessor without a type as scalars, and without a component type
        // as bytes.
        {"accessor without a type past its view",
         R"({"accessors":[{"componentType":5126,"count":3,"bufferView":0}],
             "bufferViews":[{"buffer":0,"byteLength":8}],"buffers":[{"byteLength":8}]})",
         "binary glTF accessor 0 runs past its buffer view"},
        {"accessor without a component type filling its view",
         R"({"accessors":[{"type":"VEC2","count":4,"bufferView":0}],
             "bufferViews":[{"buffer":0,"byteLength":8}],"buffers":[{"byteLength":8}]})",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glb_json_error(c.json), c.error);
    }
}

// The pictures that can be decoded before the import are those whose bytes lie in a buffer.
TEST(GlbFile, ImagesInTheBuffersAreFound)
{
    const std::string json = R"({"images":[{"bufferView":0},{"uri":"x.png"},{"bufferView":1},{"bufferView":2},
                                            {"bufferView":3},{"bufferView":9}],
        "bufferViews":[{"buffer":0,"byteOffset":8,"byteLength":16},{"buffer":1,"byteLength":4},
                       {"buffer":0,"byteOffset":60,"byteLength":8},{"buffer":0,"byteOffset":32,"byteLength":32}],
        "buffers":[{"byteLength":128},{"byteLength":4,"uri":"b.bin"}]})";
    const std::vector<uint8_t> beside = {1, 2, 3, 4, 5};
    const GlbFileReader read = [&](const std::string& name, uint64_t length) {
        EXPECT_EQ(name, "b.bin");
        return GlbFileRead{"", std::vector<uint8_t>(beside.begin(), beside.begin() + static_cast<ptrdiff_t>(length))};
    };
    const std::vector<uint8_t> bytes = glb_of(json, std::vector<uint8_t>(64));
    const GlbContents contents = read_glb(bytes, read);
    EXPECT_EQ(contents.error, "");
    // Image 3's view fits the buffer the scene declares but runs past the chunk there is.
    const uint8_t* chunk = bytes.data() + bytes.size() - 64;
    ASSERT_EQ(contents.images.size(), 3u);
    EXPECT_EQ(contents.images[0].index, 0u);
    EXPECT_EQ(contents.images[0].bytes.data(), chunk + 8);
    EXPECT_EQ(contents.images[0].bytes.size(), 16u);
    EXPECT_EQ(contents.images[1].index, 2u);
    EXPECT_TRUE(std::ranges::equal(contents.images[1].bytes, std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(contents.images[2].index, 4u);
    EXPECT_EQ(contents.images[2].bytes.data(), chunk + 32);
    EXPECT_EQ(contents.images[2].bytes.size(), 32u);

    const GlbContents without_chunk = read_glb(glb_of(json, {}), read);
    ASSERT_EQ(without_chunk.images.size(), 1u);
    EXPECT_EQ(without_chunk.images[0].index, 2u);
}

// A buffer other than the binary chunk is a data URI or a file beside the model; its bytes are
// read as the importer reads them and checked as the chunk's are: the importer crashed on a line
// loop whose indices lay past its vertices in such a buffer.
TEST(GlbFile, BuffersBesideTheBinaryChunkAreReadAndChecked)
{
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"sound.bin", {0, 1, 2}}, {"past.bin", {0, 1, 5}}, {"short.bin", {0, 1}}, {"sub/sound.bin", {0, 1, 2}}};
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
        {"plain data past the vertices", R"({"byteLength":3,"uri":"data:application/octet-stream,\u0000\u0001\u0005"})",
         past.c_str()},
        {"base64 marked by a parameter after another", R"({"byteLength":3,"uri":"data:a/b;x=y;base64,AAEF"})",
         past.c_str()},
        {"data URI without ','", R"({"byteLength":3,"uri":"data:application/octet-stream;base64"})",
         "binary glTF buffer 1 has a data URI without ','"},
        {"not plain base64", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AA!F"})",
         "binary glTF buffer 1 has a data URI that is not plain base64"},
        {"padding inside base64", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,A=EF"})",
         "binary glTF buffer 1 has a data URI that is not plain base64"},
        {"data of another length", R"({"byteLength":3,"uri":"data:application/octet-stream;base64,AAECAw=="})",
         "binary glTF buffer 1 holds 4 bytes, not its stated 3"},
        {"no data", R"({"byteLength":3})", "binary glTF buffer 1 has no data"},
        {"file", R"({"byteLength":3,"uri":"sound.bin"})", ""},
        {"file in a subfolder", R"({"byteLength":3,"uri":"sub/sound.bin"})", ""},
        {"file past the vertices", R"({"byteLength":3,"uri":"past.bin"})", past.c_str()},
        {"name read up to a NUL", R"({"byteLength":3,"uri":"past.bin\u0000.txt"})", past.c_str()},
        {"file shorter than the buffer", R"({"byteLength":3,"uri":"short.bin"})",
         "binary glTF buffer 1 file \"short.bin\" is shorter than the buffer's 3 bytes"},
        {"missing file", R"({"byteLength":3,"uri":"missing.bin"})",
         "binary glTF buffer 1 file \"missing.bin\" could not be read: No such file or directory"},
        {"file in the parent folder", R"({"byteLength":3,"uri":"../sound.bin"})",
         "binary glTF buffer 1 file \"../sound.bin\" lies outside the model's folder"},
        {"file climbing out through a subfolder", R"({"byteLength":3,"uri":"sub/../../sound.bin"})",
         "binary glTF buffer 1 file \"sub/../../sound.bin\" lies outside the model's folder"},
        {"absolute path", R"({"byteLength":3,"uri":"/sound.bin"})",
         "binary glTF buffer 1 file \"/sound.bin\" lies outside the model's folder"},
        {"backslash path", R"({"byteLength":3,"uri":"..\\sound.bin"})",
         "binary glTF buffer 1 file \"..\\sound.bin\" lies outside the model's folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = R"({"accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
            {"type":"SCALAR","componentType":5121,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":1,"byteLength":3}],
            "buffers":[{"byteLength":36},)" + c.buffer + R"(],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":2}]}]})";
        asked.clear();
        EXPECT_EQ(read_glb(glb_of(json, std::vector<uint8_t>(36)), read).error, c.error);
        // Nothing outside the folder is even looked at.
        for (const std::string& name : asked)
            EXPECT_FALSE(name.starts_with("/") || name.find("..") != std::string::npos) << name;
    }
}

// Indices taken from an accessor of wider elements are read by the importer from each element's
// first four bytes; a line loop through such an index past the vertices crashed it.
TEST(GlbFile, IndicesOfWideElementsAreChecked)
{
    const std::string json = R"({"accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0}],
        "bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":0,"mode":2}]}]})";
    struct Case {
        const char* name;
        float first;
        const char* error;
    };
    const Case cases[] = {
        {"zero bits: vertex 0", 0.0f, ""},
        {"a float's bits: far past the vertices", 1.0f, "binary glTF mesh 0 has an index past its vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> binary(36, 0);
        std::memcpy(binary.data(), &c.first, sizeof c.first);
        EXPECT_EQ(glb_container_error(glb_of(json, binary)), c.error);
    }
}

// A primitive without positions has no vertices, so any index of it is past them: the importer left
// a line loop of such a primitive unfilled and crashed on it. Its index accessor had no type either,
// which the importer reads as scalars.
TEST(GlbFile, IndicesOfPrimitivesWithoutPositionsArePast)
{
    struct Case {
        const char* name;
        const char* attributes;
        const char* error;
    };
    const Case cases[] = {
        {"positions", R"("attributes":{"POSITION":0},)", ""},
        {"attributes without positions", R"("attributes":{"NORMAL":0},)",
         "binary glTF mesh 0 has an index past its vertices"},
        {"no attributes", "", "binary glTF mesh 0 has an index past its vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = std::string(R"({"accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
            {"componentType":5125,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}],
            "buffers":[{"byteLength":48}],"meshes":[{"primitives":[{)") +
                                 c.attributes + R"("indices":1,"mode":2}]}]})";
        std::vector<uint8_t> binary(48, 0);
        const uint32_t indices[3] = {0, 1, 2};
        std::memcpy(binary.data() + 36, indices, sizeof indices);
        EXPECT_EQ(glb_container_error(glb_of(json, binary)), c.error);
    }
}

// The importer patched a sparse accessor through its indices' and values' views unchecked: without
// one it read through a null pointer, with a count past their buffer it read past it, and with a
// stride on the patched accessor's view it read past the patched copy.
TEST(GlbFile, SparseAccessorsAreChecked)
{
    struct Case {
        const char* name;
        const char* sparse;
        const char* error;
        const char* view = R"({"buffer":0,"byteLength":36})"; // view 0, of the patched accessor
    };
    const Case cases[] = {
        {"indices and values inside the buffer",
         R"({"count":2,"indices":{"bufferView":1,"componentType":5125},
             "values":{"bufferView":0,"byteOffset":24}})",
         ""},
        {"indices without a view", R"({"count":1,"indices":{"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices or values without a buffer view"},
        {"no values", R"({"count":1,"indices":{"bufferView":1,"componentType":5125}})",
         "binary glTF accessor 0 has sparse indices or values without a buffer view"},
        {"indices past the buffer",
         R"({"count":3,"indices":{"bufferView":1,"byteOffset":4,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer"},
        {"values past the buffer",
         R"({"count":2,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0,"byteOffset":25}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer"},
        // The importer reads the indices by their own component type, not by one of the sparse object.
        {"byte indices ending at the buffer's end",
         R"({"count":2,"componentType":5125,"indices":{"bufferView":1,"byteOffset":10,"componentType":5121},
             "values":{"bufferView":0}})",
         ""},
        {"byte indices past the buffer's end",
         R"({"count":3,"indices":{"bufferView":1,"byteOffset":10,"componentType":5121},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has sparse indices or values past their buffer"},
        // The importer patches a packed copy of the elements, then steps through it by the stride.
        {"patched view with a stride", R"({"count":1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 is sparse on a buffer view with a stride", R"({"buffer":0,"byteLength":44,"byteStride":16})"},
        // The importer leaves a count it cannot read unset and patches with whatever it holds.
        {"count missing", R"({"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"count not a number", R"({"count":"1","indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"count negative", R"({"count":-1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"count fractional", R"({"count":1.5,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"count at 2^31", R"({"count":2147483648,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})",
         "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"patched view with the elements' stride",
         R"({"count":1,"indices":{"bufferView":1,"componentType":5125},"values":{"bufferView":0}})", "",
         R"({"buffer":0,"byteLength":36,"byteStride":12})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json =
            std::string(R"({"accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0,"sparse":)") +
            c.sparse + R"(}],"bufferViews":[)" + c.view + R"(,{"buffer":0,"byteOffset":36,"byteLength":12}],
            "buffers":[{"byteLength":48}]})";
        EXPECT_EQ(glb_container_error(glb_of(json, std::vector<uint8_t>(48))), c.error);
    }
}

// The importer sizes a strip's or fan's faces as its count less one or two, unsigned, and a line
// loop through one index wrote past its faces: primitives too short for their mode are refused.
TEST(GlbFile, PrimitivesTooShortForTheirModeAreRefused)
{
    struct Case {
        const char* name;
        int mode;
        int positions; // no attributes at all when negative
        int indices;   // no indices when negative
        const char* error;
    };
    const Case cases[] = {
        {"line strip of no vertices", 3, 0, -1, "binary glTF mesh 0 has too few vertices for its primitive mode"},
        {"line strip of one vertex", 3, 1, -1, ""},
        {"line strip without attributes", 3, -1, -1, "binary glTF mesh 0 has too few vertices for its primitive mode"},
        {"triangle strip of one index", 5, 4, 1, "binary glTF mesh 0 has too few indices for its primitive mode"},
        {"triangle fan of two vertices", 6, 2, -1, ""},
        {"line loop of one index", 2, 4, 1, "binary glTF mesh 0 has too few indices for its primitive mode"},
        {"line loop of two indices", 2, 4, 2, ""},
        {"line loop of one vertex", 2, 1, -1, ""},
        {"triangles of one index", 4, 4, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string primitive = R"("mode":)" + std::to_string(c.mode);
        if (c.positions >= 0)
            primitive += R"(,"attributes":{"POSITION":0})";
        if (c.indices >= 0)
            primitive += R"(,"indices":1)";
        const std::string json = R"({"accessors":[{"type":"VEC3","componentType":5126,"count":)" +
                                 std::to_string(std::max(c.positions, 0)) +
                                 R"(},{"type":"SCALAR","componentType":5125,"count":)" +
                                 std::to_string(std::max(c.indices, 0)) + R"(}],"meshes":[{"primitives":[{)" + primitive +
                                 "}]}]}";
        EXPECT_EQ(glb_json_error(json), c.error);
    }
}

// The importer steps through indices by their view's stride whenever one is set, and takes a sparse
// index accessor's patched copy: the check read other indices than it did (32-bit indices 0, 1, 2 on
// a view of stride 1 were 0x01000000 to it, and crashed it in a line loop). Such index accessors are
// refused, whatever the index width and the primitive mode.
TEST(GlbFile, IndicesTheImporterReadsOtherwiseAreRefused)
{
    struct Width {
        int component;
        size_t bytes;
    };
    const Width widths[] = {{5121, 1}, {5123, 2}, {5125, 4}};
    const std::string strided = "binary glTF index accessor 1 lies in a buffer view with a stride";
    const std::string sparse = "binary glTF index accessor 1 is sparse";
    // Views 2 and 3 hold a patch writing 7 at position 1.
    const std::string patch = R"(,"sparse":{"count":1,"indices":{"bufferView":2,"componentType":5125},"values":{"bufferView":3}})";
    struct Case {
        std::string name;
        std::string index_view;     // members added to view 1
        std::string index_accessor; // members of accessor 1 after its type
        std::string error;
    };
    for (const Width& width : widths) {
        const std::string component = R"("componentType":)" + std::to_string(width.component);
        std::vector<Case> cases = {
            {"packed", "", component + R"(,"bufferView":1)", ""},
            {"sparse", "", component + R"(,"bufferView":1)" + patch, sparse},
            {"sparse without a view", "", component + patch, sparse},
        };
        for (size_t stride : {size_t{1}, size_t{2}, size_t{3}, width.bytes + 1})
            cases.push_back({"stride " + std::to_string(stride), R"(,"byteStride":)" + std::to_string(stride),
                             component + R"(,"bufferView":1)", strided});
        for (int mode = 0; mode <= 6; ++mode) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + ", " + std::to_string(8 * width.bytes) + "-bit, mode " + std::to_string(mode));
                const std::string json = R"({"accessors":[{"type":"VEC3","componentType":5126,"count":3,"bufferView":0},
                    {"type":"SCALAR",)" + c.index_accessor + R"(,"count":4}],
                    "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":64)" +
                                         c.index_view + R"(},
                                   {"buffer":0,"byteOffset":100,"byteLength":4},{"buffer":0,"byteOffset":104,"byteLength":4}],
                    "buffers":[{"byteLength":108}],
                    "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":)" +
                                         std::to_string(mode) + "}]}]}";
                std::vector<uint8_t> binary(108, 0);
                const uint8_t indices[4] = {0, 1, 2, 0};
                for (size_t i = 0; i < 4; ++i)
                    binary[36 + i * width.bytes] = indices[i];
                binary[100] = 1;
                binary[104] = 7;
                EXPECT_EQ(glb_container_error(glb_of(json, binary)), c.error);
            }
        }
    }
}

// An index accessor that many primitives share is read once, and checked against each primitive's
// vertices.
TEST(GlbFile, SharedIndicesAreCheckedAgainstEachPrimitive)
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
        const std::string json = R"({"accessors":[{"type":"VEC3","componentType":5126,"count":5,"bufferView":0},
            {"type":"VEC3","componentType":5126,"count":4,"bufferView":0},
            {"type":"SCALAR","componentType":5121,"count":3,"bufferView":1}],
            "bufferViews":[{"buffer":0,"byteLength":60},{"buffer":0,"byteOffset":60,"byteLength":3}],
            "buffers":[{"byteLength":63}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":)" + std::to_string(c.first_positions) +
                                 R"(},"indices":2,"mode":2}]},
                      {"primitives":[{"attributes":{"POSITION":)" + std::to_string(c.second_positions) +
                                 R"(},"indices":2,"mode":2}]}]})";
        std::vector<uint8_t> binary(63, 0);
        binary[61] = 4;
        binary[62] = 1;
        EXPECT_EQ(glb_container_error(glb_of(json, binary)), c.error);
    }
}

// Whether a picture was decoded beside the import by a helper, after it here, or failed there and
// was decoded again here, the texels are the ones decoding the imported scene's image gives.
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
                const DecodedImage taken = import.take_image(i);
                const DecodedImage expected = decode_embedded_image(*import.scene()->mTextures[i]);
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
// is checked before the import as one with the indices in the chunk: the importer crashed on a line
// loop through such an index. The importer meets only the bytes of files the check has read, and
// none outside the model's folder.
TEST(ModelImport, BuffersBesideTheFileAreCheckedBeforeTheImport)
{
    const std::vector<uint8_t> crashing = file_bytes(fuzz_corpus / "line_loop_index_past_vertices");
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::vector<uint8_t> crashing_binary = chunks_of(crashing).binary;
    const std::vector<uint8_t> sound_binary = chunks_of(sound).binary;
    const std::string data_uri = "data:application/octet-stream;base64,";
    struct Case {
        const char* name;
        std::vector<uint8_t> model;
        const std::vector<uint8_t>* beside; // written as "models/beside.bin" and "outside.bin"
        const char* error;
    };
    const Case cases[] = {
        {"indices past the vertices in a data URI",
         views_in_second_buffer(crashing, data_uri + base64_of(crashing_binary)), nullptr,
         "binary glTF mesh 0 has an index past its vertices"},
        {"indices past the vertices in a file beside the model", views_in_second_buffer(crashing, "beside.bin"),
         &crashing_binary, "binary glTF mesh 0 has an index past its vertices"},
        {"sound data URI", views_in_second_buffer(sound, data_uri + base64_of(sound_binary)), nullptr, ""},
        {"sound file beside the model", views_in_second_buffer(sound, "beside.bin"), &sound_binary, ""},
        {"sound file outside the model's folder", views_in_second_buffer(sound, "../outside.bin"), &sound_binary,
         "binary glTF buffer 1 file \"../outside.bin\" lies outside the model's folder"},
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

// Crafted files that passed the check and crashed the importer (or, in points mode, imported an index
// past the vertices) are refused with one line each.
TEST(ModelImport, CraftedFilesAreRefusedBeforeTheImport)
{
    struct Case {
        const char* file; // in the model fuzz corpus
        const char* error;
    };
    const Case cases[] = {
        {"line_loop_index_view_with_stride", "binary glTF index accessor 1 lies in a buffer view with a stride"},
        {"points_index_view_with_stride", "binary glTF index accessor 1 lies in a buffer view with a stride"},
        {"line_loop_sparse_indices", "binary glTF index accessor 1 is sparse"},
        {"line_loop_sparse_indices_without_view", "binary glTF index accessor 1 is sparse"},
        {"sparse_positions_on_view_with_stride", "binary glTF accessor 0 is sparse on a buffer view with a stride"},
        {"draco_compressed_primitive", "binary glTF mesh 0 is compressed with Draco"},
        {"sparse_count_missing", "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"sparse_count_negative", "binary glTF accessor 0 has a sparse count that is missing or not a whole number below 2^31"},
        {"buffer_named_as_the_model_in_memory", "binary glTF buffer 1 file \"$$$___magic___$$$.bin\" could not be "
                                                "read: the importer keeps that name for the model itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        std::filesystem::copy_file(fuzz_corpus / c.file, dir.path / "model.glb");
        const ModelImport import((dir.path / "model.glb").string(), nullptr);
        EXPECT_EQ(import.scene(), nullptr);
        EXPECT_EQ(import.error(), c.error);
    }
}

// The importer is chosen by the file's name no more: a checked binary glTF loads whatever its name,
// and nothing but the binary glTF importer reads the file (another took a file that importer refused,
// by a few bytes of its content, and read it unchecked).
TEST(ModelImport, OnlyTheBinaryGltfImporterReadsTheFile)
{
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::string obj_text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // A sound binary glTF, but of glTF version 1, with lines of an OBJ file in its first bytes.
    const std::string obj_lines = "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::vector<uint8_t> version_1 =
        glb_of(R"({"asset":{"version":"1.0"}})", std::vector<uint8_t>(obj_lines.begin(), obj_lines.end()));
    struct Case {
        const char* name;
        std::string file_name;
        std::vector<uint8_t> bytes;
        unsigned meshes; // no scene when 0
        const char* error; // not compared when null
    };
    const Case cases[] = {
        {"binary glTF named .obj", "model.obj", sound, 3, ""},
        {"binary glTF without an extension", "model", sound, 3, ""},
        {"OBJ named .glb", "model.glb", {obj_text.begin(), obj_text.end()}, 0, "not a binary glTF file"},
        {"binary glTF of version 1 with OBJ lines", "model.glb", version_1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path model = dir.write(c.file_name, std::string(c.bytes.begin(), c.bytes.end()));
        const ModelImport import(model.string(), nullptr);
        EXPECT_EQ(import.scene() ? import.scene()->mNumMeshes : 0u, c.meshes) << import.error();
        EXPECT_EQ(import.scene() == nullptr, c.meshes == 0);
        if (c.error) {
            EXPECT_EQ(import.error(), c.error);
        }
    }
}

// A file beside the model is read only when it is a regular file inside the model's folder, through
// whatever links lead to it, opened once and without blocking; so is the model file itself.
TEST(ModelImport, FilesBesideTheModelAreRegularFilesInsideItsFolder)
{
    const std::vector<uint8_t> sound = file_bytes(fixtures / "three_meshes.glb");
    const std::vector<uint8_t> sound_binary = chunks_of(sound).binary;
    const std::vector<uint8_t> model = views_in_second_buffer(sound, "beside.bin");
    const std::string outside = "binary glTF buffer 1 file \"beside.bin\" could not be read: it leads outside its folder";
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
         ""},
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

TEST(TextureReference, ResolvesByNumberOrByFileName)
{
    const std::vector<std::string> seven = {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png"};
    const std::vector<std::string> named = {"C:\\art\\stone.png", "textures/wood.png", "plain.png", "dir\\sub/x.png"};
    struct Case {
        const char* path;
        const std::vector<std::string>* names;
        int32_t expected;
    };
    const Case cases[] = {
        {"*0", &seven, 0},
        {"*6", &seven, 6},
        {"*7", &seven, -1},
        {"*-1", &seven, -1},
        {"*", &seven, -1},
        {"models/stone.png", &named, 0},       // forward-slash folder against a backslash one
        {"C:\\other\\wood.png", &named, 1},    // backslash folder against a forward-slash one
        {"plain.png", &named, 2},
        {"x.png", &named, 3},                  // the name after the last "/" even when a "\" precedes it
        {"Plain.png", &named, -1},             // byte for byte
        {"missing.png", &named, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_texture_reference(c.path, *c.names), c.expected) << c.path;
}

using ModelTest = EngineTest;

TEST_F(ModelTest, MeshesMergeWithRunningOffsets)
{
    Model* model = engine->models->create("three_meshes.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshes.size(), 3u);

    struct Expected {
        uint32_t vertices;
        int32_t vertex_offset, normal_offset, texcoord_offset, index_offset;
    };
    const Expected expected[] = {{4, 0, 0, 0, 0}, {3, 16, 16, 8, 6}, {5, 28, 28, 8, 9}};
    std::vector<float> verts, normals, texcoords;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < 3; ++i) {
        const Mesh& mesh = *model->meshes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(mesh.vertex_count, expected[i].vertices);
        EXPECT_EQ(mesh.vertex_float_offset, expected[i].vertex_offset);
        EXPECT_EQ(mesh.normal_float_offset, expected[i].normal_offset);
        EXPECT_EQ(mesh.texcoord_float_offset, expected[i].texcoord_offset);
        EXPECT_EQ(mesh.index_offset, expected[i].index_offset);
        EXPECT_EQ(mesh.index_count, 3 * mesh.face_count);
        verts.insert(verts.end(), mesh.vertices.begin(), mesh.vertices.end());
        normals.insert(normals.end(), mesh.normals.begin(), mesh.normals.end());
        texcoords.insert(texcoords.end(), mesh.texcoords.begin(), mesh.texcoords.end());
        indices.insert(indices.end(), mesh.indices.begin(), mesh.indices.end());
    }
    EXPECT_TRUE(model->meshes[1]->texcoords.empty());

    EXPECT_EQ(model->vertex_buffer->size, 192u);
    EXPECT_EQ(model->normal_buffer->size, 192u);
    EXPECT_EQ(model->texcoord_buffer->size, 72u);
    EXPECT_EQ(model->index_buffer->size, 72u);
    EXPECT_EQ(buffer_contents<float>(*model->vertex_buffer), verts);
    EXPECT_EQ(buffer_contents<float>(*model->normal_buffer), normals);
    EXPECT_EQ(buffer_contents<float>(*model->texcoord_buffer), texcoords);
    EXPECT_EQ(buffer_contents<uint32_t>(*model->index_buffer), indices);
    EXPECT_EQ(model->vertex_buffer->name, "Buff Verts");

    EXPECT_EQ(bound_storage(model_index_binding), model->index_buffer->id);
    EXPECT_EQ(bound_storage(model_vertex_binding), model->vertex_buffer->id);
    EXPECT_EQ(bound_storage(model_normal_binding), model->normal_buffer->id);
    EXPECT_EQ(bound_storage(model_texcoord_binding), model->texcoord_buffer->id);
}

TEST_F(ModelTest, SceneWithCamerasLoadsAndLightsTakeRootChildPositions)
{
    Model* model = engine->models->create("three_meshes.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->scene, nullptr);
    EXPECT_TRUE(model->root->child_by_name.contains("Eye"));

    ASSERT_EQ(model->lights.size(), 2u);
    EXPECT_EQ(model->lights[0].name, "Lamp");
    EXPECT_EQ(model->lights[0].position, (vec3{1, 2, 3}));
    // A grandchild of the root is not searched: the light keeps the position stored in the file.
    EXPECT_EQ(model->lights[1].name, "Deep");
    EXPECT_EQ(model->lights[1].position, (vec3{0, 0, 0}));
}

TEST_F(ModelTest, EmbeddedImagesBecomeModelTexturesInFileOrder)
{
    Model* model = engine->models->create("images.glb", fixtures).element;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->textures.size(), 5u);

    struct Expected {
        uint32_t format;
        int32_t size;
        uint8_t first_texel[4];
    };
    // Grey images are expanded to four channels; the one that is no image is a 1 x 1 stand-in.
    const Expected expected[] = {
        {GL_RGBA8, 2, {200, 200, 200, 255}},
        {GL_RGBA8, 2, {150, 150, 150, 150}},
        {GL_SRGB8, 2, {100, 100, 100, 255}},
        {GL_SRGB8_ALPHA8, 2, {50, 50, 50, 50}},
        {GL_RGBA8, 1, {0, 0, 0, 0}},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Texture* texture = model->textures[i];
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->model_owned);
        EXPECT_EQ(texture->internal_format, expected[i].format);
        EXPECT_EQ(texture->width, expected[i].size);
        EXPECT_EQ(texture->height, expected[i].size);
        EXPECT_EQ(texture->desc.wrap_s, GL_MIRRORED_REPEAT);
        EXPECT_EQ(texture->desc.min_filter, GL_LINEAR_MIPMAP_LINEAR);
        // The sRGB formats read back decoded, so only the linear ones are compared by value.
        if (expected[i].format == GL_RGBA8) {
            std::vector<uint8_t> texels(4 * expected[i].size * expected[i].size);
            glGetTextureImage(texture->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                              texels.data());
            EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4),
                      std::vector<uint8_t>(expected[i].first_texel, expected[i].first_texel + 4));
        }
        // Mesh i's material names image i ("*i"): the stand-in keeps the numbering.
        ASSERT_EQ(model->meshes[i]->diffuse_textures.count, 1u);
        EXPECT_EQ(model->meshes[i]->diffuse_textures[0], texture);
    }
}

TEST_F(ModelTest, GameModelHoldsEveryObjectWithTexturesAndColliders)
{
    testing::internal::CaptureStdout();
    Model* model = engine->models->create("assets/models/cube3.glb").element;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->root, nullptr);

    struct Expected {
        const char* name;
        bool collider;
        bool dynamic;
        bool unlocked;
    };
    const Expected objects[] = {
        {"_Player", true, true, false},          {"_Wall", true, false, false},
        {"_Door", false, false, false},          {"_Torch", false, false, false},
        {"_EnemyBababooey", true, false, false}, {"_EnemyHuhcat", true, false, false},
        {"_EnemyPipefalling", true, false, false}, {"_EnemyVineboom", true, false, true},
        {"Floor", true, false, false},
    };
    for (const Expected& e : objects) {
        SCOPED_TRACE(e.name);
        auto it = model->root->child_by_name.find(e.name);
        ASSERT_NE(it, model->root->child_by_name.end());
        const SceneNode& node = *it->second;
        ASSERT_GE(node.meshes.count, 1u);
        ASSERT_EQ(node.meshes[0]->diffuse_textures.count, 1u);
        EXPECT_TRUE(node.meshes[0]->diffuse_textures[0]->model_owned);
        EXPECT_FALSE(node.meshes[0]->texcoords.empty());
        EXPECT_EQ(node.shape != nullptr, e.collider);
        EXPECT_EQ(node.dynamic, e.dynamic);
        EXPECT_EQ(!node.lock_rotation[0], e.unlocked);
        EXPECT_EQ(node.position, (vec3{0, 0, 0}));
    }
    // A wall fills one 2-unit cell.
    const Mesh& wall = *model->root->child_by_name.at("_Wall")->meshes[0];
    for (size_t v = 0; v < wall.vertices.size(); v += 4)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(std::abs(wall.vertices[v + k]), 1.0f);
    EXPECT_EQ(model->textures.size(), 9u);
}

TEST_F(ModelTest, MissingFileLeavesAnEmptyModel)
{
    TempDir dir;
    Model* model = engine->models->create("missing.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->root->children.count, 0u);
    ASSERT_NE(model->vertex_buffer, nullptr);
    EXPECT_EQ(model->vertex_buffer->size, 0u);
    EXPECT_EQ(bound_storage(model_vertex_binding), model->vertex_buffer->id);
    EXPECT_EQ(model->watcher, nullptr);
}

TEST_F(ModelTest, FileTheImporterWouldCrashOnLeavesAnEmptyModel)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = media_type_without_slash();
    dir.write("bad.glb", std::string(bytes.begin(), bytes.end()));
    Model* model = engine->models->create("bad.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    EXPECT_TRUE(model->textures.empty());
    ASSERT_NE(model->root, nullptr);
    EXPECT_EQ(model->root->children.count, 0u);
}

// The importer is never handed a file the check could not read (it would read the path itself, unchecked):
// the load fails with one line that names the file and why.
TEST_F(ModelTest, FileThatCannotBeReadIsReportedAndNotImported)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path / "model.glb");
    LogCapture log;
    Model* model = engine->models->create("model.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->meshes.empty());
    const std::string expected = "Model file could not be imported: " + (dir.path / "model.glb").string() +
                                 " (cannot read the file: Is a directory)";
    EXPECT_NE(log.text().find(expected), std::string::npos) << expected;
}

struct ModelEventTest : EngineTest {
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = fake_clock;
        return o;
    }
};

TEST_F(ModelEventTest, ReloadWaitsUntilGlbEventsHaveBeenQuietForMoreThan150Ms)
{
    Model* model = engine->models->create().element;
    ASSERT_NE(model, nullptr);
    // An event, or with a null name the end of a frame, which reloads or not.
    struct Step {
        int32_t at_ms;
        const wchar_t* name;
        WatchEvent event;
        bool reload;
    };
    const Step steps[] = {
        {1000, L"scene.glb", WatchEvent::modified, false},
        {1100, nullptr, {}, false}, // still being written
        {1120, L"scene.glb", WatchEvent::modified, false},
        {1200, nullptr, {}, false},
        {1270, nullptr, {}, false}, // exactly 150 ms after the last write
        {1271, nullptr, {}, true},  // the last write wins
        {1300, nullptr, {}, false},
        {1400, L"scene.glb", WatchEvent::moved_from, false},
        {1500, L"scene.glb", WatchEvent::added, false}, // pushes the quiet time on
        {1600, nullptr, {}, false},
        {1700, nullptr, {}, true},
        {1800, L"sub/scene.glb", WatchEvent::modified, false},
        {2000, nullptr, {}, true},
        {2100, L"scene.glb", WatchEvent::added, false},
        {2200, L"scene.glb", WatchEvent::removed, false},
        {2300, L"scene.glb", WatchEvent::moved_to, false},
        {2400, L"X.GLB", WatchEvent::modified, false},
        {2500, L"scene.gltf", WatchEvent::modified, false},
        {3000, nullptr, {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        fake_now = step.at_ms;
        if (step.name) {
            model->on_file_event(step.name, step.event);
            EXPECT_EQ(model->last_event_clock.load(), step.at_ms);
            continue;
        }
        engine->reinit = 0;
        engine->end_frame();
        EXPECT_EQ(engine->reinit, step.reload ? 1 : 0);
    }
}

TEST_F(ModelEventTest, SlowlyWrittenModelFileReloadsOnceTheWritesSettle)
{
    TempDir watched, written;
    std::filesystem::copy_file(fixtures / "three_meshes.glb", watched.path / "scene.glb");
    Model* model = engine->models->create("scene.glb", watched.path).element;
    ASSERT_NE(model, nullptr);
    engine->model = model;
    ASSERT_FALSE(model->meshes.empty());
    // Events are delivered by hand for a file the watcher does not see, so none arrive on their own.
    model->path = (written.path / "scene.glb").string();
    std::ifstream whole_file(fixtures / "three_meshes.glb", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(whole_file)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string& bytes) {
        std::ofstream(model->path, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto event_then_frame = [&](int32_t event_ms, int32_t frame_ms) {
        fake_now = event_ms;
        model->on_file_event(L"scene.glb", WatchEvent::modified);
        fake_now = frame_ms;
        engine->end_frame();
    };

    // An exporter writing in pieces, 100 ms apart, with frames in between.
    write(whole.substr(0, 100));
    event_then_frame(1000, 1050);
    write(whole.substr(0, whole.size() / 2));
    event_then_frame(1100, 1150);
    write(whole);
    event_then_frame(1200, 1400);
    EXPECT_FALSE(model->meshes.empty()) << "the reload read the file before its last write";

    // A reload of a broken file fails; the next change is read again.
    write(whole.substr(0, 100));
    event_then_frame(2000, 2200);
    EXPECT_TRUE(model->meshes.empty());
    write(whole);
    event_then_frame(2300, 2500);
    EXPECT_FALSE(model->meshes.empty());
}

TEST_F(ModelEventTest, WritingTheModelFileRequestsAReload)
{
    fake_now = 10'000;
    TempDir dir;
    std::filesystem::copy_file(fixtures / "three_meshes.glb", dir.path / "scene.glb");
    Model* model = engine->models->create("scene.glb", dir.path).element;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->watcher, nullptr);
    EXPECT_TRUE(model->watcher->single_file);
    engine->reload_requested = false;

    std::ofstream(dir.path / "scene.glb", std::ios::binary | std::ios::app) << ' ';
    // The bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!model->change_pending && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(model->change_pending);
    fake_now = 10'200;
    EXPECT_TRUE(model->take_settled_change(engine->clock()));
}
