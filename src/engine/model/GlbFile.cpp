#include "engine/model/GlbFile.h"

#include <algorithm>
#include <array>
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
// The files beside the model that its buffers are read from, in all: as much as one binary glTF
// file can hold.
constexpr uint64_t max_side_file_bytes = UINT32_MAX;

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
            // The importer looks for the binary chunk at the next multiple of four after the scene,
            // where this walk would not: the check could read other bytes than the importer does.
            if (length % 4 != 0)
                return {"binary glTF scene chunk not a multiple of four bytes long"};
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
        // The importer marks a data URI it has taken apart with this byte and then reads offsets
        // from the bytes after it: such a URI of the file's own would send it outside the string.
        if (last_key == "uri" && value.starts_with('\x10'))
            error = "binary glTF URI beginning with the byte 0x10";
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

// The largest of `count` indices `Width` bytes apart, each read from its first `Width` bytes (a fixed
// width lets the compiler read each index with one load).
template <size_t Width>
uint32_t largest_index(const uint8_t* bytes, uint64_t count)
{
    uint32_t largest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, bytes + i * Width, Width);
        largest = std::max(largest, index);
    }
    return largest;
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
// through it (a line loop with such indices crashed it), so every index is checked against the
// vertex count, in whichever buffer it lies. `buffers` holds each buffer's bytes by buffer number.
// An accessor shared by many primitives is read once: its largest index is kept.
std::string index_error(const JsonValue& document, std::span<const std::span<const uint8_t>> buffers)
{
    const JsonValue* accessors = array_member(document, "accessors");
    const JsonValue* views = array_member(document, "bufferViews");
    std::map<uint64_t, uint32_t> largest_of_accessor;
    return primitive_error(document, [&](rapidjson::SizeType m, const JsonValue& primitive) -> std::string {
        const uint64_t accessor = unsigned_member(primitive, "indices", UINT64_MAX);
        const JsonValue* indices = object_at(accessors, accessor);
        if (!indices)
            return {};
        auto largest = largest_of_accessor.find(accessor);
        if (largest == largest_of_accessor.end()) {
            const JsonValue* view = object_at(views, unsigned_member(*indices, "bufferView", UINT64_MAX));
            const uint64_t element = element_bytes(*indices);
            const uint64_t buffer = view ? unsigned_member(*view, "buffer", UINT64_MAX) : UINT64_MAX;
            if (buffer >= buffers.size() || element == 0)
                return {};
            const std::span<const uint8_t> bytes_of_buffer = buffers[buffer];
            const uint64_t count = unsigned_member(*indices, "count");
            // Count is bounded by the accessor check, and index views have no stride
            // (`index_accessor_error`); the read stays inside the buffer. The importer refuses a view
            // that does not fit its buffer, whose bytes are the ones here.
            const uint64_t start = unsigned_member(*view, "byteOffset") + unsigned_member(*indices, "byteOffset");
            if (count == 0 || !fits(start, count * element, bytes_of_buffer.size()))
                return {};
            // The importer reads an index from the first four bytes of a wider element too.
            const uint8_t* bytes = bytes_of_buffer.data() + start;
            const uint32_t found = element == 1   ? largest_index<1>(bytes, count)
                                   : element == 2 ? largest_index<2>(bytes, count)
                                   : element == 3 ? largest_index<3>(bytes, count)
                                                  : largest_index<4>(bytes, count);
            largest = largest_of_accessor.emplace(accessor, found).first;
        }
        // A primitive without positions has no vertices, so any index of it is past them (the
        // importer left a line loop of such a primitive unfilled and crashed on it).
        const JsonValue* positions = positions_of(primitive, accessors);
        const uint64_t vertices = positions ? unsigned_member(*positions, "count") : 0;
        return largest->second >= vertices ? "binary glTF mesh " + std::to_string(m) + " has an index past its vertices"
                                           : std::string();
    });
}

