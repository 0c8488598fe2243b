/*
 * Decodes the JSON of a binary glTF file into a `DecodedModel` (lights, images, materials, meshes
 * with their float and index arrays, nodes and scene roots) and holds every count to the caller's
 * `ModelLimits`. `Decoder::run` chains the steps in a fixed order, because later ones check
 * references against lists earlier ones filled: materials map through `image_of`, primitives check
 * material numbers, and nodes check mesh and light numbers. Each step returns false on its first
 * refusal. `fail` keeps only the first message, and the partial model is then dropped. Meshes are
 * planned and counted in full before any buffer bytes are copied, and an accessor or image shared
 * by several users is decoded once. `faces_made`, `shown_meshes` and `light_placements` work on
 * the finished model.
 */
#include "engine/model/DecodedModel.h"

#include "engine/model/CheckedMath.h"
#include "engine/model/EmbeddedImage.h"
#include "engine/model/GlbFile.h"
#include "gl/PngChunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <string_view>

namespace {

using Json = rapidjson::Value;

// The extensions a file may require: the only ones decoded here.
constexpr std::string_view extensions_read[] = {"KHR_lights_punctual", "KHR_mesh_quantization"};

// Accessor component types the decoder reads; any other code gets 0 from `component_bytes`, and
// `layout` refuses it.
constexpr uint32_t byte_type = 5120;
constexpr uint32_t unsigned_byte_type = 5121;
constexpr uint32_t short_type = 5122;
constexpr uint32_t unsigned_short_type = 5123;
constexpr uint32_t unsigned_int_type = 5125;
constexpr uint32_t float_type = 5126;

// Bytes per component. A result of 0 marks an unread type, so a product with it can never size a
// buffer.
uint32_t component_bytes(uint32_t type)
{
    switch (type) {
    case byte_type:
    case unsigned_byte_type:
        return 1;
    case short_type:
    case unsigned_short_type:
        return 2;
    case unsigned_int_type:
    case float_type:
        return 4;
    default:
        return 0;
    }
}

// Components per element of an accessor type; 0 for a type the format does not have. The whole
// string counts: "VEC4" with a NUL after it is no type.
uint32_t type_components(std::string_view type)
{
    // The keys view string literals, which live for the whole run, so the map can be static.
    // Lookup compares whole views, length included.
    static const std::map<std::string_view, uint32_t> types = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                               {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    const auto found = types.find(type);
    return found == types.end() ? 0 : found->second;
}

// Null when `object` is not an object or lacks `name`, so callers can chain lookups on values of
// any kind and test only the pointer.
const Json* member(const Json& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A JSON number as a float; NaN for anything else, or for a number past the floats.
float float_of(const Json& value)
{
    // A value such as 1e39 fits a double but not a float, so it becomes NaN. The `isfinite` tests
    // in `number` and `numbers` then refuse it like a non-number.
    if (!value.IsNumber() || std::abs(value.GetDouble()) > std::numeric_limits<float>::max())
        return NAN;
    return static_cast<float>(value.GetDouble());
}

std::string_view text_of(const Json& value)
{
    // Uses the stored length rather than a NUL, so a string holding "\0" keeps all its bytes. The
    // caller must have checked `IsString`.
    return {value.GetString(), value.GetStringLength()};
}

// The length of the well-formed UTF-8 sequence `text` starts with, or 0.
size_t utf8_sequence_length(std::string_view text)
{
    // Reads past the end give 0, which fails both the second-byte range and the continuation test,
    // so a sequence cut short by the end of the text gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0}; };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf;
    // Example: "\xed\xa0\x80" has lead 0xed, which lowers `high` to 0x9f; its second byte 0xa0 is
    // above that, so the result is 0, as for any encoded surrogate.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    // Bytes after the second need only the 10xxxxxx pattern; the lead and second byte have already
    // fixed the code point's range.
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    return length;
}

// `text` as well-formed UTF-8. The JSON reader checks the file's bytes, but writes an escaped lone
// surrogate ("\udc00") as that code point's three bytes, which no UTF-8 reader takes: the normal
// form would hold a name its own reader refuses. Such a surrogate becomes one U+FFFD, as does any
// other byte that starts no well-formed sequence; the rest of the name is kept as it is.
std::string well_formed_utf8(std::string_view text)
{
    constexpr std::string_view replacement = "\xef\xbf\xbd";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t length = utf8_sequence_length(text);
        if (length > 0) {
            out += text.substr(0, length);
        } else {
            // A whole encoded surrogate (0xed, then 0xa0 to 0xbf, then a continuation byte) is
            // swallowed as three bytes for one U+FFFD. Any other bad byte is replaced alone.
            // Example: "\xc0\x80" gives two replacements, since 0xc0 is no lead and 0x80 then
            // starts nothing.
            const bool surrogate = text.size() >= 3 && static_cast<uint8_t>(text[0]) == 0xed &&
                                   (static_cast<uint8_t>(text[1]) & 0xe0) == 0xa0 &&
                                   (static_cast<uint8_t>(text[2]) & 0xc0) == 0x80;
            length = surrogate ? 3 : 1;
            out += replacement;
        }
        text.remove_prefix(length);
    }
    return out;
}

// A missing name, or one that is not a string, gives nothing rather than a refusal.
std::optional<std::string> name_of(const Json& object)
{
    const Json* name = member(object, "name");
    if (!name || !name->IsString())
        return std::nullopt;
    return well_formed_utf8(text_of(*name));
}

// Elements of an array the file lists: none when it is missing.
std::span<const Json> elements(const Json* list)
{
    // Also empty for a value that is not an array; callers that must refuse that case go through
    // `list`. The early return for an empty array keeps `Begin` from being dereferenced with no
    // element behind it.
    if (!list || !list->IsArray() || list->Empty())
        return {};
    return {&*list->Begin(), list->Size()};
}

template <typename Raw>
Raw load(const uint8_t* at)
{
    // `memcpy` reads a component at any byte offset, since strides and offsets in the file need
    // not be aligned to the component's size.
    Raw value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A component as a float: integers as they are, or mapped to [0, 1] or [-1, 1] when normalized.
template <typename Raw>
float to_float(Raw raw, bool normalized)
{
    if constexpr (std::is_floating_point_v<Raw>) {
        return raw;
    } else {
        if (!normalized)
            return static_cast<float>(raw);
        // Divides by the type's largest value. For int8, 127 maps to 1.0, and -128 gives about
        // -1.0079, which the `max` clamps to -1. For uint8, 255 maps to 1.0.
        constexpr double largest = std::numeric_limits<Raw>::max();
        return static_cast<float>(std::max(raw / largest, -1.0));
    }
}

template <typename Raw>
void copy_floats(const uint8_t* from, uint64_t stride, uint64_t count, uint32_t components, bool normalized,
                 float* to)
{
    // Element `e` starts `e * stride` bytes in; its components lie packed one after another within
    // it.
    for (uint64_t e = 0; e < count; ++e)
        for (uint32_t c = 0; c < components; ++c)
            to[e * components + c] = to_float(load<Raw>(from + e * stride + c * sizeof(Raw)), normalized);
}

template <typename Raw>
void copy_indices(const uint8_t* from, uint64_t stride, uint64_t count, uint32_t* to)
{
    // An index has one component, so only the stride separates elements.
    for (uint64_t e = 0; e < count; ++e)
        to[e] = load<Raw>(from + e * stride);
}

// Copies `count` elements of `type` components, `stride` bytes apart, as floats or as indices.
void copy_elements(uint32_t type, bool normalized, const uint8_t* from, uint64_t stride, uint64_t count,
                   uint32_t components, float* to)
{
    // `role` lets attributes hold only these four integer types or float, and sparse values share
    // the accessor's type, so the default case is float data.
    switch (type) {
    case byte_type:
        return copy_floats<int8_t>(from, stride, count, components, normalized, to);
    case unsigned_byte_type:
        return copy_floats<uint8_t>(from, stride, count, components, normalized, to);
    case short_type:
        return copy_floats<int16_t>(from, stride, count, components, normalized, to);
    case unsigned_short_type:
        return copy_floats<uint16_t>(from, stride, count, components, normalized, to);
    default:
        return copy_floats<float>(from, stride, count, components, normalized, to);
    }
}

void copy_elements(uint32_t type, bool, const uint8_t* from, uint64_t stride, uint64_t count, uint32_t,
                   uint32_t* to)
{
    // Index accessors and sparse indices are limited to the three unsigned types before this is
    // reached, so the default case is 32-bit indices.
    switch (type) {
    case unsigned_byte_type:
        return copy_indices<uint8_t>(from, stride, count, to);
    case unsigned_short_type:
        return copy_indices<uint16_t>(from, stride, count, to);
    default:
        return copy_indices<uint32_t>(from, stride, count, to);
    }
}

// Whether `count` vertices or indices make whole primitives of `mode`.
bool complete(GltfMode mode, uint64_t count)
{
    // Modes past 6 are refused in `plan_primitive`, so the default covers the remaining modes up
    // to 6, which need three vertices. Example: triangles with 7 indices fail on `count % 3`.
    switch (mode) {
    case GltfMode::points:
        return count >= 1;
    case GltfMode::lines:
        return count >= 2 && count % 2 == 0;
    case GltfMode::line_loop:
    case GltfMode::line_strip:
        return count >= 2;
    case GltfMode::triangles:
        return count >= 3 && count % 3 == 0;
    default:
        return count >= 3;
    }
}

// Sniffs only the leading bytes. Anything that is neither PNG nor JPEG is labelled octet-stream
// rather than refused.
std::string media_type_of(std::span<const uint8_t> bytes)
{
    constexpr uint8_t jpeg[] = {0xff, 0xd8, 0xff};
    if (bytes.size() >= sizeof png_signature && std::memcmp(bytes.data(), png_signature, sizeof png_signature) == 0)
        return "image/png";
    if (bytes.size() >= sizeof jpeg && std::memcmp(bytes.data(), jpeg, sizeof jpeg) == 0)
        return "image/jpeg";
    return "application/octet-stream";
}

// How an accessor's elements are stored.
struct Layout {
    // The accessor's number in the file's list: the key under which its decoded array is shared
    // and the number error lines name.
    uint64_t index = 0;
    uint64_t count = 0;
    // `components` per element, from the type string; `type` is the component type code.
    uint32_t components = 0;
    uint32_t type = 0;
    bool normalized = false;
    const Json* view = nullptr; // its number, when it has one
    uint64_t offset = 0;
    const Json* sparse = nullptr;
};

// The accessors one primitive reads, found and checked before anything is decoded.
struct PrimitivePlan {
    // The primitive's mode and material, with its array numbers still unset until `decode_meshes`
    // decodes the arrays.
    GltfPrimitive primitive;
    Layout positions;
    std::optional<Layout> normals, texcoords, indices;
};

class Decoder {
public:
    // Keeps references to the file, its JSON and the limits, so all three must outlive the
    // decoder.
    Decoder(GlbFile& file, const ModelLimits& limits)
        : file(file), root(file.scene()), limits(limits)
    {
    }

    ModelDecode run()
    {
        // The order is required. Materials look images up in `image_of`, primitives check material
        // numbers against `model.materials`, nodes check mesh and light numbers, the light limit
        // counts node placements, and the scene check reads `parent`. `&&` stops at the first step
        // that fails.
        const bool decoded = asset_is_read() && required_extensions_are_read() && decode_lights() &&
                             decode_images() && decode_materials() && decode_meshes() && decode_nodes() &&
                             placed_lights_are_within_limit() && decode_scene();
        // On failure the partly built model is discarded and only the first recorded reason is
        // returned.
        if (!decoded)
            return {error, {}};
        return {"", std::move(model)};
    }

private:
    GlbFile& file;
    const Json& root;
    const ModelLimits& limits;
    DecodedModel model;
    std::string error;
    // Where each image of the file's list went among `model.images`.
    std::vector<uint32_t> image_of;
    // The images held so far: by where their bytes lie in the file, by their data URI's text, and by
    // a hash and the length of their bytes.
    std::map<std::pair<const uint8_t*, size_t>, uint32_t> image_in_file;
    std::map<std::string_view, uint32_t> image_of_uri;
    std::map<std::pair<size_t, size_t>, uint32_t> image_of_content;
    // `image_bytes` sums the bytes of each distinct stretch or data URI, and `pixels` sums the
    // header sizes of each image actually held.
    uint64_t image_bytes = 0, pixels = 0;
    // Map accessor numbers to their position in `model.float_arrays` or `model.index_arrays`.
    std::map<uint64_t, uint32_t> float_array_of, index_array_of;
    // The largest index of each index array.
    std::vector<uint32_t> largest_index;
    // Each node's parent, or `gltf_none`.
    std::vector<uint32_t> parent;

    // Only the first reason is kept: after a failure the steps unwind through further `return
    // false`s, and any later message is ignored.
    bool fail(std::string why)
    {
        if (error.empty())
            error = std::move(why);
        return false;
    }

    // A value equal to the limit passes. Example of a refusal: "binary glTF file has 9 nodes, past
    // the limit of 8 (max_nodes)".
    bool within(uint64_t value, uint64_t limit, const char* what, const char* limit_name)
    {
        if (value <= limit)
            return true;
        return fail("binary glTF file has " + std::to_string(value) + " " + what + ", past the limit of " +
                    std::to_string(limit) + " (" + limit_name + ")");
    }

    // Adds `count` to `total`, each held to `limit`: a count past it is refused before it is added,
    // and a sum past 2^64 (with a limit raised that far) is refused rather than wrapped.
    bool add_within(uint64_t& total, uint64_t count, uint64_t limit, const char* what, const char* limit_name)
    {
        // Only the addend is held to the limit here, plus the sum's wrap past 2^64. Callers check
        // the running total against the limit themselves.
        if (!within(count, limit, what, limit_name))
            return false;
        const std::optional<uint64_t> sum = checked_add(total, count);
        if (!sum)
            return fail("binary glTF file has more than " + std::to_string(UINT64_MAX) + " " + what +
                        ", past the limit of " + std::to_string(limit) + " (" + limit_name + ")");
        total = *sum;
        return true;
    }

    // The root list `name`: empty when the file has none; false when it is not a list.
    bool list(const char* name, std::span<const Json>& out)
    {
        // A missing list reads as empty and passes; one present but not an array is refused.
        const Json* found = member(root, name);
        if (found && !found->IsArray())
            return fail("binary glTF \"" + std::string(name) + "\" is not a list");
        out = elements(found);
        return true;
    }

    // Member `key` of `object`, when there, as a number below `bound`.
    bool index(const Json& object, const char* key, uint64_t bound, const std::string& what, uint32_t& out)
    {
        // `IsUint` admits only 32-bit values. When the key is absent, `out` keeps whatever the
        // caller set, which is how defaults such as `gltf_none` survive.
        const Json* value = member(object, key);
        if (!value)
            return true;
        if (!value->IsUint() || value->GetUint() >= bound)
            return fail(what + " has a \"" + key + "\" that is not one of the file's " + std::to_string(bound));
        out = value->GetUint();
        return true;
    }

    // Member `key` of `object`, when there, as the number of one of the file's `bound` `nouns`: a
    // refusal names the noun (`noun`, as `what` calls it) and the number it found.
    bool reference(const Json& object, const char* key, uint64_t bound, const std::string& what, const char* noun,
                   const char* nouns, uint32_t& out)
    {
        const Json* value = member(object, key);
        if (!value)
            return true;
        // A 64-bit value passes this test and is then refused below, with its number, as out of
        // range. Negative and fractional values get the "not a whole number" line instead.
        if (!value->IsUint64())
            return fail(what + " names its " + noun + " by a value that is not a whole number");
        if (value->GetUint64() >= bound)
            return fail(what + " has " + noun + " " + std::to_string(value->GetUint64()) +
                        ", which is not one of the file's " + std::to_string(bound) + " " + nouns);
        out = static_cast<uint32_t>(value->GetUint64());
        return true;
    }

    // Member `key` of `object`, when there, as `N` finite numbers.
    template <size_t N>
    bool numbers(const Json& object, const char* key, const std::string& what, std::optional<std::array<float, N>>& out)
    {
        // `out` is set only when all `N` entries are finite floats, so a partly bad list leaves it
        // empty, and the decode fails.
        const Json* value = member(object, key);
        if (!value)
            return true;
        if (!value->IsArray() || value->Size() != N)
            return fail(what + " has a \"" + key + "\" that is not " + std::to_string(N) + " numbers");
        std::array<float, N> read{};
        for (size_t i = 0; i < N; ++i) {
            read[i] = float_of((*value)[static_cast<rapidjson::SizeType>(i)]);
            if (!std::isfinite(read[i]))
                return fail(what + " has a \"" + key + "\" that is not " + std::to_string(N) + " numbers");
        }
        out = read;
        return true;
    }

    // Absent leaves `out` at its default; present but non-numeric or past float range is refused.
    bool number(const Json& object, const char* key, const std::string& what, float& out)
    {
        const Json* value = member(object, key);
        if (!value)
            return true;
        const float read = float_of(*value);
        if (!std::isfinite(read))
            return fail(what + " has a \"" + key + "\" that is not a number");
        out = read;
        return true;
    }

    bool asset_is_read()
    {
        const Json* asset = member(root, "asset");
        const Json* version = asset ? member(*asset, "version") : nullptr;
        if (!version || !version->IsString())
            return fail("binary glTF scene without an asset version");
        const std::string_view text = text_of(*version);
        // "2" and "2.x" pass. "20" fails, because a prefix match needs the dot.
        if (text != "2" && !text.starts_with("2."))
            return fail("binary glTF scene of version " + printable_text(text) + "; only version 2 is read");
        return true;
    }

    bool required_extensions_are_read()
    {
        std::span<const Json> required;
        if (!list("extensionsRequired", required))
            return false;
        for (const Json& extension : required) {
            // An entry that is not a string becomes "", which matches no read extension, so it is
            // refused like an unknown name.
            const std::string_view name = extension.IsString() ? text_of(extension) : "";
            if (std::ranges::find(extensions_read, name) == std::end(extensions_read))
                return fail("binary glTF file requires the extension " + printable_text(name) +
                            ", which the engine does not read");
        }
        return true;
    }

    bool decode_lights()
    {
        const Json* extensions = member(root, "extensions");
        const Json* punctual = extensions ? member(*extensions, "KHR_lights_punctual") : nullptr;
        const Json* lights = punctual ? member(*punctual, "lights") : nullptr;
        // Without the extension there are simply no lights. With it, `lights` must be a list.
        if (punctual && (!lights || !lights->IsArray()))
            return fail("binary glTF punctual lights are not a list");
        const std::span<const Json> listed = elements(lights);
        // Bounds the listed lights. `placed_lights_are_within_limit` later bounds the lights the
        // engine will actually make.
        if (!within(listed.size(), limits.max_lights, "lights", "max_lights"))
            return false;
        for (size_t l = 0; l < listed.size(); ++l) {
            const Json& entry = listed[l];
            const std::string what = "binary glTF light " + std::to_string(l);
            const Json* type = member(entry, "type");
            const std::string_view kind = type && type->IsString() ? text_of(*type) : "";
            GltfLight light;
            // A missing or non-string type reads as "" and is refused; "point" leaves the type
            // `GltfLight` starts with.
            if (kind == "directional")
                light.type = GltfLightType::directional;
            else if (kind == "spot")
                light.type = GltfLightType::spot;
            else if (kind != "point")
                return fail(what + " is not directional, point or spot");
            light.name = name_of(entry);
            std::optional<std::array<float, 3>> colour;
            float range = 0.0f;
            if (!numbers(entry, "color", what, colour) || !number(entry, "intensity", what, light.intensity) ||
                !number(entry, "range", what, range))
                return false;
            // An absent colour keeps the default; a range of 0 or below, or none at all, leaves
            // `light.range` as it was. Cone angles are read only for spot lights.
            light.colour = colour.value_or(light.colour);
            if (range > 0.0f)
                light.range = range;
            if (const Json* spot = member(entry, "spot"); spot && light.type == GltfLightType::spot) {
                if (!number(*spot, "innerConeAngle", what, light.inner_cone_angle) ||
                    !number(*spot, "outerConeAngle", what, light.outer_cone_angle))
                    return false;
            }
            model.lights.push_back(std::move(light));
        }
        return true;
    }

    // Image `i` of the file: from its buffer view or its data URI, held once however many images
    // have its bytes; none for one named by a path.
    bool decode_image(const Json& image, size_t i)
    {
        const std::string what = "binary glTF image " + std::to_string(i);
        const Json* view = member(image, "bufferView");
        const Json* uri = member(image, "uri");
        std::span<const uint8_t> bytes;
        std::vector<uint8_t> decoded;
        std::string_view data_uri;
        // Images with a buffer view are found by the bytes' place in the file; images with a data
        // URI are found by the URI text, checked before the URI is decoded.
        if (view) {
            if (!view->IsUint())
                return fail(what + " has a \"bufferView\" that is not a number");
            const GlbView found = file.view(view->GetUint());
            if (!found.error.empty())
                return fail(found.error);
            bytes = found.bytes;
            // The same stretch of the file, through one view or several, is one image, counted once.
            if (const auto same = image_in_file.find({bytes.data(), bytes.size()}); same != image_in_file.end()) {
                image_of[i] = same->second;
                return true;
            }
        } else if (uri && uri->IsString() && is_data_uri(text_of(*uri))) {
            data_uri = text_of(*uri);
            if (const auto same = image_of_uri.find(data_uri); same != image_of_uri.end()) {
                image_of[i] = same->second;
                return true;
            }
            DataUri read = decode_data_uri(data_uri);
            if (!read.error.empty())
                return fail(what + " has " + read.error);
            decoded = std::move(read.bytes);
            bytes = decoded;
        } else if (!uri || !uri->IsString()) {
            return fail(what + " has neither a buffer view nor a URI");
        } else {
            return true;
        }
        if (bytes.empty())
            return fail(what + " is empty");
        // Added before content matching in `held_image`, so two different stretches holding equal
        // bytes both count here though only one image is kept.
        image_bytes += bytes.size();
        if (!within(image_bytes, limits.max_image_bytes, "bytes of images", "max_image_bytes"))
            return false;
        if (!held_image(bytes, std::move(decoded), image, image_of[i]))
            return false;
        // The place is recorded only after the image is held, so a refused image leaves no entry
        // behind.
        if (view)
            image_in_file.try_emplace({bytes.data(), bytes.size()}, image_of[i]);
        else
            image_of_uri.try_emplace(data_uri, image_of[i]);
        // `add_within` in `held_image` bounds one image's pixels on its own; the running total is
        // held to the limit here.
        return within(pixels, limits.max_image_pixels, "image pixels", "max_image_pixels");
    }

    // The image of `bytes` among `model.images` into `out`: one held already when its bytes are the
    // same, else a new one, whose pixels are counted. `decoded`, when not empty, holds `bytes`.
    bool held_image(std::span<const uint8_t> bytes, std::vector<uint8_t> decoded, const Json& image, uint32_t& out)
    {
        // The key pairs a hash of the bytes with their length. On a key match whose bytes differ,
        // a new image is added and the key keeps pointing at the earlier one.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::pair<size_t, size_t> key(std::hash<std::string_view>{}(text), bytes.size());
        const auto [same, added] = image_of_content.try_emplace(key, uint32_t(model.images.size()));
        if (!added && std::ranges::equal(model.images[same->second].bytes, bytes)) {
            out = same->second;
            return true;
        }
        // Bytes taken from the file through a view are copied, so the model owns every image's
        // bytes.
        if (decoded.empty())
            decoded.assign(bytes.begin(), bytes.end());
        // Only the header is read: a picture that cannot be sized adds nothing and becomes a
        // stand-in when it fails to decode.
        const ImageSize size = embedded_image_size(decoded);
        // A size of -1 from an unreadable header counts as 0 pixels. Example: 1024 x 512 adds
        // 524288.
        const uint64_t image_pixels = uint64_t(std::max(size.width, 0)) * uint64_t(std::max(size.height, 0));
        if (!add_within(pixels, image_pixels, limits.max_image_pixels, "image pixels", "max_image_pixels"))
            return false;
        model.images.push_back({name_of(image), media_type_of(decoded), std::move(decoded)});
        out = uint32_t(model.images.size() - 1);
        return true;
    }

    bool decode_images()
    {
        std::span<const Json> images;
        if (!list("images", images))
            return false;
        // Counts every image with a view or data URI before duplicates are merged; path-named
        // images are not counted.
        const auto held = std::ranges::count_if(images, [](const Json& image) {
            const Json* uri = member(image, "uri");
            return member(image, "bufferView") || (uri && uri->IsString() && is_data_uri(text_of(*uri)));
        });
        if (!within(static_cast<uint64_t>(held), limits.max_images, "images", "max_images"))
            return false;
        // Images named by a path keep `gltf_none`, so a texture on one leaves its material without
        // an image.
        image_of.assign(images.size(), gltf_none);
        for (size_t i = 0; i < images.size(); ++i)
            if (!decode_image(images[i], i))
                return false;
        return true;
    }

    bool decode_materials()
    {
        std::span<const Json> materials, textures;
        // Textures are not decoded as such: they are read only to bound references and to follow a
        // texture to its source image.
        if (!list("materials", materials) || !list("textures", textures))
            return false;
        if (!within(materials.size(), limits.max_materials, "materials", "max_materials"))
            return false;
        for (size_t m = 0; m < materials.size(); ++m) {
            const std::string what = "binary glTF material " + std::to_string(m);
            const Json* pbr = member(materials[m], "pbrMetallicRoughness");
            const Json* base = pbr ? member(*pbr, "baseColorTexture") : nullptr;
            // `member` returns null for non-objects, so this checks explicitly that each level
            // present is an object.
            if (!materials[m].IsObject() || (pbr && !pbr->IsObject()) || (base && !base->IsObject()))
                return fail(what + " is not an object of objects");
            GltfMaterial material;
            if (base) {
                uint32_t texture = gltf_none, source = gltf_none;
                if (!member(*base, "index"))
                    return fail(what + " has a base-colour texture without an index");
                // The `||` order matters: the texture number is checked against the list before
                // `textures[texture]` is read. A texture that is not an object, or has no source,
                // gives no image.
                if (!reference(*base, "index", textures.size(), what, "base-colour texture", "textures", texture) ||
                    !reference(textures[texture], "source", image_of.size(),
                               "binary glTF texture " + std::to_string(texture), "source image", "images", source))
                    return false;
                if (source != gltf_none)
                    material.base_colour_image = image_of[source];
            }
            model.materials.push_back(material);
        }
        return true;
    }

    // The layout of accessor `accessor`, read for `what`.
    bool layout(uint64_t accessor, const std::string& what, Layout& out)
    {
        std::span<const Json> accessors;
        if (!list("accessors", accessors))
            return false;
        // Re-reads the root list on each call. An out-of-range number or a non-object entry are
        // refused alike.
        if (accessor >= accessors.size() || !accessors[accessor].IsObject())
            return fail(what + " names accessor " + std::to_string(accessor) + ", which the file does not have");
        const Json& entry = accessors[accessor];
        const std::string name = "binary glTF accessor " + std::to_string(accessor);
        const Json* count = member(entry, "count");
        const Json* type = member(entry, "type");
        const Json* component_type = member(entry, "componentType");
        const Json* normalized = member(entry, "normalized");
        const Json* offset = member(entry, "byteOffset");
        // The view and sparse members are kept as pointers for `read` and `patch`.
        out = {accessor, 0, 0, 0, false, member(entry, "bufferView"), 0, member(entry, "sparse")};
        if (!count || !count->IsUint64() || !type || !type->IsString() || !component_type || !component_type->IsUint())
            return fail(name + " lacks a count, type or component type, or has one the format does not have");
        out.count = count->GetUint64();
        out.components = type_components(text_of(*type));
        out.type = component_type->GetUint();
        // Example: type "VEC5" gives 0 components and is refused, as is component type 5124, which
        // has no byte size here.
        if (out.components == 0 || component_bytes(out.type) == 0)
            return fail(name + " has a type or component type the format does not have");
        if ((normalized && !normalized->IsBool()) || (offset && !offset->IsUint64()) ||
            (out.view && !out.view->IsUint()) || (out.sparse && !out.sparse->IsObject()))
            return fail(name + " has a member of the wrong kind");
        out.normalized = normalized && normalized->GetBool();
        out.offset = offset ? offset->GetUint64() : 0;
        return true;
    }

    // The layout of the accessor a primitive's `key` names, which must hold `components` numbers of
    // one of `types` per element.
    bool role(const Json& object, const char* key, const std::string& what, uint32_t components,
              std::initializer_list<uint32_t> types, std::optional<Layout>& out)
    {
        const Json* value = member(object, key);
        if (!value)
            return true;
        const std::string name = what + " " + key;
        if (!value->IsUint64())
            return fail(name + " is not an accessor number");
        Layout read;
        if (!layout(value->GetUint64(), name, read))
            return false;
        // Example: "POSITION" must be a three-component accessor of one of the vertex types, and
        // indices must be single unsigned components.
        if (read.components != components || std::ranges::find(types, read.type) == types.end())
            return fail(name + " (accessor " + std::to_string(read.index) + ") is not of a type " + key +
                        " may have");
        out = read;
        return true;
    }

    bool plan_primitive(const Json& entry, const std::string& what, PrimitivePlan& plan)
    {
        const std::initializer_list<uint32_t> vertex_types = {byte_type, unsigned_byte_type, short_type,
                                                              unsigned_short_type, float_type};
        const Json* attributes = member(entry, "attributes");
        if (!entry.IsObject() || !attributes || !attributes->IsObject())
            return fail(what + " has no attributes");
        const Json* mode = member(entry, "mode");
        // Modes 0 to 6 are accepted; absent means triangles.
        if (mode && (!mode->IsUint() || mode->GetUint() > 6))
            return fail(what + " has a mode the format does not have");
        plan.primitive.mode = mode ? static_cast<GltfMode>(mode->GetUint()) : GltfMode::triangles;
        std::optional<Layout> positions;
        // Material numbers are checked against the materials already decoded; absent leaves the
        // primitive's default.
        if (!index(entry, "material", model.materials.size(), what, plan.primitive.material) ||
            !role(*attributes, "POSITION", what, 3, vertex_types, positions) ||
            !role(*attributes, "NORMAL", what, 3, vertex_types, plan.normals) ||
            !role(*attributes, "TEXCOORD_0", what, 2, vertex_types, plan.texcoords) ||
            !role(entry, "indices", what, 1, {unsigned_byte_type, unsigned_short_type, unsigned_int_type}, plan.indices))
            return false;
        if (!positions)
            return fail(what + " has no positions");
        plan.positions = *positions;
        for (const std::optional<Layout>& other : {plan.normals, plan.texcoords})
            if (other && other->count != positions->count)
                return fail(what + " has attributes of differing counts");
        // Indexed primitives are judged by their index count, others by their vertex count.
        // Example: triangles with 7 indices are refused.
        const uint64_t count = plan.indices ? plan.indices->count : positions->count;
        if (!complete(plan.primitive.mode, count))
            return fail(what + " has " + std::to_string(count) + (plan.indices ? " indices" : " vertices") +
                        ", which do not make whole primitives of its mode");
        return true;
    }

    // Reads the elements of `layout` into `out`: from its view, then patched by its sparse part.
    template <typename T>
    bool read(const Layout& layout, std::vector<T>& out)
    {
        const std::string name = "binary glTF accessor " + std::to_string(layout.index);
        // Bytes per element. Example: VEC3 of unsigned short takes 2 x 3 = 6 bytes.
        const uint64_t element = uint64_t{component_bytes(layout.type)} * layout.components;
        // The count is within the limits by now; its product is checked all the same, as the
        // limits are the caller's to raise.
        const std::optional<uint64_t> values = checked_mul(layout.count, layout.components);
        // Both the value count and its byte size must fit in 64 bits before the vector is sized
        // from them.
        if (!values || !checked_mul(*values, sizeof(T)))
            return fail(name + " has a count of " + std::to_string(layout.count) + ", more than memory can hold");
        // Elements from a view are found inside it before anything is sized by their count.
        GlbView view;
        uint64_t stride = 0;
        if (layout.view) {
            view = file.view(layout.view->GetUint());
            if (!view.error.empty())
                return fail(view.error);
            // A view stride of 0 means packed elements, so the element size is used. Example: a
            // stride of 8 under 12-byte elements is refused.
            stride = view.stride ? view.stride : element;
            if (stride < element)
                return fail(name + " has elements wider than its view's stride");
            // The span needed is (count - 1) x stride + element. Example: 3 elements at stride 16
            // of 12 bytes need 44 bytes from the offset, inside the view.
            const std::optional<uint64_t> bytes = strided_bytes(layout.count, stride, element);
            if (!bytes || !range_fits(layout.offset, *bytes, view.bytes.size()))
                return fail(name + " runs past its buffer view");
        }
        // An accessor without a view starts as zeros, which only its sparse part, if it has one,
        // changes.
        out.assign(*values, T{});
        if (layout.view)
            copy_elements(layout.type, layout.normalized, view.bytes.data() + layout.offset, stride, layout.count,
                          layout.components, out.data());
        return !layout.sparse || patch(layout, name, element, out);
    }

    template <typename T>
    bool patch(const Layout& layout, const std::string& name, uint64_t element, std::vector<T>& out)
    {
        const Json& sparse = *layout.sparse;
        const Json* count = member(sparse, "count");
        const Json* indices = member(sparse, "indices");
        const Json* values = member(sparse, "values");
        const Json* index_view = indices ? member(*indices, "bufferView") : nullptr;
        const Json* index_type = indices ? member(*indices, "componentType") : nullptr;
        const Json* value_view = values ? member(*values, "bufferView") : nullptr;
        const Json* index_offset = indices ? member(*indices, "byteOffset") : nullptr;
        const Json* value_offset = values ? member(*values, "byteOffset") : nullptr;
        // The number of patches may not exceed the accessor's count, and both parts need a view;
        // offsets are optional.
        if (!count || !count->IsUint64() || count->GetUint64() > layout.count || !index_view || !index_view->IsUint() ||
            !index_type || !index_type->IsUint() || !value_view || !value_view->IsUint() ||
            (index_offset && !index_offset->IsUint64()) || (value_offset && !value_offset->IsUint64()))
            return fail(name + " has a sparse part the format does not allow");
        const uint32_t type = index_type->GetUint();
        if (type != unsigned_byte_type && type != unsigned_short_type && type != unsigned_int_type)
            return fail(name + " has sparse indices that are not unsigned integers");
        const uint64_t patches = count->GetUint64();
        const GlbView where = file.view(index_view->GetUint());
        const GlbView what = file.view(value_view->GetUint());
        if (!where.error.empty() || !what.error.empty())
            return fail(where.error.empty() ? what.error : where.error);
        const uint64_t index_bytes = component_bytes(type);
        const uint64_t first_index = index_offset ? index_offset->GetUint64() : 0;
        const uint64_t first_value = value_offset ? value_offset->GetUint64() : 0;
        // Indices and values are both read packed, by index size and element size, each from its
        // own offset.
        const std::optional<uint64_t> index_span = checked_mul(patches, index_bytes);
        const std::optional<uint64_t> value_span = checked_mul(patches, element);
        if (!index_span || !value_span || !range_fits(first_index, *index_span, where.bytes.size()) ||
            !range_fits(first_value, *value_span, what.bytes.size()))
            return fail(name + " has sparse indices or values past their buffer view");
        std::vector<uint32_t> targets(patches);
        copy_elements(type, false, where.bytes.data() + first_index, index_bytes, patches, 1, targets.data());
        // Targets must stay below the count and rise strictly, so each element is patched at most
        // once and only inside `out`. Example: targets 0, 2, 2 are refused.
        for (uint64_t p = 0; p < patches; ++p) {
            if (targets[p] >= layout.count || (p > 0 && targets[p] <= targets[p - 1]))
                return fail(name + " has sparse indices that do not rise within its count");
            // Copies one element, so the stride given is simply its size.
            copy_elements(layout.type, layout.normalized, what.bytes.data() + first_value + p * element, element, 1,
                          layout.components, out.data() + uint64_t{targets[p]} * layout.components);
        }
        return true;
    }

    // The float array of `layout`, decoded once however many primitives use it.
    bool floats(const Layout& layout, uint32_t& out)
    {
        // The next array number is reserved before reading. If the read fails, the whole decode
        // fails, so an entry naming an array never pushed is not used.
        const auto [found, added] = float_array_of.try_emplace(layout.index, uint32_t(model.float_arrays.size()));
        out = found->second;
        if (!added)
            return true;
        GltfFloats array{layout.components, {}};
        if (!read(layout, array.values))
            return false;
        // Integer components always convert to finite floats, so this catches infinities and NaNs
        // stored as floats.
        if (!std::ranges::all_of(array.values, [](float v) { return std::isfinite(v); }))
            return fail("binary glTF accessor " + std::to_string(layout.index) + " holds a number that is not finite");
        model.float_arrays.push_back(std::move(array));
        return true;
    }

    bool indices(const Layout& layout, uint32_t& out)
    {
        const auto [found, added] = index_array_of.try_emplace(layout.index, uint32_t(model.index_arrays.size()));
        out = found->second;
        if (!added)
            return true;
        std::vector<uint32_t> array;
        if (!read(layout, array))
            return false;
        // Kept parallel to `model.index_arrays`, so the number that names an index array also
        // names its largest index. An empty array records 0.
        largest_index.push_back(array.empty() ? 0 : *std::ranges::max_element(array));
        model.index_arrays.push_back(std::move(array));
        return true;
    }

    bool decode_meshes()
    {
        std::span<const Json> meshes;
        if (!list("meshes", meshes))
            return false;
        // Every primitive is planned and counted before anything is decoded.
        std::vector<std::vector<PrimitivePlan>> plans(meshes.size());
        uint64_t primitives = 0, vertices = 0, index_count = 0, faces = 0;
        for (size_t m = 0; m < meshes.size(); ++m) {
            const Json* listed = member(meshes[m], "primitives");
            const std::string what = "binary glTF mesh " + std::to_string(m);
            if (!listed || !listed->IsArray() || listed->Empty())
                return fail(what + " has no primitives");
            // The running primitive total is checked mesh by mesh, before that mesh's primitives
            // are planned.
            primitives += listed->Size();
            if (!within(primitives, limits.max_primitives, "primitives", "max_primitives"))
                return false;
            for (const Json& entry : elements(listed)) {
                PrimitivePlan& plan = plans[m].emplace_back();
                // Each primitive's counts are added one at a time. Faces come from `faces_made`,
                // on a count `plan_primitive` has already found complete.
                if (!plan_primitive(entry, what + " primitive " + std::to_string(plans[m].size() - 1), plan) ||
                    !add_within(vertices, plan.positions.count, limits.max_vertices, "vertices", "max_vertices") ||
                    !add_within(index_count, plan.indices ? plan.indices->count : 0, limits.max_indices, "indices",
                                "max_indices") ||
                    !add_within(faces,
                                faces_made(plan.primitive.mode,
                                           plan.indices ? plan.indices->count : plan.positions.count),
                                limits.max_faces, "faces", "max_faces"))
                    return false;
            }
        }
        // `add_within` bounds only each addend, so the totals are checked against the limits here,
        // once all meshes are planned.
        if (!within(vertices, limits.max_vertices, "vertices", "max_vertices") ||
            !within(index_count, limits.max_indices, "indices", "max_indices") ||
            !within(faces, limits.max_faces, "faces", "max_faces"))
            return false;
        for (size_t m = 0; m < meshes.size(); ++m) {
            GltfMesh& mesh = model.meshes.emplace_back();
            mesh.name = name_of(meshes[m]);
            for (const PrimitivePlan& plan : plans[m]) {
                GltfPrimitive primitive = plan.primitive;
                if (!floats(plan.positions, primitive.positions) ||
                    (plan.normals && !floats(*plan.normals, primitive.normals)) ||
                    (plan.texcoords && !floats(*plan.texcoords, primitive.texcoords)) ||
                    (plan.indices && !indices(*plan.indices, primitive.indices)))
                    return false;
                // Checked for each primitive, since one index array may be shared by primitives
                // with different vertex counts.
                if (plan.indices && largest_index[primitive.indices] >= plan.positions.count)
                    return fail("binary glTF mesh " + std::to_string(m) + " has an index past its vertices");
                mesh.primitives.push_back(primitive);
            }
        }
        return true;
    }

    bool decode_node(const Json& entry, size_t n)
    {
        const std::string what = "binary glTF node " + std::to_string(n);
        if (!entry.IsObject())
            return fail(what + " is not an object");
        // The node is added before its checks, so node numbers match list positions; a refusal
        // fails the whole decode.
        GltfNode& node = model.nodes.emplace_back();
        node.name = name_of(entry);
        const Json* extensions = member(entry, "extensions");
        const Json* punctual = extensions ? member(*extensions, "KHR_lights_punctual") : nullptr;
        // An absent mesh or light leaves the node's defaults. A light can be named only through
        // the punctual-lights extension.
        if (!index(entry, "mesh", model.meshes.size(), what, node.mesh) ||
            (punctual && !index(*punctual, "light", model.lights.size(), what, node.light)) ||
            !numbers(entry, "matrix", what, node.matrix) || !numbers(entry, "translation", what, node.translation) ||
            !numbers(entry, "rotation", what, node.rotation) || !numbers(entry, "scale", what, node.scale))
            return false;
        // The format gives a node one transform or the other; an importer would keep one silently.
        if (node.matrix && (node.translation || node.rotation || node.scale))
            return fail(what + " has both a matrix and a translation, rotation or scale");
        const Json* children = member(entry, "children");
        if (children && !children->IsArray())
            return fail(what + " has children that are not a list");
        for (const Json& child : elements(children)) {
            // Children are bounded by the node count in `parent`, since a child may come later in
            // the list than its parent.
            if (!child.IsUint() || child.GetUint() >= parent.size())
                return fail(what + " has a child that is not one of the file's " + std::to_string(parent.size()) +
                            " nodes");
            const uint32_t c = child.GetUint();
            // Refusing a second parent leaves every node with at most one, which the loop check
            // below relies on.
            if (parent[c] != gltf_none)
                return fail("binary glTF node " + std::to_string(c) + " has more than one parent");
            parent[c] = static_cast<uint32_t>(n);
            node.children.push_back(c);
        }
        return true;
    }

    bool decode_nodes()
    {
        std::span<const Json> nodes;
        if (!list("nodes", nodes) || !within(nodes.size(), limits.max_nodes, "nodes", "max_nodes"))
            return false;
        // Sized before any node is decoded, so children that come later in the list can be
        // recorded.
        parent.assign(nodes.size(), gltf_none);
        for (size_t n = 0; n < nodes.size(); ++n)
            if (!decode_node(nodes[n], n))
                return false;
        // Every node is below a node without a parent unless it lies on a loop; the walk from those
        // measures the depth and sees every node that lies on none.
        std::vector<std::pair<uint32_t, uint32_t>> stack; // node, depth
        // With at most one parent each, a node on a loop has no parentless ancestor. Example: 0 is
        // 1's child and 1 is 0's child: neither is pushed, `seen` stays 0 of 2, and the nodes are
        // refused.
        for (uint32_t n = 0; n < nodes.size(); ++n)
            if (parent[n] == gltf_none)
                stack.emplace_back(n, 1);
        size_t seen = 0;
        uint32_t deepest = 0;
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            ++seen;
            deepest = std::max(deepest, depth);
            for (const uint32_t child : model.nodes[n].children)
                stack.emplace_back(child, depth + 1);
        }
        if (seen < nodes.size())
            return fail("binary glTF nodes form a loop");
        return within(deepest, limits.max_depth, "levels of nodes", "max_depth");
    }

    // The engine gets a light for every node that places one (and the normal form writes one for a
    // light no node places): those are what the limit bounds.
    bool placed_lights_are_within_limit()
    {
        // Each light counts once per node placing it, and once when unplaced. Example: lights
        // placed 0 and 3 times count 1 + 3 = 4.
        uint64_t lights = 0;
        for (const uint32_t count : light_placements(model))
            lights += std::max<uint64_t>(count, 1);
        return within(lights, limits.max_lights, "lights, one for each node that places one", "max_lights");
    }

    bool decode_scene()
    {
        std::span<const Json> scenes;
        if (!list("scenes", scenes))
            return false;
        // Scene 0 unless "scene" names another. With no scenes, a present "scene" fails the bound
        // check before the emptiness check.
        uint32_t shown = 0;
        if (!index(root, "scene", scenes.size(), "binary glTF file", shown))
            return false;
        if (scenes.empty())
            return fail("binary glTF file without a scene");
        // Roots must exist, must have no parent and must be listed once each. A missing node list
        // gives a scene with no roots.
        const Json* roots = member(scenes[shown], "nodes");
        if (roots && !roots->IsArray())
            return fail("binary glTF scene " + std::to_string(shown) + " has nodes that are not a list");
        std::vector<bool> is_root(model.nodes.size(), false);
        for (const Json& entry : elements(roots)) {
            if (!entry.IsUint() || entry.GetUint() >= model.nodes.size())
                return fail("binary glTF scene " + std::to_string(shown) + " has a node that is not one of the file's " +
                            std::to_string(model.nodes.size()));
            const uint32_t n = entry.GetUint();
            if (is_root[n] || parent[n] != gltf_none)
                return fail("binary glTF node " + std::to_string(n) + " is a root of the scene " +
                            (is_root[n] ? "twice" : "and a child of another node"));
            is_root[n] = true;
            model.roots.push_back(n);
        }
        return true;
    }
};

} // namespace

// Points and line loops make one face per vertex; a loop of n vertices closes into n segments. In
// `decode_meshes` the count has passed `complete` first, so `count - 1` and `count - 2` stay at or
// above zero. Example: a strip of 5 vertices makes 3 faces.
uint64_t faces_made(GltfMode mode, uint64_t count)
{
    switch (mode) {
    case GltfMode::points:
    case GltfMode::line_loop:
        return count;
    case GltfMode::lines:
        return count / 2;
    case GltfMode::line_strip:
        return count - 1;
    case GltfMode::triangles:
        return count / 3;
    default:
        return count - 2;
    }
}

ModelDecode decode_model(GlbFile& file, const ModelLimits& limits)
{
    // A file that failed to read is reported with its own error, and its JSON is never walked.
    if (!file.error().empty())
        return {file.error(), {}};
    return Decoder(file, limits).run();
}

std::vector<bool> shown_meshes(const DecodedModel& model)
{
    // Marks meshes reachable from the scene's roots; a mesh used only by nodes outside the scene
    // stays false.
    std::vector<bool> shown(model.meshes.size(), false);
    std::vector<uint32_t> stack = model.roots;
    // The nodes form a tree (the decoder checks it), so the walk ends.
    while (!stack.empty()) {
        const GltfNode& node = model.nodes[stack.back()];
        stack.pop_back();
        if (node.mesh != gltf_none)
            shown[node.mesh] = true;
        stack.insert(stack.end(), node.children.begin(), node.children.end());
    }
    return shown;
}

std::vector<uint32_t> light_placements(const DecodedModel& model)
{
    // Counts, for each light, the nodes that place it; a light no node places stays at 0.
    std::vector<uint32_t> placements(model.lights.size(), 0);
    for (const GltfNode& node : model.nodes)
        if (node.light != gltf_none)
            ++placements[node.light];
    return placements;
}
