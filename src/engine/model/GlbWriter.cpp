#include "engine/model/GlbWriter.h"

#include "engine/model/DecodedModel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <span>

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr uint32_t unsigned_int_type = 5125;
constexpr uint32_t float_type = 5126;

uint64_t padded(uint64_t length)
{
    return (length + 3) / 4 * 4;
}

// Where each view lies in the binary chunk, every one starting on a four-byte boundary; and the
// chunk's length.
struct BinaryLayout {
    std::vector<std::pair<uint64_t, uint64_t>> views; // offset, length
    uint64_t length = 0;

    void add(uint64_t bytes)
    {
        views.emplace_back(length, bytes);
        length = padded(length + bytes);
    }
};

void write_name(JsonWriter& json, const std::optional<std::string>& name)
{
    if (!name)
        return;
    json.Key("name");
    json.String(name->data(), static_cast<rapidjson::SizeType>(name->size()));
}

template <size_t N>
void write_numbers(JsonWriter& json, const char* key, const std::optional<std::array<float, N>>& numbers)
{
    if (!numbers)
        return;
    json.Key(key);
    json.StartArray();
    for (const float number : *numbers)
        json.Double(number);
    json.EndArray();
}

void write_index(JsonWriter& json, const char* key, uint32_t index)
{
    if (index == gltf_none)
        return;
    json.Key(key);
    json.Uint(index);
}

void write_accessor(JsonWriter& json, uint32_t view, uint32_t component_type, uint64_t count, const char* type)
{
    json.StartObject();
    json.Key("bufferView");
    json.Uint(view);
    json.Key("componentType");
    json.Uint(component_type);
    json.Key("count");
    json.Uint64(count);
    json.Key("type");
    json.String(type);
    json.EndObject();
}

void write_node(JsonWriter& json, const GltfNode& node)
{
    json.StartObject();
    write_name(json, node.name);
    if (!node.children.empty()) {
        json.Key("children");
        json.StartArray();
        for (const uint32_t child : node.children)
            json.Uint(child);
        json.EndArray();
    }
    write_index(json, "mesh", node.mesh);
    write_numbers(json, "matrix", node.matrix);
    write_numbers(json, "translation", node.translation);
    write_numbers(json, "rotation", node.rotation);
    write_numbers(json, "scale", node.scale);
    if (node.light != gltf_none) {
        json.Key("extensions");
        json.StartObject();
        json.Key("KHR_lights_punctual");
        json.StartObject();
        write_index(json, "light", node.light);
        json.EndObject();
        json.EndObject();
    }
    json.EndObject();
}

