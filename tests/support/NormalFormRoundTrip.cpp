/*
 * Checks that a decoded model survives a round trip through the writer's normal form.
 * normal_form_difference writes the model as GLB, decodes those bytes again, and has Comparison
 * walk both models section by section. Comparison keeps only the first difference it meets, as a
 * sentence, and returns an empty string when the models agree. It expects some changes the round
 * trip makes: base-colour images that are not PNG or JPEG are dropped, textured materials are
 * dropped from primitives without texture coordinates, and a light placed by several nodes comes
 * back as one copy per node.
 */
#include "support/NormalFormRoundTrip.h"

#include "engine/model/DecodedModel.h"
#include "engine/model/GlbFile.h"
#include "engine/model/GlbWriter.h"

#include <cstring>
#include <tuple>
#include <vector>

namespace {

bool is_texture_image(const DecodedModel& model, uint32_t image)
{
    // gltf_none is tested first, so it is never used as an index into images.
    return image != gltf_none &&
           (model.images[image].media_type == "image/png" || model.images[image].media_type == "image/jpeg");
}

// Bit for bit: the normal form holds the decoded floats themselves, negative zeros included.
bool same_floats(const std::vector<float>& a, const std::vector<float>& b)
{
    // Empty vectors count as equal without calling memcmp, because data() of an empty vector may
    // be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool same_light(const GltfLight& a, const GltfLight& b)
{
    return std::tie(a.name, a.type, a.colour, a.intensity, a.range, a.inner_cone_angle, a.outer_cone_angle) ==
           std::tie(b.name, b.type, b.colour, b.intensity, b.range, b.inner_cone_angle, b.outer_cone_angle);
}

class Comparison {
public:
    Comparison(const DecodedModel& original, const DecodedModel& again) : original(original), again(again) {}

    std::string run()
    {
        // Only the first difference is kept, so the order of these calls decides which one is
        // reported when there are several.
        arrays();
        images_and_materials();
        meshes();
        nodes_and_lights();
        return first;
    }

private:
    const DecodedModel& original;
    const DecodedModel& again;
    std::string first;

    // Records `why` as the first difference unless `holds`; whether it holds.
    bool require(bool holds, const std::string& why)
    {
        // A later failure never overwrites an earlier message. Returning `holds` lets callers skip
        // checks that index by a count that has just failed to match.
        if (!holds && first.empty())
            first = why;
        return holds;
    }

    bool expect(bool same, const std::string& what) { return require(same, what + " differs from the original's"); }

    void arrays()
    {
        // When the counts differ, indexing the original by this model's positions could go out of
        // range, so the per-array checks are skipped.
        if (!expect(again.float_arrays.size() == original.float_arrays.size(), "the number of float arrays"))
            return;
        for (size_t a = 0; a < again.float_arrays.size(); ++a) {
            const std::string what = "float array " + std::to_string(a);
            expect(again.float_arrays[a].components == original.float_arrays[a].components, what + "'s components");
            expect(same_floats(again.float_arrays[a].values, original.float_arrays[a].values), what);
        }
        expect(again.index_arrays == original.index_arrays, "the index arrays");
    }

    void images_and_materials()
    {
        if (expect(again.images.size() == original.images.size(), "the number of images"))
            for (size_t i = 0; i < again.images.size(); ++i) {
                const GltfImage& a = again.images[i];
                const GltfImage& b = original.images[i];
                expect(std::tie(a.name, a.media_type, a.bytes) == std::tie(b.name, b.media_type, b.bytes),
                       "image " + std::to_string(i));
            }
        if (!expect(again.materials.size() == original.materials.size(), "the number of materials"))
            return;
        // Only PNG and JPEG images are textures.
        for (size_t m = 0; m < again.materials.size(); ++m) {
            const uint32_t image = original.materials[m].base_colour_image;
            // For example, a material whose image 3 is a PNG must come back with 3, while one
            // whose image has any other media type must come back with gltf_none.
            expect(again.materials[m].base_colour_image == (is_texture_image(original, image) ? image : gltf_none),
                   "material " + std::to_string(m) + "'s base-colour image");
        }
    }

    void meshes()
    {
        if (!expect(again.meshes.size() == original.meshes.size(), "the number of meshes"))
            return;
        for (size_t m = 0; m < again.meshes.size(); ++m) {
            const std::string what = "mesh " + std::to_string(m);
            expect(again.meshes[m].name == original.meshes[m].name, what + "'s name");
            const std::vector<GltfPrimitive>& primitives = again.meshes[m].primitives;
            if (!expect(primitives.size() == original.meshes[m].primitives.size(), what + "'s number of primitives"))
                continue;
            for (size_t p = 0; p < primitives.size(); ++p) {
                const GltfPrimitive& a = primitives[p];
                const GltfPrimitive& b = original.meshes[m].primitives[p];
                const std::string primitive = what + " primitive " + std::to_string(p);
                expect(std::tie(a.mode, a.positions, a.normals, a.texcoords, a.indices) ==
                           std::tie(b.mode, b.positions, b.normals, b.texcoords, b.indices),
                       primitive);
                // A texture needs texture coordinates: without them, a textured material is left out.
                const bool untextured = b.texcoords == gltf_none && b.material != gltf_none &&
                                        is_texture_image(original, original.materials[b.material].base_colour_image);
                // For example, a primitive without texcoords whose material's base-colour image is
                // a JPEG must come back with no material. A material with no texture image is kept
                // either way.
                expect(a.material == (untextured ? gltf_none : b.material), primitive + "'s material");
            }
        }
    }

    void nodes_and_lights()
    {
        expect(again.roots == original.roots, "the scene's roots");
        if (!expect(again.nodes.size() == original.nodes.size(), "the number of nodes"))
            return;
        // Each node that places a light places a copy of its own.
        std::vector<bool> placed(again.lights.size(), false);
        std::vector<bool> original_placed(original.lights.size(), false);
        size_t placements = 0;
        for (size_t n = 0; n < again.nodes.size(); ++n) {
            const GltfNode& a = again.nodes[n];
            const GltfNode& b = original.nodes[n];
            const std::string what = "node " + std::to_string(n);
            expect(std::tie(a.name, a.children, a.mesh, a.matrix, a.translation, a.rotation, a.scale) ==
                       std::tie(b.name, b.children, b.mesh, b.matrix, b.translation, b.rotation, b.scale),
                   what);
            // A light on only one side is reported. When neither node has a light there is nothing
            // more to compare.
            if (!expect((a.light == gltf_none) == (b.light == gltf_none), what + "'s light") || a.light == gltf_none)
                continue;
            ++placements;
            original_placed[b.light] = true;
            expect(same_light(again.lights[a.light], original.lights[b.light]), what + "'s light");
            // Each light in the decoded copy must be placed by at most one node, because every
            // placement gets a copy of its own.
            require(!placed[a.light], what + " places a light that another node places too");
            placed[a.light] = true;
        }
        // The lights no node places, once each and in their order.
        std::vector<const GltfLight*> unplaced, original_unplaced;
        for (size_t l = 0; l < again.lights.size(); ++l)
            if (!placed[l])
                unplaced.push_back(&again.lights[l]);
        for (size_t l = 0; l < original.lights.size(); ++l)
            if (!original_placed[l])
                original_unplaced.push_back(&original.lights[l]);
        // Suppose the original has light 0 placed by nodes 1 and 4, and light 1 placed by none.
        // Then placements is 2 and one light is unplaced, so the copy must hold exactly 3 lights:
        // two placed copies and one unplaced.
        if (!expect(unplaced.size() == original_unplaced.size() &&
                        again.lights.size() == placements + original_unplaced.size(),
                    "the number of lights"))
            return;
        // The unplaced lights are matched by position in the two filtered lists, so they must keep
        // their order.
        for (size_t l = 0; l < unplaced.size(); ++l)
            expect(same_light(*unplaced[l], *original_unplaced[l]), "unplaced light " + std::to_string(l));
    }
};

} // namespace

std::string normal_form_difference(const DecodedModel& original)
{
    const GlbWrite written = write_glb(original);
    if (!written.error.empty())
        return "the normal form was not written: " + written.error;
    GlbFile file(written.bytes);
    const ModelDecode again = decode_model(file);
    if (!again.error.empty())
        return "the normal form was refused: " + again.error;
    // Comparison holds references to both models, so it runs while `again` is still alive.
    return Comparison(original, again.model).run();
}
