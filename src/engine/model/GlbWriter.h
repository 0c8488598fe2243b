#pragma once
// The loader's own form of a model file, the only one the importer is handed: a binary glTF file
// written from a `DecodedModel` with a small fixed vocabulary. Every accessor is packed (no stride,
// nothing sparse) and lies in the one binary chunk, with float positions, normals and texture
// coordinates and 32-bit indices; then the node tree, the meshes, base-colour materials, a texture
// per image, the images' bytes, and punctual lights. No URI, no extras and no other extension is
// written, and of the original's text only names, escaped by the JSON writer.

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
