#include "engine/model/GlbFile.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr size_t header_bytes = 12;
constexpr size_t chunk_header_bytes = 8;
constexpr uint32_t chunk_json = 0x4e4f534a; // "JSON"
constexpr uint32_t chunk_bin = 0x004e4942;  // "BIN\0"
// The format's largest stride between vertex elements.
constexpr uint64_t max_stride = 252;

uint32_t little_endian(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Where the scene's and the binary chunk's bytes lie in a sound container.
struct Container {
    std::string error;
    std::span<const uint8_t> json;
    std::span<const uint8_t> binary;
    bool has_binary = false;
};

Container refused(std::string why)
{
    Container container;
    container.error = std::move(why);
    return container;
}

// Why `bytes` do not begin with a binary glTF header the loader reads, or empty.
std::string header_error(std::span<const uint8_t> bytes, uint64_t max_file_bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return "not a binary glTF file";
    if (bytes.size() < header_bytes)
        return "binary glTF header cut short";
    const uint32_t version = little_endian(bytes.data() + 4);
    if (version != 2)
        return "binary glTF file of version " + std::to_string(version) + "; only version 2 is read";
    const uint64_t total = little_endian(bytes.data() + 8);
    if (total > max_file_bytes)
        return "binary glTF file has " + std::to_string(total) + " bytes, past the limit of " +
               std::to_string(max_file_bytes) + " (max_file_bytes)";
    return {};
}

Container walk_container(std::span<const uint8_t> bytes, uint64_t max_file_bytes)
{
    if (std::string error = header_error(bytes, max_file_bytes); !error.empty())
        return refused(std::move(error));
    const uint64_t size = bytes.size();
    const uint64_t total = little_endian(bytes.data() + 8);
    if (total < header_bytes || total > size)
        return refused("binary glTF length past the end of the file");
    Container container;
    bool has_json = false;
    // `at` stays within `total` plus a chunk's padding, and every length is checked against what is
    // left before it is added.
    for (uint64_t at = header_bytes; at < total;) {
        if (!range_fits(at, chunk_header_bytes, total))
            return refused("binary glTF chunk header cut short");
        const uint64_t length = little_endian(bytes.data() + at);
        const uint32_t type = little_endian(bytes.data() + at + 4);
        if (!range_fits(at + chunk_header_bytes, length, total))
            return refused("binary glTF chunk past the end of the file");
        const std::span<const uint8_t> chunk = bytes.subspan(at + chunk_header_bytes, length);
        if (!has_json) {
            if (type != chunk_json)
                return refused("binary glTF file whose first chunk is not its scene");
            container.json = chunk;
            has_json = true;
        } else if (type == chunk_bin && !container.has_binary) {
            container.binary = chunk;
            container.has_binary = true;
        }
        // Chunks start on four-byte boundaries whatever the length before them says.
        at += chunk_header_bytes + (length + 3) / 4 * 4;
    }
    if (!has_json)
        return refused("binary glTF file without a chunk");
    return container;
}

// Hands every parse event on to the document being built, and refuses an object with a key twice
// (readers part ways on which of the two counts) and a scene of more values than the limit: each
// value (member names among them) takes the document as much memory as a few bytes of text take.
struct NoTwinKeys {
    using Ch = char;
    rapidjson::Document& document;
    const uint64_t max_values;
    uint64_t values = 0;
    std::string error;
    // The keys of each open object, checked for twins when it closes (sorted: a large object cannot
    // make the check quadratic); kept per depth and reused, so objects cost no allocation.
    std::vector<std::vector<std::string_view>> object_keys;
    size_t depth = 0;

    NoTwinKeys(rapidjson::Document& document, uint64_t max_values)
        : document(document), max_values(max_values)
    {
    }

    // Counts one more value; false, with the error, past the limit.
    bool counted()
    {
        if (values < max_values) {
            ++values;
            return true;
        }
        error = "binary glTF scene has more than " + std::to_string(max_values) + " JSON values, past the limit of " +
                std::to_string(max_values) + " (max_json_values)";
        return false;
    }

    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        if (!counted())
            return false;
        object_keys[depth - 1].emplace_back(text, length);
        return document.Key(text, length, copy);
    }
    bool StartObject()
    {
        if (!counted())
            return false;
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
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return counted() && document.String(text, length, copy);
    }
    bool Null() { return counted() && document.Null(); }
    bool Bool(bool b) { return counted() && document.Bool(b); }
    bool Int(int i) { return counted() && document.Int(i); }
    bool Uint(unsigned i) { return counted() && document.Uint(i); }
    bool Int64(int64_t i) { return counted() && document.Int64(i); }
    bool Uint64(uint64_t i) { return counted() && document.Uint64(i); }
    bool Double(double d) { return counted() && document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return counted() && document.RawNumber(text, length, copy);
    }
    bool StartArray() { return counted() && document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document.EndArray(elements); }
};

