#pragma once
// What the engine takes from a binary glTF scene, decoded into plain arrays and checked: the meshes'
// positions, normals and first texture coordinates as floats and their indices as 32-bit numbers,
// the node tree with its names, transforms, meshes and lights, each material's base-colour image,
// every image the file holds, and the file's punctual lights. Animations, skins, morph targets,
// cameras, further texture-coordinate sets, other material properties and extras are left out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GlbFile;

// Bounds on what a model file may ask for, so that everything the loader accepts imports within
// bounded memory and time. Vertices and indices are counted once for every primitive that uses
// them, however many primitives share one accessor; bytes that many entries share are held, and
// counted, once.
struct ModelLimits {
    // Bytes of the model file its header states: nothing past them is read.
    uint64_t max_file_bytes = uint64_t{1} << 28;
    // Values of the scene's JSON (numbers, strings, lists, objects and member names), each of which
    // takes the parsed scene 16 to 48 bytes however few bytes of text it takes.
    uint64_t max_json_values = 2'000'000;
    uint32_t max_nodes = 10'000;
    uint32_t max_depth = 256; // nodes on the way from a root to its deepest descendant, both counted
    uint32_t max_primitives = 10'000;
    uint64_t max_vertices = 4'000'000;
    uint64_t max_indices = 12'000'000;
    // Faces the import makes of all primitives (`faces_made`): the importer holds each one apart, in
    // three times the memory of a triangle's indices, so points and lines cost as much as triangles.
    uint64_t max_faces = 4'000'000;
    uint32_t max_materials = 1'000;
    uint32_t max_images = 1'000;
    uint64_t max_image_pixels = uint64_t{1} << 24; // width x height of all images together
    // Bytes of all images together, pictures or not; images on the same bytes of the file, or of
    // the same data URI, count once.
    uint64_t max_image_bytes = uint64_t{1} << 26;
    // Bytes read from the files beside the model that its buffers name, each file counted once.
    uint64_t max_side_file_bytes = uint64_t{1} << 27;
    uint32_t max_lights = 1'000;
    // Points of all the collider shapes a model's nodes take together, each shape counted once: the
    // distinct points of a hull collider's mesh, the triangle corners of a triangle-mesh collider. A
    // hull is built in about 4 microseconds and 420 bytes a point (of which it holds 16 bytes a
    // corner), a triangle mesh holds about 50 bytes a corner.
    uint64_t max_collider_points = 250'000;
};

inline constexpr uint32_t gltf_none = UINT32_MAX;

// The format's primitive modes.
enum class GltfMode : uint32_t {
    points = 0,
    lines = 1,
    line_loop = 2,
    line_strip = 3,
    triangles = 4,
    triangle_strip = 5,
    triangle_fan = 6,
};

// The faces the import makes of `count` indices of `mode` (or vertices, without indices): a triangle
// list n / 3, a strip or fan n - 2, points n, lines n / 2, a line loop n, a line strip n - 1.
uint64_t faces_made(GltfMode mode, uint64_t count);

struct GltfPrimitive {
    GltfMode mode = GltfMode::triangles;
    uint32_t material = gltf_none;
    // Arrays of `DecodedModel::float_arrays`: x, y, z per vertex, x, y, z per vertex, u, v per vertex.
    uint32_t positions = gltf_none;
    uint32_t normals = gltf_none;
    uint32_t texcoords = gltf_none;
    uint32_t indices = gltf_none; // an array of `DecodedModel::index_arrays`
};

struct GltfMesh {
    std::optional<std::string> name;
    std::vector<GltfPrimitive> primitives;
};

// A node's transform as the file gives it: a matrix (column-major), or any of translation, rotation
// (x, y, z, w) and scale.
struct GltfNode {
    std::optional<std::string> name;
    std::vector<uint32_t> children;
    uint32_t mesh = gltf_none;
    uint32_t light = gltf_none;
    std::optional<std::array<float, 16>> matrix;
    std::optional<std::array<float, 3>> translation;
    std::optional<std::array<float, 4>> rotation;
    std::optional<std::array<float, 3>> scale;
};

struct GltfMaterial {
    uint32_t base_colour_image = gltf_none; // of `DecodedModel::images`
};

// An image the file holds (in a buffer view or a data URI), with a media type told by its bytes.
// Images of the same bytes are one image, named as the first of them.
struct GltfImage {
    std::optional<std::string> name;
    std::string media_type;
    std::vector<uint8_t> bytes;
};

enum class GltfLightType : uint8_t { directional, point, spot };

struct GltfLight {
    std::optional<std::string> name;
    GltfLightType type = GltfLightType::point;
    std::array<float, 3> colour = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    std::optional<float> range;
    float inner_cone_angle = 0.0f;
    float outer_cone_angle = 0.7853982f;
};

struct GltfFloats {
    uint32_t components = 3;
    std::vector<float> values;
};

struct DecodedModel {
    std::vector<GltfNode> nodes; // the file's node order
    std::vector<uint32_t> roots; // of the scene the file shows
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images; // the file's order, less images it names by a path or holds already
    std::vector<GltfLight> lights;
    std::vector<GltfFloats> float_arrays;
    std::vector<std::vector<uint32_t>> index_arrays;
};

// Whether each mesh is used by a node the scene shows (one reachable from its roots): the importer
// takes only those.
std::vector<bool> shown_meshes(const DecodedModel& model);

// How many nodes place each light.
std::vector<uint32_t> light_placements(const DecodedModel& model);

// The decoded model, or why the file cannot be read: one line naming what is wrong, or the limit
// it passes.
struct ModelDecode {
    std::string error;
    DecodedModel model;
};
ModelDecode decode_model(GlbFile& file, const ModelLimits& limits = {});