// Indices the check could not read as the importer does. The importer steps through indices by their
// view's stride whenever one is set (a stride the format forbids there), where the check would read
// other bytes; and it takes a sparse index accessor's patched copy, or a primitive's indices and
// vertices decoded from Draco data (by a library of its own) when the file declares that extension
// used, none of which the check makes.
std::string index_accessor_error(const JsonValue& document)
{
    const JsonValue* accessors = array_member(document, "accessors");
    const JsonValue* views = array_member(document, "bufferViews");
    bool draco_used = false;
    if (const JsonValue* used = array_member(document, "extensionsUsed")) {
        for (const JsonValue& extension : used->GetArray())
            draco_used |= extension.IsString() && up_to_nul(extension.GetString()) == "KHR_draco_mesh_compression";
    }
    return primitive_error(document, [&](rapidjson::SizeType m, const JsonValue& primitive) -> std::string {
        // The importer decodes Draco data for triangles and triangle strips only.
        const auto extensions = primitive.FindMember("extensions");
        const uint64_t mode = unsigned_member(primitive, "mode", 4);
        if (draco_used && (mode == 4 || mode == 5) && extensions != primitive.MemberEnd() &&
            extensions->value.IsObject() && extensions->value.HasMember("KHR_draco_mesh_compression"))
            return "binary glTF mesh " + std::to_string(m) + " is compressed with Draco";
        const uint64_t accessor = unsigned_member(primitive, "indices", UINT64_MAX);
        const JsonValue* indices = object_at(accessors, accessor);
        if (!indices)
            return {};
        const std::string name = "binary glTF index accessor " + std::to_string(accessor);
        if (indices->HasMember("sparse"))
            return name + " is sparse";
        const JsonValue* view = object_at(views, unsigned_member(*indices, "bufferView", UINT64_MAX));
        if (view && view->HasMember("byteStride"))
            return name + " lies in a buffer view with a stride";
        return {};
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

// The bytes the importer reads a sparse accessor's index with: its indices' component type (one on
// the sparse object itself it ignores); the widest for a type it refuses.
uint64_t sparse_index_bytes(const JsonValue& indices)
{
    const uint64_t type = unsigned_member(indices, "componentType", 5120);
    return type == 5121 ? 1 : type == 5123 ? 2 : 4;
}

// The importer patches a sparse accessor from its indices' and values' views unchecked: one without
// either view had it read through a null pointer, and a count past what their buffers hold had it
// read past them. (It refuses a patch of an element past the accessor's count itself.)
std::string sparse_error(const JsonValue& document, std::span<const std::span<const uint8_t>> buffers)
{
    const JsonValue* accessors = array_member(document, "accessors");
    const JsonValue* views = array_member(document, "bufferViews");
    // Whether `length` bytes of the view that `part` names, from its offset there, run past the
    // view's buffer. A view the importer refuses is left to it.
    const auto past_buffer = [&](const JsonValue& part, uint64_t length) {
        const JsonValue* view = object_at(views, unsigned_member(part, "bufferView", UINT64_MAX));
        const uint64_t buffer = view ? unsigned_member(*view, "buffer", UINT64_MAX) : UINT64_MAX;
        if (buffer >= buffers.size())
            return false;
        const uint64_t size = buffers[buffer].size();
        const uint64_t view_offset = unsigned_member(*view, "byteOffset");
        return view_offset > size || !fits(unsigned_member(part, "byteOffset"), length, size - view_offset);
    };
    for (rapidjson::SizeType a = 0; accessors && a < accessors->Size(); ++a) {
        const JsonValue* accessor = object_at(accessors, a);
        if (!accessor)
            continue;
        const auto sparse = accessor->FindMember("sparse");
        if (sparse == accessor->MemberEnd() || !sparse->value.IsObject())
            continue;
        const auto part = [&](const char* name) -> const JsonValue* {
            const auto found = sparse->value.FindMember(name);
            return found != sparse->value.MemberEnd() && found->value.IsObject() && found->value.HasMember("bufferView")
                       ? &found->value
                       : nullptr;
        };
        const JsonValue* indices = part("indices");
        const JsonValue* values = part("values");
        const std::string name = "binary glTF accessor " + std::to_string(a);
        if (!indices || !values)
            return name + " has sparse indices or values without a buffer view";
        // The importer leaves its count unset when the member is missing or not a number it reads as
        // an unsigned int: only a count that every such reading agrees on is let through.
        const auto count_member = sparse->value.FindMember("count");
        if (count_member == sparse->value.MemberEnd() || !count_member->value.IsInt() || count_member->value.GetInt() < 0)
            return name + " has a sparse count that is missing or not a whole number below 2^31";
        const auto count = static_cast<uint64_t>(count_member->value.GetInt());
        if (past_buffer(*indices, count * sparse_index_bytes(*indices)) ||
            past_buffer(*values, count * element_bytes(*accessor)))
            return name + " has sparse indices or values past their buffer";
        // The importer patches a packed copy of the elements and then steps through that copy by the
        // view's stride, past its end.
        const JsonValue* view = object_at(views, unsigned_member(*accessor, "bufferView", UINT64_MAX));
        if (view && view->HasMember("byteStride") && unsigned_member(*view, "byteStride") != element_bytes(*accessor))
            return name + " is sparse on a buffer view with a stride";
    }
    return {};
}

// Where each image of the file's image list lies in the buffers, in list order; images given by URI,
// or whose view does not lie inside its buffer, are left out.
std::vector<GlbImage> stored_images(const JsonValue& document, std::span<const std::span<const uint8_t>> buffers)
{
    std::vector<GlbImage> found;
    const JsonValue* images = array_member(document, "images");
    const JsonValue* views = array_member(document, "bufferViews");
    if (!images)
        return found;
    for (rapidjson::SizeType i = 0; i < images->Size(); ++i) {
        const JsonValue* image = object_at(images, i);
        const JsonValue* view = image ? object_at(views, unsigned_member(*image, "bufferView", UINT64_MAX)) : nullptr;
        const uint64_t buffer = view ? unsigned_member(*view, "buffer", UINT64_MAX) : UINT64_MAX;
        if (buffer >= buffers.size())
            continue;
        const uint64_t offset = unsigned_member(*view, "byteOffset");
        const uint64_t length = unsigned_member(*view, "byteLength");
        if (fits(offset, length, buffers[buffer].size()))
            found.push_back({i, buffers[buffer].subspan(offset, length)});
    }
    return found;
}

// A data URI as the importer takes it apart: the media type and parameters up to the first ',',
// the data after it, read as base64 when a parameter begins with "base64".
struct DataUri {
    bool has_comma = false;
    bool base64 = false;
    std::string_view data;
};

DataUri split_data_uri(std::string_view uri)
{
    DataUri split;
    const size_t comma = uri.find(',', 5);
    if (comma == std::string_view::npos)
        return split;
    split.has_comma = true;
    split.data = uri.substr(comma + 1);
    const std::string_view header = uri.substr(5, comma - 5);
    for (size_t semicolon = header.find(';'); semicolon != std::string_view::npos;
         semicolon = header.find(';', semicolon + 1)) {
        if (header.substr(semicolon + 1, 6) == "base64")
            split.base64 = true;
    }
    return split;
}

// The bytes of base64 text, or false when the text is not plain base64: a length that is a multiple
// of four, the alphabet's characters only, and '=' only as the last one or two. Decoders part ways
// on anything else, so the importer could see other bytes than these.
bool decode_base64(std::string_view text, std::vector<uint8_t>& bytes)
{
    static const std::array<int8_t, 256> values = [] {
        std::array<int8_t, 256> table;
        table.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
        return table;
    }();
    if (text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::string_view digits = text.substr(0, text.size() - padding);
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : digits) {
        const int8_t value = values[static_cast<uint8_t>(c)];
        if (value < 0)
            return false;
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++count % 4 == 0)
            for (int shift = 16; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    if (padding > 0) {
        bits <<= 6 * padding;
        bytes.push_back(static_cast<uint8_t>(bits >> 16));
        if (padding == 1)
            bytes.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return true;
}

// Whether a buffer's file name, read as a path from the model's folder, stays inside it: relative,
// and no part of it empty, "." or "..". A backslash, which a file made on Windows may use as a
// separator, is refused too.
bool stays_in_folder(std::string_view name)
{
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return false;
    for (size_t start = 0;;) {
        const size_t end = name.find('/', start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// The bytes of each of the scene's buffers as the importer will take them, by buffer number: the
// binary chunk for buffer 0 (always, in a binary file), and for every other buffer a buffer view
// uses, its data URI decoded or its file read with `read_file`, which the importer is then to be
// given. Empty for a buffer no view uses.
struct SceneBuffers {
    std::string error;
    std::vector<std::span<const uint8_t>> bytes;
};

SceneBuffers read_buffers(const JsonValue& document, std::span<const uint8_t> binary, const GlbFileReader& read_file,
                          GlbContents& held)
{
    const JsonValue* buffers = array_member(document, "buffers");
    const JsonValue* views = array_member(document, "bufferViews");
    const size_t count = std::max<size_t>(buffers ? buffers->Size() : 0, 1);
    std::vector<bool> used(count, false);
    for (rapidjson::SizeType v = 0; views && v < views->Size(); ++v) {
        const JsonValue* view = object_at(views, v);
        const uint64_t buffer = view ? unsigned_member(*view, "buffer", UINT64_MAX) : UINT64_MAX;
        if (buffer < count)
            used[buffer] = true;
    }
    // The bytes are placed in `held` first and viewed only once it no longer grows.
    struct Source {
        enum { none, decoded, side_file } kind = none;
        size_t index = 0;
        uint64_t length = 0;
    };
    std::vector<Source> sources(count);
    uint64_t side_bytes = 0;
    std::map<std::string, size_t, std::less<>> file_by_name;
    // The longest length asked of each side file, and the buffer that asks it.
    struct Longest {
        uint64_t length = 0;
        size_t buffer = 0;
    };
    std::vector<Longest> longest;
    auto failure = [](uint64_t b, const std::string& what) {
        return SceneBuffers{"binary glTF buffer " + std::to_string(b) + " " + what, {}};
    };
    for (size_t b = 1; b < count; ++b) {
        const JsonValue* buffer = used[b] ? object_at(buffers, b) : nullptr;
        if (!buffer)
            continue;
        const uint64_t stated = unsigned_member(*buffer, "byteLength");
        const auto uri_member = buffer->FindMember("uri");
        if (uri_member == buffer->MemberEnd() || !uri_member->value.IsString()) {
            if (stated > 0)
                return failure(b, "has no data");
            continue;
        }
        const std::string_view uri(uri_member->value.GetString(), uri_member->value.GetStringLength());
        if (uri.starts_with("data:")) {
            const DataUri split = split_data_uri(uri);
            if (!split.has_comma)
                return failure(b, "has a data URI without ','");
            std::vector<uint8_t> bytes;
            if (!split.base64)
                bytes.assign(split.data.begin(), split.data.end());
            else if (!decode_base64(split.data, bytes))
                return failure(b, "has a data URI that is not plain base64");
            // The importer takes a base64 buffer of no stated length at its decoded length.
            if (bytes.size() != stated && (!split.base64 || stated > 0))
                return failure(b, "holds " + std::to_string(bytes.size()) + " bytes, not its stated " +
                                      std::to_string(stated));
            held.decoded_buffers.push_back(std::move(bytes));
            sources[b] = {Source::decoded, held.decoded_buffers.size() - 1, stated};
            continue;
        }
        // The importer opens no file for a buffer of no length.
        if (stated == 0)
            continue;
        // The importer reads the name as a C string.
        const std::string name(up_to_nul(uri));
        if (!stays_in_folder(name))
            return failure(b, "file \"" + name + "\" lies outside the model's folder");
        if (stated > max_side_file_bytes - side_bytes)
            return failure(b, "takes the files beside the model past " + std::to_string(max_side_file_bytes) +
                                  " bytes");
        side_bytes += stated;
        // A file named twice is read once, to the longest length asked of it: the importer is
        // served one set of bytes per name.
        const auto [named, added] = file_by_name.try_emplace(name, held.side_files.size());
        if (added) {
            held.side_files.push_back({name, {}});
            longest.push_back({0, 0});
        }
        const size_t index = named->second;
        if (stated > longest[index].length)
            longest[index] = {stated, b};
        sources[b] = {Source::side_file, index, stated};
    }
    for (size_t f = 0; f < held.side_files.size(); ++f) {
        GlbSideFile& file = held.side_files[f];
        const uint64_t length = longest[f].length;
        GlbFileRead read = read_file ? read_file(file.name, length) : GlbFileRead{"no folder to read it from", {}};
        if (!read.error.empty())
            return failure(longest[f].buffer, "file \"" + file.name + "\" could not be read: " + read.error);
        if (read.bytes.size() < length)
            return failure(longest[f].buffer, "file \"" + file.name + "\" is shorter than the buffer's " +
                                                  std::to_string(length) + " bytes");
        read.bytes.resize(length);
        file.bytes = std::move(read.bytes);
    }
    SceneBuffers scene;
    scene.bytes.resize(count);
    scene.bytes[0] = binary;
    for (size_t b = 1; b < count; ++b) {
        const Source& source = sources[b];
        if (source.kind == Source::decoded)
            scene.bytes[b] = held.decoded_buffers[source.index];
        else if (source.kind == Source::side_file)
            scene.bytes[b] = std::span<const uint8_t>(held.side_files[source.index].bytes).first(source.length);
    }
    return scene;
}

// Checks the scene. With `contents`, also reads its buffers (`binary` and those beside it, with
// `read_file`), checks what primitives read from them, and lists where its images lie.
std::string scene_error(std::string_view json, std::span<const uint8_t> binary, const GlbFileReader& read_file = {},
                        GlbContents* contents = nullptr)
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
        error = index_accessor_error(document);
    if (!error.empty() || !contents)
        return error;
    SceneBuffers buffers = read_buffers(document, binary, read_file, *contents);
    if (!buffers.error.empty())
        return buffers.error;
    error = index_error(document, buffers.bytes);
    if (error.empty())
        error = sparse_error(document, buffers.bytes);
    if (error.empty())
        contents->images = stored_images(document, buffers.bytes);
    return error;
}

} // namespace

std::string glb_json_error(std::string_view json)
{
    return scene_error(json, {});
}

GlbContents read_glb(std::span<const uint8_t> bytes, const GlbFileReader& read_file)
{
    const Container container = walk_container(bytes);
    if (!container.error.empty())
        return {container.error, {}, {}, {}};
    GlbContents contents;
    contents.error = scene_error(std::string_view(reinterpret_cast<const char*>(bytes.data() + container.content_offset),
                                                  container.content_length),
                                 bytes.subspan(container.binary_offset, container.binary_length), read_file, &contents);
    return contents;
}

std::string glb_container_error(std::span<const uint8_t> bytes)
{
    return read_glb(bytes).error;
}