// An unsigned whole-number member of `object`: `otherwise` when it is missing, nothing when it is
// there but no such number.
std::optional<uint64_t> whole_member(const rapidjson::Value& object, const char* name,
                                     std::optional<uint64_t> otherwise)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return otherwise;
    return it->value.IsUint64() ? std::optional(it->value.GetUint64()) : std::nullopt;
}

// The list `name` of the scene, or null when it has none.
const rapidjson::Value* scene_list(const rapidjson::Value& scene, const char* name)
{
    const auto it = scene.FindMember(name);
    return it != scene.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// Whether `text` is `lower` with any of its ASCII letters in upper case.
bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::ranges::equal(text, lower, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes `text` into `out`; false on a '%' not followed by two hexadecimal digits.
bool percent_decode(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return true;
}

// The bytes of base64 text, or false when it is not base64: the alphabet's characters only, with
// '=' padding (or none) only at the end.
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
    if (text.size() % 4 == 0 && text.ends_with("=="))
        text.remove_suffix(2);
    else if (text.size() % 4 == 0 && text.ends_with('='))
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int8_t value = values[static_cast<uint8_t>(c)];
        if (value < 0)
            return false;
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return true;
}

} // namespace

std::string printable_text(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown)
        if (c < ' ' || c > '~')
            c = '?';
    return shown;
}

bool is_data_uri(std::string_view uri)
{
    return equals_ignoring_case(uri.substr(0, 5), "data:");
}

DataUri decode_data_uri(std::string_view uri)
{
    const size_t comma = uri.find(',');
    if (!is_data_uri(uri) || comma == std::string_view::npos)
        return {"a data URI without ','", {}};
    const std::string_view header = uri.substr(5, comma - 5);
    const std::string_view data = uri.substr(comma + 1);
    constexpr std::string_view base64_mark = ";base64";
    DataUri decoded;
    if (header.size() >= base64_mark.size() &&
        equals_ignoring_case(header.substr(header.size() - base64_mark.size()), base64_mark)) {
        if (!decode_base64(data, decoded.bytes))
            return {"a data URI that is not base64", {}};
        return decoded;
    }
    std::string text;
    if (!percent_decode(data, text))
        return {"a data URI with a '%' not followed by two hexadecimal digits", {}};
    decoded.bytes.assign(text.begin(), text.end());
    return decoded;
}

