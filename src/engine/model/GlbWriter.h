#pragma once
// The loader's own form of a model file, the only one the importer is handed: a valid binary glTF
// file written from a `DecodedModel` with a small fixed vocabulary. Every accessor is packed (no
// stride, nothing sparse) and lies in the one binary chunk, with float positions, normals and texture
// coordinates (each with its bounds) and 32-bit indices; then the node tree, the meshes, base-colour
// materials, a texture per PNG or JPEG image, the images' bytes, and punctual lights, each written
// once for every node that places it. A primitive without texture coordinates gets no texture. No
// URI, no extras, no empty list and no other extension is written, and of the original's text only
// names, escaped by the JSON writer. Decoded again, it gives the same model but for those changes.

#include <cstdint>
#include <string>
#include <vector>

struct DecodedModel;

// The written file, or why there is none: a model whose parts add up past what one binary glTF file
// can hold.
struct GlbWrite {
    std::string error;
    std::vector<uint8_t> bytes;
};
GlbWrite write_glb(const DecodedModel& model);

// For each image of `model`, whether the importer embeds it when it reads the normal form: the
// importer takes only what the scene's nodes lead to, so an image is embedded when it is the PNG or
// JPEG base colour of a primitive with texture coordinates, in a mesh a node of the scene shows.
std::vector<bool> imported_images(const DecodedModel& model);
