#include "engine/model/GlbFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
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

// Walks the container of `bytes`.
Container walk_container(std::span<const uint8_t> bytes)
{
    const uint64_t size = bytes.size();
    if (size < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return {"not a binary glTF file"};
    if (size < header_bytes)
        return {"binary glTF header cut short"};
    const uint8_t* header = bytes.data();
    const uint64_t total = little_endian(header + 8);
    if (total < header_bytes || total > size)
        return {"binary glTF length past the end of the file"};
    Container container;
    for (uint64_t at = header_bytes; at < total;) {
        if (at + chunk_header_bytes > total)
            return {"binary glTF chunk header cut short"};
        const uint8_t* chunk = bytes.data() + at;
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

// Looks at every string of the document and stops at the first hazard, while handing every event on
// to the document being built. A duplicated key is one: the importer takes the first, a JSON object
// the last, so the checks below would see another file.
struct JsonHazards {
    using Ch = char;
    rapidjson::Document& document;
    std::string error;
    std::string_view last_key;
    // The keys of each open object, checked for twins when it closes (sorted: a large object cannot
    // make the check quadratic); kept per depth and reused, so objects cost no allocation.
    std::vector<std::vector<std::string_view>> object_keys;
    size_t depth = 0;

    explicit JsonHazards(rapidjson::Document& document)
        : document(document)
    {
    }

    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        const std::string_view value(text, length);
        if (last_key == "mimeType")
            error = media_type_error(value);
        if (error.empty() && value.starts_with("data:"))
            error = data_uri_error(value);
        return error.empty() && document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        last_key = std::string_view(text, length);
        object_keys[depth - 1].push_back(last_key);
        return document.Key(text, length, copy);
    }
    bool StartObject()
    {
        if (object_keys.size() < ++depth)
            object_keys.emplace_back();
        return document.StartObject();
    }
    bool EndObject(rapidjson::SizeType members)
    {
        std::vector<std::string_view>& keys = object_keys[--depth];
        std::sort(keys.begin(), keys.end());
        const auto twin = std::adjacent_find(keys.begin(), keys.end());
        if (twin != keys.end())
            error = "binary glTF object with the key \"" + std::string(*twin) + "\" twice";
        keys.clear();
        return error.empty() && document.EndObject(members);
    }
    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned i) { return document.Uint(i); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t i) { return document.Uint64(i); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return document.RawNumber(text, length, copy);
    }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document.EndArray(elements); }
};

using JsonValue = rapidjson::Value;

// An unsigned member of `object`, or `otherwise` when it is missing or not an unsigned integer (the
// importer then takes its default too).
uint64_t unsigned_member(const JsonValue& object, const char* name, uint64_t otherwise = 0)
{
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsUint64() ? it->value.GetUint64() : otherwise;
}

