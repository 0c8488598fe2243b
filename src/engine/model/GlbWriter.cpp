#include "engine/model/GlbWriter.h"

#include "engine/model/DecodedModel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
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
    json.Key("bufferView");
    json.Uint(view);
    json.Key("componentType");
    json.Uint(component_type);
    json.Key("count");
    json.Uint64(count);
    json.Key("type");
    json.String(type);
}

// A float array's accessor with the least and greatest value of each component. The format requires
// them of positions; every float array gets them, as one array may be positions for one primitive and
// normals for another. Each is the float itself, which the writer gives as a double that reads back
// to exactly that float, as checks of the bounds against the data require.
void write_float_accessor(JsonWriter& json, uint32_t view, const GltfFloats& array)
{
    const uint32_t components = array.components;
    const uint64_t count = array.values.size() / components;
    json.StartObject();
    write_accessor(json, view, float_type, count, components == 2 ? "VEC2" : "VEC3");
    if (count > 0) {
        std::vector<float> least(array.values.begin(), array.values.begin() + components);
        std::vector<float> greatest = least;
        for (size_t v = components; v < array.values.size(); ++v) {
            least[v % components] = std::min(least[v % components], array.values[v]);
            greatest[v % components] = std::max(greatest[v % components], array.values[v]);
        }
        for (const auto& [key, bound] : {std::pair{"min", &least}, std::pair{"max", &greatest}}) {
            json.Key(key);
            json.StartArray();
            for (const float value : *bound)
                json.Double(value);
            json.EndArray();
        }
    }
    json.EndObject();
}

void write_index_accessor(JsonWriter& json, uint32_t view, const std::vector<uint32_t>& array)
{
    json.StartObject();
    write_accessor(json, view, unsigned_int_type, array.size(), "SCALAR");
    json.EndObject();
}

// How the normal form numbers what it writes otherwise than the decoded model does.
struct Numbering {
    // Textures are made only of PNG and JPEG images: the format allows a texture no other picture.
    std::vector<uint32_t> texture_of_image; // gltf_none for an image that is no texture
    // The importer makes one light of each light a node places, named after the last node that places
    // it: a light is written once for every node that places it, so that each placement is a light at
    // its node. A light no node places is written once.
    std::vector<uint32_t> light_of_node; // the written light each node places, or gltf_none
    std::vector<uint32_t> written_lights; // the decoded light each written light copies

    explicit Numbering(const DecodedModel& model)
    {
        uint32_t textures = 0;
        for (const GltfImage& image : model.images) {
            const bool decodable = image.media_type == "image/png" || image.media_type == "image/jpeg";
            texture_of_image.push_back(decodable ? textures++ : gltf_none);
        }
        const std::vector<uint32_t> placements = light_placements(model);
        std::vector<uint32_t> next(model.lights.size());
        for (uint32_t l = 0; l < model.lights.size(); ++l) {
            next[l] = static_cast<uint32_t>(written_lights.size());
            written_lights.insert(written_lights.end(), std::max(placements[l], 1u), l);
        }
        for (const GltfNode& node : model.nodes)
            light_of_node.push_back(node.light == gltf_none ? gltf_none : next[node.light]++);
    }

    // The texture of a material's base colour in the normal form, or gltf_none.
    uint32_t base_colour_texture(const GltfMaterial& material) const
    {
        return material.base_colour_image == gltf_none ? gltf_none : texture_of_image[material.base_colour_image];
    }
};

void write_node(JsonWriter& json, const GltfNode& node, uint32_t light)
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
    if (light != gltf_none) {
        json.Key("extensions");
        json.StartObject();
        json.Key("KHR_lights_punctual");
        json.StartObject();
        write_index(json, "light", light);
        json.EndObject();
        json.EndObject();
    }
    json.EndObject();
}

