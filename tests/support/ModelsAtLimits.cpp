#include "support/ModelsAtLimits.h"

#include "support/GlbBytes.h"

#include "platform/ChildProcess.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string_view>
#include <unistd.h>

namespace {

constexpr uint32_t float_type = 5126;
constexpr uint32_t unsigned_int_type = 5125;
constexpr uint32_t none = UINT32_MAX;

std::string cat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

std::string n(uint64_t value)
{
    return std::to_string(value);
}

std::string list(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += ',';
        text += item;
    }
    return text;
}

// A scene built up part by part: every list the file needs, the binary chunk, and buffers beside it.
struct Scene {
    std::vector<std::string> nodes, roots, meshes, accessors, views, buffers, materials, textures, images, lights;
    std::vector<uint8_t> binary;
    std::string extras; // members added to the top object

    uint32_t add(std::vector<std::string>& items, std::string item)
    {
        items.push_back(std::move(item));
        return static_cast<uint32_t>(items.size() - 1);
    }
    // An accessor without a view: its elements read as zeros, so a count at the limit costs the
    // file nothing.
    uint32_t zeros(uint64_t count, const char* type, uint32_t component_type = float_type)
    {
        return add(accessors, cat({R"({"componentType":)", n(component_type), R"(,"count":)", n(count),
                                   R"(,"type":")", type, R"("})"}));
    }
    uint32_t on_view(uint32_t view, uint64_t count, const char* type, uint32_t component_type = float_type)
    {
        return add(accessors, cat({R"({"bufferView":)", n(view), R"(,"componentType":)", n(component_type),
                                   R"(,"count":)", n(count), R"(,"type":")", type, R"("})"}));
    }
    // A view of `bytes` added to the binary chunk (buffer 0).
    uint32_t chunk_view(std::span<const uint8_t> bytes)
    {
        const uint64_t offset = binary.size();
        binary.insert(binary.end(), bytes.begin(), bytes.end());
        binary.resize((binary.size() + 3) / 4 * 4, 0);
        return view_of(0, offset, bytes.size());
    }
    uint32_t view_of(uint32_t buffer, uint64_t offset, uint64_t length)
    {
        return add(views, cat({R"({"buffer":)", n(buffer), R"(,"byteOffset":)", n(offset), R"(,"byteLength":)",
                               n(length), "}"}));
    }
    // Buffer 1 and on: beside the binary chunk, as a file or a data URI.
    uint32_t other_buffer(uint64_t length, const std::string& uri)
    {
        return 1 + add(buffers, cat({R"({"byteLength":)", n(length), R"(,"uri":")", uri, R"("})"}));
    }
    static std::string primitive(GltfMode mode, uint32_t positions, uint32_t normals, uint32_t texcoords,
                                 uint32_t indices, uint32_t material = none)
    {
        std::string text = cat({R"({"attributes":{"POSITION":)", n(positions)});
        if (normals != none)
            text += cat({R"(,"NORMAL":)", n(normals)});
        if (texcoords != none)
            text += cat({R"(,"TEXCOORD_0":)", n(texcoords)});
        text += "}";
        if (indices != none)
            text += cat({R"(,"indices":)", n(indices)});
        if (material != none)
            text += cat({R"(,"material":)", n(material)});
        return cat({text, R"(,"mode":)", n(static_cast<uint32_t>(mode)), "}"});
    }
    uint32_t mesh(const std::vector<std::string>& primitives)
    {
        return add(meshes, cat({R"({"primitives":[)", list(primitives), "]}"}));
    }
    // A node shown by the scene, with the members `members` (without braces).
    uint32_t root(const std::string& members)
    {
        const uint32_t node = add(nodes, cat({"{", members, "}"}));
        roots.push_back(n(node));
        return node;
    }
    // An image of `picture` as the base colour of a new material.
    uint32_t textured_material(std::span<const uint8_t> picture)
    {
        const uint32_t view = chunk_view(picture);
        const uint32_t image = add(images, cat({R"({"mimeType":"image/png","bufferView":)", n(view), "}"}));
        const uint32_t texture = add(textures, cat({R"({"source":)", n(image), "}"}));
        return add(materials, cat({R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)", n(texture), "}}}"}));
    }

    std::string json() const
    {
        std::string text = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{)";
        if (!roots.empty())
            text += cat({R"("nodes":[)", list(roots), "]"});
        text += "}]";
        const auto member = [&](const char* key, const std::vector<std::string>& items) {
            if (!items.empty())
                text += cat({R"(,")", key, R"(":[)", list(items), "]"});
        };
        member("nodes", nodes);
        member("meshes", meshes);
        member("accessors", accessors);
        member("bufferViews", views);
        member("materials", materials);
        member("textures", textures);
        member("images", images);
        std::vector<std::string> all_buffers = buffers;
        all_buffers.insert(all_buffers.begin(), cat({R"({"byteLength":)", n(binary.size()), "}"}));
        member("buffers", all_buffers);
        if (!lights.empty())
            text += cat({R"(,"extensionsUsed":["KHR_lights_punctual"],"extensions":{"KHR_lights_punctual":{"lights":[)",
                         list(lights), "]}}"});
        return cat({text, extras, "}"});
    }

    std::filesystem::path write(const std::filesystem::path& path) const
    {
        const std::vector<uint8_t> bytes = glb_of(json(), binary);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

// The values of JSON text the loader writes: strings (member names among them), numbers, and the
// opening of each list and object. No string it writes holds a quote or a backslash.
uint64_t json_values(std::string_view text)
{
    uint64_t values = 0;
    bool in_string = false, in_number = false;
    for (const char c : text) {
        if (in_string) {
            in_string = c != '"';
            continue;
        }
        const bool number_part = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+';
        if (number_part && !in_number)
            ++values;
        in_number = number_part;
        if (c == '"' || c == '[' || c == '{')
            ++values;
        in_string = c == '"';
    }
    return values;
}

// One node showing one mesh of one primitive over positions, normals and texture coordinates of
// `vertices` zeros, with `indices` zeros (none: not indexed).
Scene zero_mesh(GltfMode mode, uint64_t vertices, uint64_t indices)
{
    Scene scene;
    const uint32_t positions = scene.zeros(vertices, "VEC3");
    const uint32_t normals = scene.zeros(vertices, "VEC3");
    const uint32_t texcoords = scene.zeros(vertices, "VEC2");
    const uint32_t index = indices > 0 ? scene.zeros(indices, "SCALAR", unsigned_int_type) : none;
    scene.root(cat({R"("mesh":)", n(scene.mesh({Scene::primitive(mode, positions, normals, texcoords, index)}))}));
    return scene;
}

// The indices that make `faces` faces of `mode`.
uint64_t indices_for(GltfMode mode, uint64_t faces)
{
    switch (mode) {
    case GltfMode::points:
    case GltfMode::line_loop:
        return faces;
    case GltfMode::lines:
        return 2 * faces;
    case GltfMode::line_strip:
        return faces + 1;
    case GltfMode::triangles:
        return 3 * faces;
    default:
        return faces + 2;
    }
}

// Bits of a deflate stream, packed from each byte's lowest bit up.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t bits = 0;
    int count = 0;

    void put(uint32_t value, int length)
    {
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // A Huffman code goes in from its highest bit down.
    void put_code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put(code >> i & 1, 1);
    }
    void flush()
    {
        if (count > 0)
            put(0, 8 - count);
    }
};