// Whether `length` bytes from `offset` lie inside `limit` bytes, without the sum wrapping.
bool fits(uint64_t offset, uint64_t length, uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

// The bytes of one element of `accessor` as the importer reads them: it takes a missing or unknown
// type as SCALAR and a component type that is missing or not an unsigned integer as one byte. Zero
// for a component type it refuses.
uint64_t element_bytes(const JsonValue& accessor)
{
    static const std::map<std::string_view, uint64_t> components = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    uint64_t count = 1;
    if (const auto type = accessor.FindMember("type"); type != accessor.MemberEnd() && type->value.IsString()) {
        const auto known = components.find(std::string_view(type->value.GetString(), type->value.GetStringLength()));
        if (known != components.end())
            count = known->second;
    }
    const auto component_type = accessor.FindMember("componentType");
    if (component_type == accessor.MemberEnd() || !component_type->value.IsUint64())
        return count;
    const uint64_t component = component_type->value.GetUint64();
    const uint64_t bytes = component == 5120 || component == 5121   ? 1
                           : component == 5122 || component == 5123 ? 2
                           : component == 5125 || component == 5126 ? 4
                                                                    : 0;
    return bytes * count;
}

const JsonValue* array_member(const JsonValue& document, const char* name)
{
    if (!document.IsObject())
        return nullptr;
    const auto it = document.FindMember(name);
    return it != document.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// The importer copies an accessor's elements without checking that they lie inside its buffer
// view, or the view inside its buffer.
std::string accessor_error(const JsonValue& document)
{
    const JsonValue* accessors = array_member(document, "accessors");
    const JsonValue* views = array_member(document, "bufferViews");
    const JsonValue* buffers = array_member(document, "buffers");
    if (!accessors || !views)
        return {};
    for (rapidjson::SizeType a = 0; a < accessors->Size(); ++a) {
        const JsonValue& accessor = (*accessors)[a];
        if (!accessor.IsObject())
            continue;
        const uint64_t view_index = unsigned_member(accessor, "bufferView", views->Size());
        const uint64_t element = element_bytes(accessor);
        if (view_index >= views->Size() || element == 0 || !(*views)[static_cast<rapidjson::SizeType>(view_index)].IsObject())
            continue;
        const JsonValue& view = (*views)[static_cast<rapidjson::SizeType>(view_index)];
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
    for (rapidjson::SizeType v = 0; v < views->Size(); ++v) {
        const JsonValue& view = (*views)[v];
        if (!view.IsObject() || !buffers)
            continue;
        const uint64_t buffer = unsigned_member(view, "buffer", buffers->Size());
        if (buffer >= buffers->Size() || !(*buffers)[static_cast<rapidjson::SizeType>(buffer)].IsObject())
            continue;
        if (!fits(unsigned_member(view, "byteOffset"), unsigned_member(view, "byteLength"),
                  unsigned_member((*buffers)[static_cast<rapidjson::SizeType>(buffer)], "byteLength")))
            return "binary glTF buffer view " + std::to_string(v) + " runs past its buffer";
    }
    return {};
}

// The element at `index` of `array` when it is an object, or null.
const JsonValue* object_at(const JsonValue* array, uint64_t index)
{
    if (!array || index >= array->Size())
        return nullptr;
    const JsonValue& element = (*array)[static_cast<rapidjson::SizeType>(index)];
    return element.IsObject() ? &element : nullptr;
}

// Whether an index of `count` elements `stride` bytes apart, each read from its first `Width` bytes
// (a fixed width lets the compiler read each index with one load), is `vertices` or more.
template <size_t Width>
bool any_index_past(const uint8_t* bytes, uint64_t count, uint64_t stride, uint64_t vertices)
{
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, bytes + i * stride, Width);
        if (index >= vertices)
            return true;
    }
    return false;
}

// The POSITION accessor of `primitive`, or null when it has none.
const JsonValue* positions_of(const JsonValue& primitive, const JsonValue* accessors)
{
    const auto attributes = primitive.FindMember("attributes");
    if (attributes == primitive.MemberEnd() || !attributes->value.IsObject())
        return nullptr;
    return object_at(accessors, unsigned_member(attributes->value, "POSITION", UINT64_MAX));
}

// The first error `check(mesh, primitive)` finds among the primitives of the scene's meshes.
template <typename Check>
std::string primitive_error(const JsonValue& document, Check&& check)
{
    const JsonValue* meshes = array_member(document, "meshes");
    if (!meshes)
        return {};
    for (rapidjson::SizeType m = 0; m < meshes->Size(); ++m) {
        const JsonValue* primitives = array_member((*meshes)[m], "primitives");
        if (!primitives)
            continue;
        for (const JsonValue& primitive : primitives->GetArray()) {
            if (!primitive.IsObject())
                continue;
            if (std::string error = check(m, primitive); !error.empty())
                return error;
        }
    }
    return {};
}

// The importer keeps a face whose index lies past the primitive's vertices unfilled and later reads
// through it (a line loop with such indices crashed it), so every index of the file's own buffer is
// checked against the vertex count. `binary` is the file's binary chunk.
std::string index_error(const JsonValue& document, std::span<const uint8_t> binary)
{
    const JsonValue* accessors = array_member(document, "accessors");
    const JsonValue* views = array_member(document, "bufferViews");
    return primitive_error(document, [&](rapidjson::SizeType m, const JsonValue& primitive) -> std::string {
        const JsonValue* indices = object_at(accessors, unsigned_member(primitive, "indices", UINT64_MAX));
        if (!indices)
            return {};
        const JsonValue* view = object_at(views, unsigned_member(*indices, "bufferView", UINT64_MAX));
        const uint64_t element = element_bytes(*indices);
        if (!view || unsigned_member(*view, "buffer") != 0 || element == 0)
            return {};
        const uint64_t count = unsigned_member(*indices, "count");
        const uint64_t stride = std::max(unsigned_member(*view, "byteStride"), element);
        // Stride and count are bounded by the accessor check; the read stays inside the chunk.
        const uint64_t start = unsigned_member(*view, "byteOffset") + unsigned_member(*indices, "byteOffset");
        const uint64_t length = count > 0 ? stride * (count - 1) + element : 0;
        if (count == 0 || !fits(start, length, binary.size()))
            return {};
        const uint8_t* bytes = binary.data() + start;
        // A primitive without positions has no vertices, so any index of it is past them (the
        // importer left a line loop of such a primitive unfilled and crashed on it). The importer
        // reads an index from the first four bytes of a wider element too.
        const JsonValue* positions = positions_of(primitive, accessors);
        const uint64_t vertices = positions ? unsigned_member(*positions, "count") : 0;
        const bool past = element == 1   ? any_index_past<1>(bytes, count, stride, vertices)
                          : element == 2 ? any_index_past<2>(bytes, count, stride, vertices)
                          : element == 3 ? any_index_past<3>(bytes, count, stride, vertices)
                                         : any_index_past<4>(bytes, count, stride, vertices);
        return past ? "binary glTF mesh " + std::to_string(m) + " has an index past its vertices" : std::string();
    });
}

// The importer sizes a strip's or fan's faces as its count less one or two, unsigned, so a shorter
// one asks for an impossible allocation, and a line loop through a single index writes past its
// faces. The count is the indices' when there are indices, else the positions'.
std::string primitive_count_error(const JsonValue& document)
{
    const JsonValue* accessors = array_member(document, "accessors");
    return primitive_error(document, [&](rapidjson::SizeType m, const JsonValue& primitive) -> std::string {
        const bool indexed = primitive.HasMember("indices");
        const uint64_t mode = unsigned_member(primitive, "mode", 4);
        const uint64_t least = mode == 3 ? 1 : mode == 5 || mode == 6 ? 2 : mode == 2 && indexed ? 2 : 0;
        if (least == 0)
            return {};
        const JsonValue* counted = positions_of(primitive, accessors);
        if (indexed) {
            counted = object_at(accessors, unsigned_member(primitive, "indices", UINT64_MAX));
            if (!counted)
                return {};
        }
        if ((counted ? unsigned_member(*counted, "count") : 0) >= least)
            return {};
        return "binary glTF mesh " + std::to_string(m) + " has too few " + (indexed ? "indices" : "vertices") +
               " for its primitive mode";
    });
}

// Where each image of the file's image list lies in the binary chunk, in list order; images stored
// elsewhere (another buffer, a URI) or whose view does not lie inside the chunk are left out.
std::vector<GlbImage> binary_images(const JsonValue& document, uint64_t binary_length)
{
    std::vector<GlbImage> found;
    const JsonValue* images = array_member(document, "images");
    const JsonValue* views = array_member(document, "bufferViews");
    if (!images || binary_length == 0)
        return found;
    for (rapidjson::SizeType i = 0; i < images->Size(); ++i) {
        const JsonValue* image = object_at(images, i);
        const JsonValue* view = image ? object_at(views, unsigned_member(*image, "bufferView", UINT64_MAX)) : nullptr;
        if (!view || unsigned_member(*view, "buffer") != 0)
            continue;
        const uint64_t offset = unsigned_member(*view, "byteOffset");
        const uint64_t length = unsigned_member(*view, "byteLength");
        if (fits(offset, length, binary_length))
            found.push_back({i, offset, length});
    }
    return found;
}

// Checks the scene; when it is sound and `images` is given, also lists where its images lie.
std::string scene_error(std::string_view json, std::span<const uint8_t> binary,
                        std::vector<GlbImage>* images = nullptr)
{
    // Parsed in place: strings and keys stay in this copy, so the checks can hold views of them. The
    // iterative parser keeps deep nesting off the call stack. The parser's UTF-8 check reads a
    // sequence's continuation bytes before it looks at them, past the terminating NUL when the text
    // ends inside one: the NULs after it keep those reads inside the copy.
    std::string text(up_to_nul(json));
    text.append(3, '\0');
    rapidjson::Document document;
    JsonHazards hazards{document};
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::Reader reader;
    constexpr unsigned flags =
        rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    auto parse = [&](rapidjson::Document&) { return !reader.Parse<flags>(stream, hazards).IsError(); };
    document.Populate(parse);
    if (!hazards.error.empty())
        return hazards.error;
    if (reader.HasParseError())
        return "binary glTF scene is not valid JSON";
    std::string error = accessor_error(document);
    if (error.empty())
        error = primitive_count_error(document);
    if (error.empty())
        error = index_error(document, binary);
    if (error.empty() && images)
        *images = binary_images(document, binary.size());
    return error;
}

} // namespace

std::string glb_json_error(std::string_view json)
{
    return scene_error(json, {});
}

GlbContents read_glb(std::span<const uint8_t> bytes)
{
    const Container container = walk_container(bytes);
    if (!container.error.empty())
        return {container.error, {}};
    GlbContents contents;
    contents.error = scene_error(std::string_view(reinterpret_cast<const char*>(bytes.data() + container.content_offset),
                                                  container.content_length),
                                 bytes.subspan(container.binary_offset, container.binary_length), &contents.images);
    for (GlbImage& image : contents.images)
        image.offset += container.binary_offset;
    return contents;
}

std::string glb_container_error(std::span<const uint8_t> bytes)
{
    return read_glb(bytes).error;
}
