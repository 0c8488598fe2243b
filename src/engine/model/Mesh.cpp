/*
 * Turns an assimp mesh into the flat lists the shaders read: positions and normals as x, y, z, 0,
 * texture coordinates as u, v, and face indices. It also ties a mesh's diffuse texture references
 * to the scene's embedded textures. `Mesh` records the mesh's offsets into shared arrays and its
 * counts, then collects the `Model` textures its material names.
 */
#include "engine/model/Mesh.h"

#include "engine/model/Model.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <charconv>

namespace {

// Looks for the last '/' and falls back to '\\' only when there is none. For example,
// "tex\\wood.png" gives "wood.png", and "a\\b/c.png" gives "c.png".
std::string_view file_name_part(std::string_view path)
{
    size_t separator = path.rfind('/');
    if (separator == std::string_view::npos)
        separator = path.rfind('\\');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// x, y, z, 0 for each of `count` vectors: the layout the shaders read.
std::vector<float> xyz0_list(const aiVector3D* vectors, unsigned count)
{
    // Widening to size_t before multiplying keeps a large `count` from wrapping in unsigned
    // arithmetic.
    std::vector<float> list(size_t{count} * 4);
    for (size_t v = 0; v < count; ++v) {
        list[4 * v] = vectors[v].x;
        list[4 * v + 1] = vectors[v].y;
        list[4 * v + 2] = vectors[v].z;
        list[4 * v + 3] = 0.0f;
    }
    return list;
}

} // namespace

MeshGeometry imported_geometry(const aiMesh& mesh)
{
    MeshGeometry geometry;
    geometry.vertices = xyz0_list(mesh.mVertices, mesh.mNumVertices);
    if (mesh.HasNormals())
        geometry.normals = xyz0_list(mesh.mNormals, mesh.mNumVertices);
    // Only the first coordinate set is read, and only its x and y.
    if (mesh.HasTextureCoords(0)) {
        geometry.texcoords.resize(size_t{mesh.mNumVertices} * 2);
        for (size_t v = 0; v < mesh.mNumVertices; ++v) {
            geometry.texcoords[2 * v] = mesh.mTextureCoords[0][v].x;
            geometry.texcoords[2 * v + 1] = mesh.mTextureCoords[0][v].y;
        }
    }
    // The indices are counted first so the list is allocated once.
    uint64_t index_count = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        index_count += mesh.mFaces[f].mNumIndices;
    geometry.indices.reserve(index_count);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 3) {
            geometry.indices.push_back(face.mIndices[0]);
            geometry.indices.push_back(face.mIndices[1]);
            geometry.indices.push_back(face.mIndices[2]);
            continue;
        }
        // A face that is not a triangle (a point, a line or a polygon) is counted, and its indices
        // are appended as they stand.
        ++geometry.faces_not_triangles;
        geometry.indices.insert(geometry.indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
    }
    return geometry;
}

int32_t resolve_texture_reference(std::string_view path, std::span<const std::string> embedded_names)
{
    const auto count = static_cast<int64_t>(embedded_names.size());
    // A "*N" reference names embedded texture N by number. For example, with 3 embedded textures
    // "*2" gives 2, while "*3", "*-1" or "*x" give -1.
    if (path.starts_with('*')) {
        int64_t number = -1;
        const auto [end, error] = std::from_chars(path.data() + 1, path.data() + path.size(), number);
        if (error != std::errc() || number < 0 || number >= count)
            return -1;
        return static_cast<int32_t>(number);
    }
    // Any other reference matches the first embedded texture with the same file name, so
    // "models/tex/wood.png" matches "wood.png".
    const std::string_view name = file_name_part(path);
    for (int64_t i = 0; i < count; ++i)
        if (file_name_part(embedded_names[i]) == name)
            return static_cast<int32_t>(i);
    return -1;
}

Mesh::Mesh(const aiMesh* mesh, const Model& model, int32_t texcoord_float_offset, int32_t normal_float_offset,
           int32_t index_offset, int32_t vertex_float_offset)
    : texcoord_float_offset(texcoord_float_offset),
      normal_float_offset(normal_float_offset),
      index_offset(index_offset),
      vertex_float_offset(vertex_float_offset),
      face_count(mesh->mNumFaces),
      vertex_count(mesh->mNumVertices),
      index_count(3 * mesh->mNumFaces)
{
    const aiScene* scene = model.scene;
    // Without a scene or a valid material, the mesh keeps no diffuse textures.
    if (!scene || mesh->mMaterialIndex >= scene->mNumMaterials)
        return;
    std::vector<std::string> embedded_names;
    for (unsigned t = 0; t < scene->mNumTextures; ++t)
        embedded_names.emplace_back(scene->mTextures[t]->mFilename.C_Str());

    const aiMaterial* material = scene->mMaterials[mesh->mMaterialIndex];
    for (unsigned i = 0; i < aiGetMaterialTextureCount(material, aiTextureType_DIFFUSE); ++i) {
        aiString texture_path;
        if (aiGetMaterialTexture(material, aiTextureType_DIFFUSE, i, &texture_path) != aiReturn_SUCCESS)
            continue;
        const int32_t n = resolve_texture_reference(texture_path.C_Str(), embedded_names);
        // The resolved number is used as an index into `model.textures`, and only an entry that
        // exists and is non-null is kept.
        if (n >= 0 && static_cast<size_t>(n) < model.textures.size() && model.textures[n])
            diffuse_textures.append(model.textures[n]);
    }
}