void append_be32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A zlib stream of `length` zero bytes: a zero, then copies of 258 bytes at distance 1 in the fixed
// codes (13 bits each), so a picture of hundreds of megabytes takes a few. `stored`: the bytes as
// they are, in stored blocks, so that the stream is as long as the picture.
std::vector<uint8_t> zlib_of_zeros(uint64_t length, bool stored)
{
    std::vector<uint8_t> out = {0x78, 0x01};
    if (stored) {
        for (uint64_t left = length; left > 0;) {
            const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(left, 65535));
            left -= block;
            out.push_back(left == 0 ? 1 : 0);
            out.insert(out.end(), {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
                                   static_cast<uint8_t>(~block), static_cast<uint8_t>(~block >> 8)});
            out.resize(out.size() + block, 0);
        }
    } else {
        BitWriter bits{out};
        bits.put(1, 1); // the last block
        bits.put(1, 2); // fixed codes
        const auto literal_zero = [&] { bits.put_code(0x30, 8); };
        literal_zero();
        for (uint64_t copies = (length - 1) / 258; copies > 0; --copies) {
            bits.put_code(0xc5, 8); // length 258
            bits.put_code(0, 5);    // distance 1
        }
        for (uint64_t rest = (length - 1) % 258; rest > 0; --rest)
            literal_zero();
        bits.put_code(0, 7); // end of block
        bits.flush();
    }
    append_be32(out, static_cast<uint32_t>(length % 65521) << 16 | 1);
    return out;
}