// Accessor numbers: the float arrays first, then the index arrays.
void write_mesh(JsonWriter& json, const GltfMesh& mesh, uint32_t first_index_accessor)
{
    json.StartObject();
    write_name(json, mesh.name);
    json.Key("primitives");
    json.StartArray();
    for (const GltfPrimitive& primitive : mesh.primitives) {
        json.StartObject();
        json.Key("attributes");
        json.StartObject();
        write_index(json, "POSITION", primitive.positions);
        write_index(json, "NORMAL", primitive.normals);
        write_index(json, "TEXCOORD_0", primitive.texcoords);
        json.EndObject();
        if (primitive.indices != gltf_none)
            write_index(json, "indices", first_index_accessor + primitive.indices);
        write_index(json, "material", primitive.material);
        json.Key("mode");
        json.Uint(static_cast<uint32_t>(primitive.mode));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void write_light(JsonWriter& json, const GltfLight& light)
{
    static const char* const types[] = {"directional", "point", "spot"};
    json.StartObject();
    write_name(json, light.name);
    json.Key("type");
    json.String(types[static_cast<size_t>(light.type)]);
    write_numbers(json, "color", std::optional(light.colour));
    json.Key("intensity");
    json.Double(light.intensity);
    if (light.range) {
        json.Key("range");
        json.Double(*light.range);
    }
    if (light.type == GltfLightType::spot) {
        json.Key("spot");
        json.StartObject();
        json.Key("innerConeAngle");
        json.Double(light.inner_cone_angle);
        json.Key("outerConeAngle");
        json.Double(light.outer_cone_angle);
        json.EndObject();
    }
    json.EndObject();
}

// Writes `items` as the list `key` with `write`, or nothing when there are none.
template <typename Items, typename Write>
void write_list(JsonWriter& json, const char* key, const Items& items, Write&& write)
{
    if (items.empty())
        return;
    json.Key(key);
    json.StartArray();
    for (size_t i = 0; i < items.size(); ++i)
        write(items[i], i);
    json.EndArray();
}

std::string scene_json(const DecodedModel& model, const BinaryLayout& binary)
{
    const auto float_count = static_cast<uint32_t>(model.float_arrays.size());
    const auto index_count = static_cast<uint32_t>(model.index_arrays.size());
    rapidjson::StringBuffer text;
    JsonWriter json(text);
    json.StartObject();
    json.Key("asset");
    json.StartObject();
    json.Key("version");
    json.String("2.0");
    json.EndObject();
    if (!model.lights.empty()) {
        json.Key("extensionsUsed");
        json.StartArray();
        json.String("KHR_lights_punctual");
        json.EndArray();
        json.Key("extensions");
        json.StartObject();
        json.Key("KHR_lights_punctual");
        json.StartObject();
        write_list(json, "lights", model.lights, [&](const GltfLight& light, size_t) { write_light(json, light); });
        json.EndObject();
        json.EndObject();
    }
    json.Key("scene");
    json.Uint(0);
    json.Key("scenes");
    json.StartArray();
    json.StartObject();
    json.Key("nodes");
    json.StartArray();
    for (const uint32_t root : model.roots)
        json.Uint(root);
    json.EndArray();
    json.EndObject();
    json.EndArray();
    write_list(json, "nodes", model.nodes, [&](const GltfNode& node, size_t) { write_node(json, node); });
    write_list(json, "meshes", model.meshes, [&](const GltfMesh& mesh, size_t) { write_mesh(json, mesh, float_count); });
    write_list(json, "materials", model.materials, [&](const GltfMaterial& material, size_t) {
        json.StartObject();
        if (material.base_colour_image != gltf_none) {
            json.Key("pbrMetallicRoughness");
            json.StartObject();
            json.Key("baseColorTexture");
            json.StartObject();
            write_index(json, "index", material.base_colour_image);
            json.EndObject();
            json.EndObject();
        }
        json.EndObject();
    });
    // A texture per image, of the same number.
    write_list(json, "textures", model.images, [&](const GltfImage&, size_t i) {
        json.StartObject();
        write_index(json, "source", static_cast<uint32_t>(i));
        json.EndObject();
    });
    write_list(json, "images", model.images, [&](const GltfImage& image, size_t i) {
        json.StartObject();
        write_name(json, image.name);
        json.Key("mimeType");
        json.String(image.media_type.c_str());
        write_index(json, "bufferView", static_cast<uint32_t>(float_count + index_count + i));
        json.EndObject();
    });
    if (float_count + index_count > 0) {
        json.Key("accessors");
        json.StartArray();
        for (uint32_t a = 0; a < float_count; ++a) {
            const GltfFloats& array = model.float_arrays[a];
            write_accessor(json, a, float_type, array.values.size() / array.components,
                           array.components == 2 ? "VEC2" : "VEC3");
        }
        for (uint32_t a = 0; a < index_count; ++a)
            write_accessor(json, float_count + a, unsigned_int_type, model.index_arrays[a].size(), "SCALAR");
        json.EndArray();
    }
    write_list(json, "bufferViews", binary.views, [&](const std::pair<uint64_t, uint64_t>& view, size_t) {
        json.StartObject();
        json.Key("buffer");
        json.Uint(0);
        json.Key("byteOffset");
        json.Uint64(view.first);
        json.Key("byteLength");
        json.Uint64(view.second);
        json.EndObject();
    });
    if (binary.length > 0) {
        json.Key("buffers");
        json.StartArray();
        json.StartObject();
        json.Key("byteLength");
        json.Uint64(binary.length);
        json.EndObject();
        json.EndArray();
    }
    json.EndObject();
    return {text.GetString(), text.GetSize()};
}

void append_le32(std::vector<uint8_t>& out, uint64_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

template <typename T>
std::span<const uint8_t> bytes_of(const std::vector<T>& values)
{
    return {reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)};
}

} // namespace

GlbWrite write_glb(const DecodedModel& model)
{
    // The views hold the float arrays, then the index arrays, then the images, each in its order.
    std::vector<std::span<const uint8_t>> parts;
    for (const GltfFloats& array : model.float_arrays)
        parts.push_back(bytes_of(array.values));
    for (const std::vector<uint32_t>& array : model.index_arrays)
        parts.push_back(bytes_of(array));
    for (const GltfImage& image : model.images)
        parts.push_back(image.bytes);
    BinaryLayout binary;
    for (const std::span<const uint8_t> part : parts)
        binary.add(part.size());
    std::string json = scene_json(model, binary);
    json.resize(padded(json.size()), ' ');
    const uint64_t total = 12 + 8 + json.size() + (binary.length > 0 ? 8 + binary.length : 0);
    if (total > UINT32_MAX)
        return {"the model's arrays and images add up to " + std::to_string(total) +
                    " bytes, more than one binary glTF file can hold",
                {}};
    GlbWrite written;
    std::vector<uint8_t>& out = written.bytes;
    out.reserve(total);
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    append_le32(out, 2);
    append_le32(out, total);
    append_le32(out, json.size());
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    if (binary.length > 0) {
        append_le32(out, binary.length);
        out.insert(out.end(), {'B', 'I', 'N', '\0'});
        const size_t start = out.size();
        out.resize(start + binary.length);
        for (size_t p = 0; p < parts.size(); ++p)
            if (!parts[p].empty())
                std::memcpy(out.data() + start + binary.views[p].first, parts[p].data(), parts[p].size());
    }
    return written;
}
