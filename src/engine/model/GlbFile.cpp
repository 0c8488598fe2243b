#include "engine/model/GlbFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

constexpr size_t header_bytes = 12;
constexpr size_t chunk_header_bytes = 8;
// The format's largest stride; a larger one could wrap the end of an accessor past the checks.
constexpr uint64_t max_stride = 252;
// The importer keeps offsets into a data URI's header in signed chars.
constexpr size_t max_data_uri_header = 100;

uint32_t little_endian(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Where the first chunk's bytes lie, and the second's (the binary buffer) when there is one, once
// the container is known to be sound.
struct Container {
    std::string error;
    uint64_t content_offset = 0;
    uint64_t content_length = 0;
    uint64_t binary_offset = 0;
    uint64_t binary_length = 0;
};

// Walks the container through `read(offset, out, count)`, which fills `out` or returns false; only
// the headers are read, so a file is checked without loading its chunks.
template <typename Read>
Container walk_container(uint64_t size, Read&& read)
{
    uint8_t header[header_bytes];
    if (size < 4 || !read(0, header, 4) || std::memcmp(header, "glTF", 4) != 0)
        return {"not a binary glTF file"};
    if (size < header_bytes || !read(0, header, header_bytes))
        return {"binary glTF header cut short"};
    const uint64_t total = little_endian(header + 8);
    if (total < header_bytes || total > size)
        return {"binary glTF length past the end of the file"};
    Container container;
    for (uint64_t at = header_bytes; at < total;) {
        uint8_t chunk[chunk_header_bytes];
        if (at + chunk_header_bytes > total || !read(at, chunk, chunk_header_bytes))
            return {"binary glTF chunk header cut short"};
        const uint64_t length = little_endian(chunk);
        if (at + chunk_header_bytes + length > total)
            return {"binary glTF chunk past the end of the file"};
        if (at == header_bytes) {
            container.content_offset = at + chunk_header_bytes;
            container.content_length = length;
        } else if (container.binary_offset == 0) {
            container.binary_offset = at + chunk_header_bytes;
            container.binary_length = length;
        }
        at += chunk_header_bytes + length;
    }
    if (container.content_offset == 0)
        return {"binary glTF file without a chunk"};
    return container;
}

// The text of a JSON string as the importer's C-string view of it sees it.
std::string_view up_to_nul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

std::string media_type_error(std::string_view type)
{
    type = up_to_nul(type);
    if (!type.empty() && type.find('/') == std::string_view::npos)
        return "binary glTF media type without '/': " + std::string(type);
    return {};
}

std::string data_uri_error(std::string_view uri)
{
    std::string_view header = uri.substr(5);
    if (const size_t comma = header.find(','); comma != std::string_view::npos) {
        if (comma > max_data_uri_header)
            return "binary glTF data URI header longer than " + std::to_string(max_data_uri_header) + " bytes";
        header = header.substr(0, comma);
    }
    return media_type_error(header.substr(0, header.find(';')));
}

// Looks at every string of the document and stops at the first hazard. A duplicated key is one: the
// importer takes the first, a JSON object the last, so the checks below would see another file.
struct JsonHazards : nlohmann::json_sax<nlohmann::json> {
    std::string error;
    std::string last_key;
    std::vector<std::set<std::string>> object_keys;

    bool string(string_t& value) override
    {
        if (last_key == "mimeType")
            error = media_type_error(value);
        if (error.empty() && value.starts_with("data:"))
            error = data_uri_error(value);
        return error.empty();
    }
    bool key(string_t& name) override
    {
        last_key = name;
        if (!object_keys.back().insert(name).second)
            error = "binary glTF object with the key \"" + name + "\" twice";
        return error.empty();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        error = "binary glTF scene is not valid JSON";
        return false;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        object_keys.emplace_back();
        return true;
    }
    bool end_object() override
    {
        object_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
};

// An unsigned member of `object`, or `otherwise` when it is missing or not an unsigned integer (the
// importer then takes its default too).
uint64_t unsigned_member(const nlohmann::json& object, const char* name, uint64_t otherwise = 0)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_number_unsigned() ? it->get<uint64_t>() : otherwise;
}

// Whether `length` bytes from `offset` lie inside `limit` bytes, without the sum wrapping.
bool fits(uint64_t offset, uint64_t length, uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

uint64_t element_bytes(const nlohmann::json& accessor)
{
    static const std::map<std::string, uint64_t> components = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    const auto type = accessor.find("type");
    if (type == accessor.end() || !type->is_string() || !components.contains(type->get<std::string>()))
        return 0;
    const uint64_t component = unsigned_member(accessor, "componentType");
    const uint64_t bytes = component == 5120 || component == 5121   ? 1
                           : component == 5122 || component == 5123 ? 2
                           : component == 5125 || component == 5126 ? 4
                                                                    : 0;
    return bytes * components.at(type->get<std::string>());
}

// The importer copies an accessor's elements without checking that they lie inside its buffer
// view, or the view inside its buffer.
std::string accessor_error(const nlohmann::json& document)
{
    const auto accessors = document.find("accessors");
    const auto views = document.find("bufferViews");
    const auto buffers = document.find("buffers");
    if (accessors == document.end() || !accessors->is_array() || views == document.end() || !views->is_array())
        return {};
    for (size_t a = 0; a < accessors->size(); ++a) {
        const nlohmann::json& accessor = (*accessors)[a];
        const uint64_t view_index = unsigned_member(accessor, "bufferView", views->size());
        const uint64_t element = accessor.is_object() ? element_bytes(accessor) : 0;
        if (view_index >= views->size() || element == 0 || !(*views)[view_index].is_object())
            continue;
        const nlohmann::json& view = (*views)[view_index];
        const uint64_t count = unsigned_member(accessor, "count");
        const uint64_t stride = std::max(unsigned_member(view, "byteStride"), element);
        if (stride > max_stride)
            return "binary glTF buffer view " + std::to_string(view_index) + " has a stride over " +
                   std::to_string(max_stride) + " bytes";
        if (count > (uint64_t{1} << 32) ||
            !fits(unsigned_member(accessor, "byteOffset"), count > 0 ? stride * (count - 1) + element : 0,
                  unsigned_member(view, "byteLength")))
            return "binary glTF accessor " + std::to_string(a) + " runs past its buffer view";
    }
    for (size_t v = 0; v < views->size(); ++v) {
        const nlohmann::json& view = (*views)[v];
        if (!view.is_object() || buffers == document.end() || !buffers->is_array())
            continue;
        const uint64_t buffer = unsigned_member(view, "buffer", buffers->size());
        if (buffer >= buffers->size() || !(*buffers)[buffer].is_object())
            continue;
        if (!fits(unsigned_member(view, "byteOffset"), unsigned_member(view, "byteLength"),
                  unsigned_member((*buffers)[buffer], "byteLength")))
            return "binary glTF buffer view " + std::to_string(v) + " runs past its buffer";
    }
    return {};
}

// The element at `index` of the array member `name`, or null when there is none.
const nlohmann::json* array_element(const nlohmann::json& object, const char* name, uint64_t index)
{
    const auto array = object.find(name);
    if (array == object.end() || !array->is_array() || index >= array->size())
        return nullptr;
    return &(*array)[index];
}

// The importer keeps a face whose index lies past the primitive's vertices unfilled and later reads
// through it (a line loop with such indices crashed it), so every index of the file's own buffer is
// checked against the vertex count. `read_binary(offset, out, count)` reads from the binary chunk.
template <typename ReadBinary>
std::string index_error(const nlohmann::json& document, uint64_t binary_length, ReadBinary&& read_binary)
{
    const auto meshes = document.find("meshes");
    if (meshes == document.end() || !meshes->is_array())
        return {};
    for (size_t m = 0; m < meshes->size(); ++m) {
        const nlohmann::json& mesh = (*meshes)[m];
        const auto primitives = mesh.is_object() ? mesh.find("primitives") : mesh.end();
        if (primitives == mesh.end() || !primitives->is_array())
            continue;
        for (const nlohmann::json& primitive : *primitives) {
            const auto attributes = primitive.is_object() ? primitive.find("attributes") : primitive.end();
            if (attributes == primitive.end() || !attributes->is_object() || !primitive.contains("indices"))
                continue;
            const nlohmann::json* positions =
                array_element(document, "accessors", unsigned_member(*attributes, "POSITION", UINT64_MAX));
            const nlohmann::json* indices =
                array_element(document, "accessors", unsigned_member(primitive, "indices", UINT64_MAX));
            if (!positions || !indices || !positions->is_object() || !indices->is_object())
                continue;
            const nlohmann::json* view =
                array_element(document, "bufferViews", unsigned_member(*indices, "bufferView", UINT64_MAX));
            const uint64_t element = element_bytes(*indices);
            if (!view || !view->is_object() || unsigned_member(*view, "buffer") != 0 || element == 0 || element > 4)
                continue;
            const uint64_t count = unsigned_member(*indices, "count");
            const uint64_t stride = std::max(unsigned_member(*view, "byteStride"), element);
            // Stride and count are bounded by the accessor check; the read stays inside the chunk.
            const uint64_t start = unsigned_member(*view, "byteOffset") + unsigned_member(*indices, "byteOffset");
            const uint64_t length = count > 0 ? stride * (count - 1) + element : 0;
            if (count == 0 || !fits(start, length, binary_length))
                continue;
            std::vector<uint8_t> bytes(length);
            if (!read_binary(start, bytes.data(), bytes.size()))
                continue;
            const uint64_t vertices = unsigned_member(*positions, "count");
            for (uint64_t i = 0; i < count; ++i) {
                uint32_t index = 0;
                std::memcpy(&index, bytes.data() + i * stride, element);
                if (index >= vertices)
                    return "binary glTF mesh " + std::to_string(m) + " has an index past its vertices";
            }
        }
    }
    return {};
}

std::string scene_error(std::string_view json, uint64_t binary_length, const auto& read_binary)
{
    JsonHazards hazards;
    const std::string_view text = up_to_nul(json);
    nlohmann::json::sax_parse(text, &hazards);
    if (!hazards.error.empty())
        return hazards.error;
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    std::string error = accessor_error(document);
    if (error.empty())
        error = index_error(document, binary_length, read_binary);
    return error;
}

} // namespace

std::string glb_json_error(std::string_view json)
{
    return scene_error(json, 0, [](uint64_t, uint8_t*, size_t) { return false; });
}

std::string glb_container_error(std::span<const uint8_t> bytes)
{
    const Container container = walk_container(bytes.size(), [&](uint64_t offset, uint8_t* out, size_t count) {
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    });
    if (!container.error.empty())
        return container.error;
    const auto read_binary = [&](uint64_t offset, uint8_t* out, size_t count) {
        std::memcpy(out, bytes.data() + container.binary_offset + offset, count);
        return true;
    };
    return scene_error(std::string_view(reinterpret_cast<const char*>(bytes.data() + container.content_offset),
                                        container.content_length),
                       container.binary_length, read_binary);
}

std::string glb_file_error(const std::string& path)
{
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return {};
    auto read = [&](uint64_t offset, uint8_t* out, size_t count) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
    };
    const Container container = walk_container(size, read);
    if (!container.error.empty())
        return container.error;
    std::vector<uint8_t> json(container.content_length);
    if (!read(container.content_offset, json.data(), json.size()))
        return {};
    const auto read_binary = [&](uint64_t offset, uint8_t* out, size_t count) {
        return read(container.binary_offset + offset, out, count);
    };
    return scene_error(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()),
                       container.binary_length, read_binary);
}