void append_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& content)
{
    append_be32(png, static_cast<uint32_t>(content.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), content.begin(), content.end());
    append_be32(png, 0); // neither decoder checks the CRC
}

enum class Texels { rgb, rgba, rgba16 };

// A black PNG picture, its pixels compressed to almost nothing or `stored` as they are; `tag` in a
// text chunk tells apart pictures of the same pixels, which would otherwise be one image.
std::vector<uint8_t> black_png(uint32_t width, uint32_t height, Texels texels, bool stored, uint32_t tag = 0)
{
    const uint8_t colour_type = texels == Texels::rgb ? 2 : 6;
    const uint8_t bit_depth = texels == Texels::rgba16 ? 16 : 8;
    const uint64_t bytes_per_texel = texels == Texels::rgb ? 3 : texels == Texels::rgba ? 4 : 8;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
    append_chunk(png, "IHDR", header);
    const std::string text = "tag" + std::string(1, '\0') + n(tag);
    append_chunk(png, "tEXt", std::vector<uint8_t>(text.begin(), text.end()));
    append_chunk(png, "IDAT", zlib_of_zeros((1 + width * bytes_per_texel) * height, stored));
    append_chunk(png, "IEND", {});
    return png;
}

// One textured triangle for each picture, each the base colour of its own material and primitive.
Scene textured_triangles(const std::vector<std::vector<uint8_t>>& pictures)
{
    Scene scene;
    const uint32_t positions = scene.zeros(3, "VEC3");
    const uint32_t texcoords = scene.zeros(3, "VEC2");
    std::vector<std::string> primitives;
    for (const std::vector<uint8_t>& picture : pictures)
        primitives.push_back(Scene::primitive(GltfMode::triangles, positions, none, texcoords, none,
                                              scene.textured_material(picture)));
    scene.root(cat({R"("mesh":)", n(scene.mesh(primitives))}));
    return scene;
}

// Pictures of `pixels` in all, as large as one picture may be (at most 8192 texels a side, the most
// every driver takes).
std::vector<std::vector<uint8_t>> pictures_of(uint64_t pixels, Texels texels)
{
    std::vector<std::vector<uint8_t>> pictures;
    constexpr uint32_t side = 8192;
    for (uint64_t left = pixels; left >= side;) {
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(left / side, side));
        pictures.push_back(black_png(side, rows, texels, false, static_cast<uint32_t>(pictures.size())));
        left -= uint64_t{side} * rows;
    }
    return pictures;
}

// Pictures stored as they are, of the most bytes, and the pixels left in a compressed one.
std::vector<std::vector<uint8_t>> stored_pictures(const ModelLimits& limits)
{
    std::vector<std::vector<uint8_t>> pictures;
    uint64_t bytes = 0, pixels = 0;
    constexpr uint32_t side = 1024;
    const uint64_t stored_bytes = black_png(side, side, Texels::rgba, true).size();
    while (bytes + 2 * stored_bytes <= limits.max_image_bytes && pixels + 2 * side * side <= limits.max_image_pixels) {
        pictures.push_back(black_png(side, side, Texels::rgba, true, static_cast<uint32_t>(pictures.size())));
        bytes += pictures.back().size();
        pixels += side * side;
    }
    for (std::vector<uint8_t>& rest : pictures_of(limits.max_image_pixels - pixels, Texels::rgba))
        pictures.push_back(std::move(rest));
    return pictures;
}