SidePath side_file_path(std::string_view uri)
{
    const size_t first_slash = uri.find('/');
    const size_t colon = uri.find(':');
    if (colon != std::string_view::npos && colon < first_slash)
        return {"is neither a data URI nor a relative path", {}};
    if (uri.find_first_of("?#\\") != std::string_view::npos)
        return {"is not a plain relative path (it holds '?', '#' or a backslash)", {}};
    if (uri.starts_with('/'))
        return {"lies outside the model's folder", {}};
    std::vector<std::string> parts;
    std::string part;
    for (size_t start = 0; start <= uri.size();) {
        const size_t end = std::min(uri.find('/', start), uri.size());
        if (!percent_decode(uri.substr(start, end - start), part))
            return {"has a '%' not followed by two hexadecimal digits", {}};
        if (part.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return {"has a NUL or an encoded '/' in a name", {}};
        if (part == "..") {
            if (parts.empty())
                return {"lies outside the model's folder", {}};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return {"names no file", {}};
    SidePath side;
    for (const std::string& name : parts)
        side.path += (side.path.empty() ? "" : "/") + name;
    return side;
}

uint64_t glb_bytes_to_read(std::span<const uint8_t> start, uint64_t max_file_bytes)
{
    if (!header_error(start, max_file_bytes).empty())
        return start.size();
    return little_endian(start.data() + 8);
}

GlbFile::GlbFile(std::vector<uint8_t> file, GlbFileReader read_file, const ModelLimits& limits)
    : bytes(std::move(file)), max_side_file_bytes(limits.max_side_file_bytes), read_file(std::move(read_file))
{
    Container container = walk_container(bytes, limits.max_file_bytes);
    if (!container.error.empty()) {
        reason = container.error;
        return;
    }
    // Parsed in place, iteratively (deep nesting stays off the call stack). The parser's UTF-8 check
    // reads a sequence's continuation bytes before it looks at them, past the terminating NUL when
    // the text ends inside one: three NULs after the scene keep those reads inside the bytes. They
    // take the place of the next chunk's header, walked already, or are added at the end, where no
    // chunk follows and nothing points into the bytes yet.
    const size_t scene_at = static_cast<size_t>(container.json.data() - bytes.data());
    const size_t scene_end = scene_at + container.json.size();
    const size_t binary_at = container.has_binary ? static_cast<size_t>(container.binary.data() - bytes.data()) : 0;
    if (bytes.size() < scene_end + 3)
        bytes.resize(scene_end + 3);
    std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(scene_end), 3, uint8_t{0});
    binary_chunk = container.has_binary ? std::span<const uint8_t>(bytes).subspan(binary_at, container.binary.size())
                                        : std::span<const uint8_t>();
    has_binary_chunk = container.has_binary;
    NoTwinKeys handler{document, limits.max_json_values};
    rapidjson::InsituStringStream stream(reinterpret_cast<char*>(bytes.data() + scene_at));
    rapidjson::Reader reader;
    // Not the parser's full-precision numbers: its path for them takes the leading zeros of zero on
    // some numbers past 2^64, whose count is undefined. Every number is read as a float in the end.
    constexpr unsigned flags =
        rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    auto parse = [&](rapidjson::Document&) { return !reader.Parse<flags>(stream, handler).IsError(); };
    document.Populate(parse);
    if (!handler.error.empty())
        reason = handler.error;
    else if (reader.HasParseError())
        reason = "binary glTF scene is not valid JSON";
    else if (!document.IsObject())
        reason = "binary glTF scene is not a JSON object";
}

GlbView GlbFile::view(uint64_t index)
{
    const std::string name = "binary glTF buffer view " + std::to_string(index);
    const rapidjson::Value* views = scene_list(document, "bufferViews");
    if (!views || index >= views->Size() || !(*views)[static_cast<rapidjson::SizeType>(index)].IsObject())
        return {name + " is not in the file", {}, 0};
    const rapidjson::Value& view = (*views)[static_cast<rapidjson::SizeType>(index)];
    const std::optional<uint64_t> buffer_index = whole_member(view, "buffer", std::nullopt);
    const std::optional<uint64_t> offset = whole_member(view, "byteOffset", 0);
    const std::optional<uint64_t> length = whole_member(view, "byteLength", std::nullopt);
    const std::optional<uint64_t> stride = whole_member(view, "byteStride", 0);
    if (!buffer_index || !offset || !length || !stride)
        return {name + " lacks a buffer or length, or has one that is not a whole number", {}, 0};
    if (*stride > max_stride)
        return {name + " has a stride over " + std::to_string(max_stride) + " bytes", {}, 0};
    const Buffer& source = buffer(*buffer_index);
    if (!source.error.empty())
        return {source.error, {}, 0};
    if (!range_fits(*offset, *length, source.bytes.size()))
        return {name + " runs past its buffer", {}, 0};
    return {"", source.bytes.subspan(*offset, *length), *stride};
}

GlbFile::Buffer& GlbFile::buffer(uint64_t index)
{
    Buffer& entry = buffers[index];
    if (!entry.resolved) {
        entry.resolved = true;
        const rapidjson::Value* list = scene_list(document, "buffers");
        if (list && index < list->Size())
            resolve(index, entry);
        else
            entry.error = "binary glTF buffer " + std::to_string(index) + " is not in the file";
    }
    return entry;
}

void GlbFile::resolve(uint64_t index, Buffer& entry)
{
    const std::string name = "binary glTF buffer " + std::to_string(index);
    const rapidjson::Value& buffer = document["buffers"][static_cast<rapidjson::SizeType>(index)];
    const std::optional<uint64_t> stated =
        buffer.IsObject() ? whole_member(buffer, "byteLength", std::nullopt) : std::nullopt;
    if (!stated) {
        entry.error = name + " lacks a length, or has one that is not a whole number";
        return;
    }
    const auto uri_member = buffer.FindMember("uri");
    const bool has_uri = uri_member != buffer.MemberEnd();
    if (has_uri && !uri_member->value.IsString()) {
        entry.error = name + " has a URI that is not a string";
        return;
    }
    const std::string_view uri =
        has_uri ? std::string_view(uri_member->value.GetString(), uri_member->value.GetStringLength()) : "";
    std::span<const uint8_t> bytes;
    if (!has_uri) {
        // The binary chunk is the first buffer's, when that one names nothing else.
        if (index != 0 || !has_binary_chunk) {
            entry.error = name + " has no data";
            return;
        }
        bytes = binary_chunk;
    } else if (is_data_uri(uri)) {
        DataUri decoded = decode_data_uri(uri);
        if (!decoded.error.empty()) {
            entry.error = name + " has " + decoded.error;
            return;
        }
        entry.held = std::move(decoded.bytes);
        bytes = entry.held;
    } else {
        const SidePath side = side_file_path(uri);
        const std::string file = name + " file \"" + printable_text(uri) + "\"";
        if (!side.error.empty()) {
            entry.error = file + " " + side.error;
            return;
        }
        const SideFile& beside = side_file(side.path);
        if (!beside.refusal.empty()) {
            entry.error = beside.refusal;
            return;
        }
        if (!beside.read_error.empty()) {
            entry.error = file + " could not be read: " + beside.read_error;
            return;
        }
        bytes = beside.bytes;
    }
    if (bytes.size() < *stated) {
        entry.error = name + " holds " + std::to_string(bytes.size()) + " bytes, fewer than its stated " +
                      std::to_string(*stated);
        return;
    }
    entry.bytes = bytes.first(*stated);
}

const GlbFile::SideFile& GlbFile::side_file(const std::string& path)
{
    const auto [entry, added] = side_files.try_emplace(path);
    SideFile& side = entry->second;
    if (!added)
        return side;
    if (!side_file_lengths_found) {
        side_file_lengths_found = true;
        for (const rapidjson::Value& buffer : scene_list(document, "buffers")->GetArray()) {
            const auto uri = buffer.IsObject() ? buffer.FindMember("uri") : buffer.MemberEnd();
            const std::optional<uint64_t> stated =
                buffer.IsObject() ? whole_member(buffer, "byteLength", std::nullopt) : std::nullopt;
            if (!stated || uri == buffer.MemberEnd() || !uri->value.IsString())
                continue;
            const SidePath named = side_file_path({uri->value.GetString(), uri->value.GetStringLength()});
            if (named.error.empty()) {
                uint64_t& longest = side_file_lengths[named.path];
                longest = std::max(longest, *stated);
            }
        }
    }
    // Read once, as far as the buffer that states the most needs: every buffer naming the file takes
    // its own length from the start of the same bytes.
    const uint64_t wanted = side_file_lengths[path];
    if (wanted > max_side_file_bytes - side_file_bytes) {
        const uint64_t total = checked_add(side_file_bytes, wanted).value_or(UINT64_MAX);
        side.refusal = "binary glTF file has " + std::to_string(total) + " bytes in files beside it, past the limit" +
                       " of " + std::to_string(max_side_file_bytes) + " (max_side_file_bytes)";
        return side;
    }
    side_file_bytes += wanted;
    GlbFileRead read = read_file ? read_file(path, wanted) : GlbFileRead{"no folder to read it from", {}};
    side.read_error = std::move(read.error);
    side.bytes = std::move(read.bytes);
    return side;
}
