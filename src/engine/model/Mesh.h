// One imported mesh: CPU copies of its geometry, its place in the model's four merged geometry
// buffers (running offsets of all earlier meshes) and the embedded textures its material names as
// diffuse. Made and owned by its Model during Model::load; the scene reload deletes it.
#pragma once

#include "engine/SmallVector.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Model;
struct Texture;
struct aiMesh;

struct Mesh {
    std::vector<float> vertices;  // x, y, z, 0.0 per vertex
    std::vector<float> texcoords; // u, v per vertex; empty without texture-coordinate channel 0
    std::vector<float> normals;   // x, y, z, 0.0 per vertex; empty without normals
    std::vector<uint32_t> indices; // mesh-local: vertex 0 is this mesh's first vertex
    SmallVector<Texture*, 16> diffuse_textures;
    int32_t texcoord_float_offset = 0;
    int32_t normal_float_offset = 0;
    int32_t index_offset = 0;
    int32_t vertex_float_offset = 0;
    uint32_t face_count = 0;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0; // 3 x face_count

    // Reads the material's diffuse textures through `model.scene` and `model.textures`; the geometry
    // lists stay empty for the caller to fill.
    Mesh(const aiMesh* mesh, const Model& model, int32_t texcoord_float_offset, int32_t normal_float_offset,
         int32_t index_offset, int32_t vertex_float_offset);
};

// One imported mesh's geometry in the lists a Mesh holds, and how many of its faces are not triangles
// (their indices are in `indices` all the same).
struct MeshGeometry {
    std::vector<float> vertices;
    std::vector<float> texcoords;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
    uint64_t faces_not_triangles = 0;
};
MeshGeometry imported_geometry(const aiMesh& mesh);

// The embedded image a material's texture path names, or -1. "*n" names image n by number (valid
// when 0 <= n < the image count); any other path is compared by its file name (the text after the
// last "/", else after the last "\") with the same part of each image's file name, first match wins.
int32_t resolve_texture_reference(std::string_view path, std::span<const std::string> embedded_names);