// `count` points spread over a sphere, every one a corner of their hull.
std::vector<float> sphere_points(uint64_t count)
{
    std::vector<float> points;
    points.reserve(count * 3);
    const double golden_angle = 2.399963229728653;
    for (uint64_t i = 0; i < count; ++i) {
        const double y = 1.0 - 2.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(count);
        const double radius = std::sqrt(1.0 - y * y);
        const double angle = golden_angle * static_cast<double>(i);
        points.insert(points.end(), {static_cast<float>(radius * std::cos(angle)), static_cast<float>(y),
                                     static_cast<float>(radius * std::sin(angle))});
    }
    return points;
}

// `meshes` meshes over one accessor of `points` points on a sphere with `corners` triangle corners
// over them, each shown by a node with a collider child named `collider`.
void add_colliders(Scene& scene, uint64_t meshes, uint64_t points, uint64_t corners, const char* collider)
{
    const uint32_t positions = scene.on_view(scene.chunk_view(bytes_of(sphere_points(points))), points, "VEC3");
    std::vector<uint32_t> index_list(corners);
    for (uint64_t c = 0; c < corners; ++c)
        index_list[c] = static_cast<uint32_t>(c % points);
    const uint32_t indices =
        scene.on_view(scene.chunk_view(bytes_of(index_list)), corners, "SCALAR", unsigned_int_type);
    for (uint64_t m = 0; m < meshes; ++m) {
        const uint32_t child = scene.add(scene.nodes, cat({R"({"name":")", collider, R"("})"}));
        const uint32_t mesh = scene.mesh({Scene::primitive(GltfMode::triangles, positions, none, none, indices)});
        scene.root(cat({R"("name":"Body)", n(m), R"(","mesh":)", n(mesh), R"(,"children":[)", n(child), "]"}));
    }
}

// A file of `size` bytes that reads as zeros past what was written, taking no room on the disk.
std::filesystem::path sparse_file(const std::filesystem::path& path, const std::vector<uint8_t>& start, uint64_t size)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        return {};
    return path;
}


// Faces at the limits: as many as the faces and the indices of triangles let.
uint64_t faces_at(const ModelLimits& limits)
{
    return std::min(limits.max_faces, limits.max_indices / 3);
}

// One primitive of `mode` over zeros: the most vertices, and the indices of the most faces.
Scene indexed_mesh(const ModelLimits& limits, GltfMode mode)
{
    return zero_mesh(mode, limits.max_vertices, std::min(indices_for(mode, faces_at(limits)), limits.max_indices));
}

// The most primitives over one set of accessors of the most vertices and faces between them: in one
// mesh, which the importer's mesh optimisation joins into one, or `apart`, each in a mesh on a node
// of its own, which it cannot join.
Scene shared_accessors(const ModelLimits& limits, bool apart)
{
    Scene scene;
    const uint64_t primitives = apart ? std::min<uint64_t>(limits.max_nodes, limits.max_primitives) : limits.max_primitives;
    const uint32_t positions = scene.zeros(limits.max_vertices / primitives, "VEC3");
    const uint32_t normals = scene.zeros(limits.max_vertices / primitives, "VEC3");
    const uint32_t texcoords = scene.zeros(limits.max_vertices / primitives, "VEC2");
    const uint32_t indices = scene.zeros(faces_at(limits) / primitives * 3, "SCALAR", unsigned_int_type);
    const std::string shared = Scene::primitive(GltfMode::triangles, positions, normals, texcoords, indices);
    if (!apart) {
        scene.root(cat({R"("mesh":)", n(scene.mesh(std::vector<std::string>(primitives, shared)))}));
        return scene;
    }
    for (uint64_t m = 0; m < primitives; ++m)
        scene.root(cat({R"("mesh":)", n(scene.mesh({shared}))}));
    return scene;
}