// Accessor numbers: the float arrays first, then the index arrays.
void write_mesh(JsonWriter& json, const DecodedModel& model, const Numbering& numbering, const GltfMesh& mesh)
{
    const auto first_index_accessor = static_cast<uint32_t>(model.float_arrays.size());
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
        // A texture needs texture coordinates. Without them the primitive gets no material: its
        // material holds nothing but the texture that the engine reads.
        const bool textured = primitive.material != gltf_none &&
                              numbering.base_colour_texture(model.materials[primitive.material]) != gltf_none;
        if (primitive.texcoords != gltf_none || !textured)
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
    const Numbering numbering(model);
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
        write_list(json, "lights", numbering.written_lights,
                   [&](uint32_t light, size_t) { write_light(json, model.lights[light]); });
        json.EndObject();
        json.EndObject();
    }
    json.Key("scene");
    json.Uint(0);
    json.Key("scenes");
    json.StartArray();
    json.StartObject();
    // A scene without roots lists none: the format allows no empty lists.
    write_list(json, "nodes", model.roots, [&](uint32_t root, size_t) { json.Uint(root); });
    json.EndObject();
    json.EndArray();
    write_list(json, "nodes", model.nodes,
               [&](const GltfNode& node, size_t n) { write_node(json, node, numbering.light_of_node[n]); });
    write_list(json, "meshes", model.meshes,
               [&](const GltfMesh& mesh, size_t) { write_mesh(json, model, numbering, mesh); });
    write_list(json, "materials", model.materials, [&](const GltfMaterial& material, size_t) {
        json.StartObject();
        if (const uint32_t texture = numbering.base_colour_texture(material); texture != gltf_none) {
            json.Key("pbrMetallicRoughness");
            json.StartObject();
            json.Key("baseColorTexture");
            json.StartObject();
            write_index(json, "index", texture);
            json.EndObject();
            json.EndObject();
        }
        json.EndObject();
    });
    std::vector<uint32_t> texture_sources;
    for (uint32_t i = 0; i < model.images.size(); ++i)
        if (numbering.texture_of_image[i] != gltf_none)
            texture_sources.push_back(i);
    write_list(json, "textures", texture_sources, [&](uint32_t image, size_t) {
        json.StartObject();
        write_index(json, "source", image);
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
        for (uint32_t a = 0; a < float_count; ++a)
            write_float_accessor(json, a, model.float_arrays[a]);
        for (uint32_t a = 0; a < index_count; ++a)
            write_index_accessor(json, float_count + a, model.index_arrays[a]);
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

// Fills a buffer sized for the whole file from its start.
struct ByteCursor {
    uint8_t* at;

    void put(const void* bytes, size_t length)
    {
        std::memcpy(at, bytes, length);
        at += length;
    }
    void put_le32(uint64_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            *at++ = static_cast<uint8_t>(value >> shift);
    }
};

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
    written.bytes.resize(total);
    ByteCursor out{written.bytes.data()};
    out.put("glTF", 4);
    out.put_le32(2);
    out.put_le32(total);
    out.put_le32(json.size());
    out.put("JSON", 4);
    out.put(json.data(), json.size());
    if (binary.length > 0) {
        out.put_le32(binary.length);
        out.put("BIN", 4); // with its NUL
        // The padding between views stays zero, as `resize` made it.
        for (size_t p = 0; p < parts.size(); ++p)
            if (!parts[p].empty())
                std::memcpy(out.at + binary.views[p].first, parts[p].data(), parts[p].size());
    }
    return written;
}

std::vector<bool> imported_images(const DecodedModel& model)
{
    const Numbering numbering(model);
    const std::vector<bool> shown = shown_meshes(model);
    std::vector<bool> imported(model.images.size(), false);
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        if (!shown[m])
            continue;
        for (const GltfPrimitive& primitive : model.meshes[m].primitives) {
            if (primitive.material == gltf_none || primitive.texcoords == gltf_none)
                continue;
            const GltfMaterial& material = model.materials[primitive.material];
            if (numbering.base_colour_texture(material) != gltf_none)
                imported[material.base_colour_image] = true;
        }
    }
    return imported;
}