// A triangle list of positions, normals and texture coordinates in `buffer` (of `bytes`), as many
// as it holds up to the most vertices, over the indices of the most faces, zeros.
std::string vertices_in(Scene& scene, uint32_t buffer, uint64_t bytes, const ModelLimits& limits)
{
    const uint64_t count = std::min(limits.max_vertices, bytes / 32);
    const uint32_t positions = scene.on_view(scene.view_of(buffer, 0, count * 12), count, "VEC3");
    const uint32_t normals = scene.on_view(scene.view_of(buffer, count * 12, count * 12), count, "VEC3");
    const uint32_t texcoords = scene.on_view(scene.view_of(buffer, count * 24, count * 8), count, "VEC2");
    const uint32_t indices = scene.zeros(3 * faces_at(limits), "SCALAR", unsigned_int_type);
    return Scene::primitive(GltfMode::triangles, positions, normals, texcoords, indices);
}

// Nodes up to the limit in trees of the most levels, with long names, the first ones placing a
// light each, as many as the limit lets.
void add_nodes(Scene& scene, const ModelLimits& limits)
{
    const std::string long_name(1000, 'n');
    const uint64_t first = scene.nodes.size();
    for (uint64_t node = first; node < limits.max_nodes; ++node) {
        const uint64_t level = (node - first) % limits.max_depth;
        std::string members = cat({R"("name":")", long_name, n(node), R"(")"});
        if (level + 1 < limits.max_depth && node + 1 < limits.max_nodes)
            members += cat({R"(,"children":[)", n(node + 1), "]"});
        if (node - first < limits.max_lights) {
            scene.lights.push_back(R"({"type":"spot","color":[1,1,1]})");
            members += cat({R"(,"extensions":{"KHR_lights_punctual":{"light":)", n(node - first), "}}"});
        }
        if (level == 0)
            scene.root(members);
        else
            scene.add(scene.nodes, cat({"{", members, "}"}));
    }
}

// A list of zeros with as many values as the limit leaves the scene.
void fill_json_values(Scene& scene, const ModelLimits& limits)
{
    scene.extras = R"(,"extras":[])";
    const uint64_t held = json_values(scene.json());
    scene.extras = R"(,"extras":[0)";
    for (uint64_t value = held + 1; value < limits.max_json_values; ++value)
        scene.extras += ",0";
    scene.extras += "]";
}

// A model at every limit at once: a hull collider over as many distinct points as the limit lets,
// built ahead beside the buffers; a triangle list of the other vertices and faces, its positions,
// normals and texture coordinates read from a file beside the model ("everything.bin"); the
// pictures; the nodes and lights; and the JSON values left.
Scene everything(const ModelLimits& limits, const std::vector<std::vector<uint8_t>>& pictures)
{
    Scene scene;
    const uint64_t points = limits.max_collider_points;
    add_colliders(scene, 1, points, 3, "_MeshCol");
    std::vector<std::string> textured;
    const uint32_t corner_positions = scene.zeros(3, "VEC3");
    const uint32_t corner_texcoords = scene.zeros(3, "VEC2");
    for (const std::vector<uint8_t>& picture : pictures)
        textured.push_back(Scene::primitive(GltfMode::triangles, corner_positions, none, corner_texcoords, none,
                                            scene.textured_material(picture)));
    const uint64_t main_vertices = limits.max_vertices - points - 3 * pictures.size();
    const uint64_t main_faces = faces_at(limits) - 1 - pictures.size();
    const uint64_t side_vertices = std::min(main_vertices, limits.max_side_file_bytes / 32);
    const uint32_t buffer = scene.other_buffer(limits.max_side_file_bytes, "everything.bin");
    const uint32_t positions = scene.on_view(scene.view_of(buffer, 0, side_vertices * 12), side_vertices, "VEC3");
    const uint32_t normals =
        scene.on_view(scene.view_of(buffer, side_vertices * 12, side_vertices * 12), side_vertices, "VEC3");
    const uint32_t texcoords =
        scene.on_view(scene.view_of(buffer, side_vertices * 24, side_vertices * 8), side_vertices, "VEC2");
    const uint32_t indices = scene.zeros(3 * main_faces, "SCALAR", unsigned_int_type);
    std::vector<std::string> primitives = {Scene::primitive(GltfMode::triangles, positions, normals, texcoords, indices)};
    if (main_vertices > side_vertices)
        primitives.push_back(
            Scene::primitive(GltfMode::points, scene.zeros(main_vertices - side_vertices, "VEC3"), none, none, none));
    scene.root(cat({R"("name":"Level","mesh":)", n(scene.mesh(primitives))}));
    scene.root(cat({R"("name":"Pictures","mesh":)", n(scene.mesh(textured))}));
    add_nodes(scene, limits);
    fill_json_values(scene, limits);
    return scene;
}

} // namespace

std::vector<LimitModel> models_at_limits(const ModelLimits& limits)
{
    std::vector<LimitModel> models;
    // A model of `scene` (a function of the limits), written with the files `beside` it.
    const auto add = [&](const char* name, const char* file, Scene (*scene)(const ModelLimits&),
                         const char* beside = nullptr, uint64_t beside_bytes = 0) {
        models.push_back({name, file, true, [=](const std::filesystem::path& folder) {
                              scene(limits).write(folder / file);
                              if (beside)
                                  sparse_file(folder / beside, {}, beside_bytes);
                          }});
    };
    add("one triangle list", "triangles.glb", [](const ModelLimits& l) {
        return zero_mesh(GltfMode::triangles, l.max_vertices, 3 * faces_at(l));
    });
    add("primitives of one mesh sharing accessors", "shared_accessors.glb",
        [](const ModelLimits& l) { return shared_accessors(l, false); });
    add("meshes of one primitive on nodes of their own, sharing accessors", "shared_accessors_on_nodes.glb",
        [](const ModelLimits& l) { return shared_accessors(l, true); });
    add("one triangle strip", "strip.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::triangle_strip); });
    add("one triangle fan", "fan.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::triangle_fan); });
    add("one list of points", "points.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::points); });
    add("one list of lines", "lines.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::lines); });
    add("one line loop", "line_loop.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::line_loop); });
    add("one line strip", "line_strip.glb", [](const ModelLimits& l) { return indexed_mesh(l, GltfMode::line_strip); });
    add("points without indices", "points_without_indices.glb", [](const ModelLimits& l) {
        return zero_mesh(GltfMode::points, std::min(l.max_vertices, faces_at(l)), 0);
    });
    add("RGBA pictures of the most pixels", "rgba_pictures.glb", [](const ModelLimits& l) {
        return textured_triangles(pictures_of(l.max_image_pixels, Texels::rgba));
    });
    add("RGB pictures of the most pixels", "rgb_pictures.glb", [](const ModelLimits& l) {
        return textured_triangles(pictures_of(l.max_image_pixels, Texels::rgb));
    });
    add("16-bit RGBA pictures of the most pixels", "rgba16_pictures.glb", [](const ModelLimits& l) {
        return textured_triangles(pictures_of(l.max_image_pixels, Texels::rgba16));
    });
    add("pictures of the most bytes, and pixels", "picture_bytes.glb",
        [](const ModelLimits& l) { return textured_triangles(stored_pictures(l)); });
    add("the most primitives, materials and pictures", "primitives.glb", [](const ModelLimits& l) {
        // One-pixel pictures, each the base colour of a material, the primitives taking them in turn.
        Scene scene;
        const uint32_t positions = scene.zeros(3, "VEC3");
        const uint32_t texcoords = scene.zeros(3, "VEC2");
        const uint64_t materials = std::min<uint64_t>(l.max_materials, l.max_images);
        for (uint64_t m = 0; m < materials; ++m)
            scene.textured_material(black_png(1, 1, Texels::rgba, false, static_cast<uint32_t>(m)));
        std::vector<std::string> primitives;
        for (uint64_t p = 0; p < l.max_primitives; ++p)
            primitives.push_back(Scene::primitive(GltfMode::triangles, positions, none, texcoords, none,
                                                  static_cast<uint32_t>(p % materials)));
        scene.root(cat({R"("mesh":)", n(scene.mesh(primitives))}));
        return scene;
    });
    add("hull colliders of the most points", "hulls.glb", [](const ModelLimits& l) {
        // Each body the sphere's points once, as many as the vertices let.
        Scene scene;
        const uint64_t points = l.max_collider_points;
        add_colliders(scene, l.max_vertices / points, points, 3, "_MeshCol");
        return scene;
    });
    add("triangle-mesh colliders of the most corners", "triangle_meshes.glb", [](const ModelLimits& l) {
        Scene scene;
        const uint64_t points = l.max_collider_points;
        add_colliders(scene, std::min(l.max_vertices / points, faces_at(l) * 3 / points), points, points / 3 * 3,
                      "_NonconvMeshCol");
        return scene;
    });
    add("nodes in trees of the most levels, with the most lights", "nodes.glb", [](const ModelLimits& l) {
        Scene scene;
        add_nodes(scene, l);
        return scene;
    });
    add("a scene of the most JSON values", "json_values.glb", [](const ModelLimits& l) {
        Scene scene = zero_mesh(GltfMode::triangles, 3, 3);
        fill_json_values(scene, l);
        return scene;
    });
    add("vertices from a file beside the model of the most bytes", "side_file.glb", [](const ModelLimits& l) {
        Scene scene;
        const uint32_t buffer = scene.other_buffer(l.max_side_file_bytes, "beside.bin");
        scene.root(cat({R"("mesh":)", n(scene.mesh({vertices_in(scene, buffer, l.max_side_file_bytes, l)}))}));
        return scene;
    }, "beside.bin", limits.max_side_file_bytes);
    add("vertices from a data URI in a file of the most bytes", "data_uri.glb", [](const ModelLimits& l) {
        // A buffer that states as many bytes as fit in a file of the most bytes.
        const uint64_t uri_bytes = (l.max_file_bytes - (uint64_t{1} << 20)) / 4 * 3;
        Scene scene;
        const uint32_t buffer = scene.other_buffer(
            uri_bytes, "data:application/octet-stream;base64," + base64_of(std::vector<uint8_t>(uri_bytes, 0)));
        scene.root(cat({R"("mesh":)", n(scene.mesh({vertices_in(scene, buffer, uri_bytes, l)}))}));
        return scene;
    });
    add("everything at once, with pictures of the most bytes", "everything_stored.glb",
        [](const ModelLimits& l) { return everything(l, stored_pictures(l)); }, "everything.bin",
        limits.max_side_file_bytes);
    add("everything at once, with 16-bit pictures", "everything_16_bit.glb",
        [](const ModelLimits& l) { return everything(l, pictures_of(l.max_image_pixels, Texels::rgba16)); },
        "everything.bin", limits.max_side_file_bytes);

    // Zeros, as the largest file a binary glTF header states would be; and a sound model with
    // gigabytes after what its header states.
    const auto sparse = [&](const char* name, const char* file, bool loads, std::vector<uint8_t> start,
                            uint64_t size) {
        models.push_back({name, file, loads, [=](const std::filesystem::path& folder) {
                              sparse_file(folder / file, start, size);
                          }});
    };
    sparse("a header stating 4 GiB", "stating_4_gib.glb", false,
           {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0xf0, 0xff, 0xff, 0xff}, 0xfffffff0);
    sparse("3 GiB of zeros", "zeros.glb", false, {}, uint64_t{3} << 30);
    sparse("a model followed by 3 GiB", "followed.glb", true, glb_of(zero_mesh(GltfMode::triangles, 3, 3).json(), {}),
           uint64_t{3} << 30);
    return models;
}

LoadCost measure_load(const std::string& tool, const std::filesystem::path& file,
                      const std::vector<std::string>& root_nodes)
{
    std::vector<std::string> arguments = {tool, file.string()};
    arguments.insert(arguments.end(), root_nodes.begin(), root_nodes.end());
    const platform::CapturedRun run = platform::run_captured(arguments, {});
    LoadCost cost;
    cost.refusal = run.err;
    int loaded = -1;
    if (run.exit_code != 0)
        cost.error = "the tool ended with " + std::to_string(run.exit_code) + ": " + run.err;
    else if (std::sscanf(run.out.c_str(), "%d %" SCNu64 " %lf %" SCNu64, &loaded, &cost.peak, &cost.ms, &cost.left) != 4)
        cost.error = "the tool said: " + run.out;
    cost.loaded = loaded == 1;
    return cost;
}
