/*
 * Runs crafted binary glTF files, taken from the fuzz corpus or from the large-inputs folder,
 * through ModelImport. Each file must either be refused with one exact line and no scene, or load
 * with the expected vertex and face totals. For a file that loads, the test decodes it again and
 * checks that its normal form round-trips. It then builds ColliderHulls over the imported meshes
 * with counting shape builders, and compares the nodes that end with a collider, the shapes built
 * and what was printed. The builders and the case loop share the collider_builds counter, and
 * output is captured only around collider construction.
 */
#include "engine/PhysicsShape.h"
#include "engine/WorkerPool.h"
#include "engine/model/ColliderHulls.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelImport.h"
#include "support/GlbBytes.h"
#include "support/NormalFormRoundTrip.h"
#include "support/TempDir.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Seeds of the model fuzz corpus, and crafted files too large to seed it (the fuzzer would try every
// input at their length).
const std::string seed = "fuzz/corpus/model/";
const std::string large = "fuzz/large_inputs/model/";

// A file written into the case's temporary folder, under `name`, beside model.glb, for files whose
// buffers name a side file.
struct SideFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Collider shapes built, by the physics library's builders.
std::atomic<unsigned> collider_builds;

// Hull builder handed to ColliderHulls: the build is counted before try_convex_hull_shape runs, so
// a try that fails still counts as one build.
ShapeRef counted_hull(std::span<const PhysicsVec3> points, const ConvexHullDesc& desc)
{
    // The counter is atomic because ColliderHulls is given the helper threads, so a build can run
    // off the test's own thread.
    ++collider_builds;
    return try_convex_hull_shape(points, desc);
}

// Triangle-mesh builder handed to ColliderHulls, counted the same way as counted_hull before
// make_mesh_shape runs.
ShapeRef counted_mesh(std::span<const PhysicsTriangle> triangles)
{
    ++collider_builds;
    return make_mesh_shape(triangles);
}

// Nodes at or below `node` that the walk makes and that end with a collider ("_Col" subtrees make
// no nodes).
unsigned colliders_below(ColliderHulls& colliders, const aiNode& node)
{
    // A node counts once when collider() gives it a collider; its own children are then walked as
    // well, so a parent and a child can both count.
    unsigned count = colliders.collider(node) ? 1 : 0;
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        if (!std::string_view(node.mChildren[c]->mName.C_Str()).starts_with("_Col"))
            count += colliders_below(colliders, *node.mChildren[c]);
    return count;
}

// What was printed on standard output, then each error line without its "[file:line] " location.
std::string printed(const std::string& out, const std::string& err)
{
    // Standard output comes first and is kept as it is; each error line is stripped and appended
    // after it.
    std::string text = out;
    std::istringstream lines(err);
    // getline drops each newline, so it is added back. A line holding "] " keeps only what follows
    // its first "] ", so "[a.cpp:9] Mesh Shape Creation Error " becomes "Mesh Shape Creation Error
    // \n". A line without "] " is kept whole.
    for (std::string line; std::getline(lines, line);)
        text += line.substr(line.find("] ") == std::string::npos ? 0 : line.find("] ") + 2) + "\n";
    return text;
}

} // namespace

// Files of kinds that crashed or swamped the importer while it was handed the original (through
// fields the loader now drops or checks), valid files a former check refused, valid files whose
// normal form the writer changes, and files whose collider children once each built their own shape.
// Each is refused with one line, or loads with the vertices and faces it holds and nothing more, its
// normal form decoding to the same model, and with the colliders its nodes end with, each shape
// built once, or left out with its line.
TEST(ModelImport, CraftedFilesLoadOrAreRefused)
{
    // Bytes of three 32-bit indices, 0, 1, 2, for the case whose buffer names a side file.
    const SideFile indices{"indices.bin", bytes_of(std::vector<uint32_t>{0, 1, 2})};
    // The same indices under a name holding a space, which that case's buffer spells
    // percent-encoded.
    const SideFile spaced_indices{"my indices.bin", indices.bytes};
    // The refusal expected for a buffer naming a file that is not in the case's folder; the name
    // is compared exactly as it stands.
    const std::string magic_name_missing =
        "binary glTF buffer 1 file \"$$$___magic___$$$.bin\" could not be read: No such file or directory";
    // An empty error marks a file that must load; every check after the import keys on this.
    const char* const loads = "";
    const char* const stride_too_narrow = "binary glTF accessor 1 has elements wider than its view's stride";
    const char* const index_past_vertices = "binary glTF mesh 0 has an index past its vertices";
    const char* const sparse_count_refused = "binary glTF accessor 0 has a sparse part the format does not allow";
    const char* const index_type_refused =
        "binary glTF mesh 0 primitive 0 indices (accessor 1) is not of a type indices may have";
    // Printed when a triangle-mesh collider's 3,999,999 corners pass the 1,000,000-point limit
    // given to ColliderHulls below. It ends in "\n" because printed() adds one to each line.
    const std::string mesh_past_the_limit = "Collider \"_NonconvMeshCol0\" of \"Body\" left out: its mesh has 3999999 "
                                            "triangle corners, past the limit of 1000000 (max_collider_points)\n";
    struct Case {
        const char* name;
        std::string file; // from the repository's root
        std::optional<SideFile> side;
        std::string error; // empty when the file loads
        // Sums over every mesh the import made, whatever number of meshes the file's primitives
        // became.
        unsigned vertices, faces; // of all the imported meshes, when the file loads
        unsigned colliders = 0; // nodes that end with a collider
        unsigned builds = 0;    // collider shapes built for them
        // The whole text printed() returns for the case; it stays empty when collider building
        // prints nothing.
        std::string collider_lines = {};
    };
    // Fields left out of a case take their defaults: no colliders, no builds, nothing printed. For
    // example, the last case loads 6 vertices and 2 faces, tries one hull that fails with a
    // printed line, and ends with no collider.
    const Case cases[] = {
        {"morph target key with a suffix", seed + "morph_target_key_with_suffix", {}, loads, 3, 1},
        {"morph target accessor -1", seed + "morph_target_accessor_minus_one", {}, loads, 3, 1},
        {"morph target of 10^8 elements", seed + "morph_target_of_100_million_elements", {}, loads, 3, 1},
        {"skin without inverse bind matrices", seed + "skin_without_inverse_bind_matrices", {}, loads, 3, 1},
        {"100000 joints with one matrix", large + "skin_of_100000_joints_with_one_matrix", {}, loads, 3, 1},
        {"fewer matrices than joints", seed + "skin_with_fewer_matrices_than_joints", {}, loads, 3, 1},
        {"weights sampler without keyframes", seed + "weights_sampler_without_keyframes", {}, loads, 3, 1},
        {"channel to a node not in the file", seed + "channel_to_missing_node", {}, loads, 3, 1},
        {"cubic spline outputs too short", seed + "cubic_spline_outputs_too_short", {}, loads, 3, 1},
        {"weights sampler of 16 GiB", seed + "weights_sampler_of_16_gib", {}, loads, 3, 1},
        {"texture transform of an empty offset", seed + "texture_transform_empty_offset", {}, loads, 3, 1},
        {"texture transform scale of one number", seed + "texture_transform_scale_of_one_number", {}, loads, 3, 1},
        {"texture transform of strings", seed + "texture_transform_of_strings", {}, loads, 3, 1},
        {"extras nested 200000 deep", large + "extras_nested_200000_deep", {}, loads, 3, 1},
        {"chain of 50000 nodes", large + "chain_of_50000_nodes", {},
         "binary glTF file has 50000 nodes, past the limit of 10000 (max_nodes)", 0, 0},
        {"NUL after the positions' type", seed + "positions_type_with_nul", {},
         "binary glTF accessor 0 has a type or component type the format does not have", 0, 0},
        {"NUL after an unread attribute's type", seed + "unread_attribute_type_with_nul", {}, loads, 3, 1},
        {"indices of type VEC2", seed + "index_accessor_of_type_vec2", {}, index_type_refused, 0, 0},
        {"indices of type VEC3", seed + "index_accessor_of_type_vec3", {}, index_type_refused, 0, 0},
        {"line strip of one index", seed + "line_strip_of_one_index", {},
         "binary glTF mesh 0 primitive 0 has 1 indices, which do not make whole primitives of its mode", 0, 0},
        {"triangle fan of two indices", seed + "triangle_fan_of_two_indices", {},
         "binary glTF mesh 0 primitive 0 has 2 indices, which do not make whole primitives of its mode", 0, 0},
        {"view at the largest offset without buffers", seed + "view_at_largest_offset_without_buffers", {},
         "binary glTF buffer 0 is not in the file", 0, 0},
        {"view at the largest offset on a buffer not an object", seed + "view_at_largest_offset_on_buffer_not_an_object", {},
         "binary glTF buffer 0 lacks a length, or has one that is not a whole number", 0, 0},
        {"sparse positions of 30 million without a view", seed + "sparse_positions_of_30_million_without_view", {},
         "binary glTF file has 30000000 vertices, past the limit of 4000000 (max_vertices)", 0, 0},
        {"each child twice, 22 levels deep", seed + "nodes_with_each_child_twice_22_deep", {},
         "binary glTF node 1 has more than one parent", 0, 0},
        {"100 primitives sharing 2^20 indices", seed + "hundred_primitives_sharing_a_million_indices", {},
         "binary glTF file has 104857600 indices, past the limit of 12000000 (max_indices)", 0, 0},
        {"strip of 12 million indices", seed + "strip_of_12_million_indices", {},
         "binary glTF file has 11999998 faces, past the limit of 4000000 (max_faces)", 0, 0},
        {"a header stating 4 GiB", seed + "header_stating_4_gib", {},
         "binary glTF file has 4294967280 bytes, past the limit of 268435456 (max_file_bytes)", 0, 0},
        // Counts that once wrapped past 2^64, each now held to its limit before it is added: a vertex sum
        // (a copy past its floats), an index sum and a count that wraps only by its stride (an uncaught
        // std::length_error), and sparse counts near 2^64.
        {"vertex sum that wraps", seed + "vertex_sum_that_wraps", {},
         "binary glTF file has 6148914691236517206 vertices, past the limit of 4000000 (max_vertices)", 0, 0},
        {"index sum that wraps", seed + "index_sum_that_wraps", {},
         "binary glTF file has 9223372036854775809 indices, past the limit of 12000000 (max_indices)", 0, 0},
        {"count that wraps by its stride", seed + "count_that_wraps_by_its_stride", {},
         "binary glTF file has 1152921504606846977 vertices, past the limit of 4000000 (max_vertices)", 0, 0},
        {"sparse count near 2^64", seed + "sparse_count_near_2_64", {}, sparse_count_refused, 0, 0},
        {"sparse count near 2^64 on as many positions", seed + "sparse_count_near_2_64_on_as_many_positions", {},
         "binary glTF file has 18446744073709551615 vertices, past the limit of 4000000 (max_vertices)", 0, 0},
        {"node with a matrix and a translation", seed + "node_with_matrix_and_translation", {},
         "binary glTF node 0 has both a matrix and a translation, rotation or scale", 0, 0},
        {"data URI buffer without a binary chunk", seed + "data_uri_buffer_without_binary_chunk", {}, loads, 3, 1},
        {"data URI buffer in upper case", seed + "data_uri_buffer_in_upper_case", {}, loads, 3, 1},
        {"side file named with a \".\" part", seed + "side_file_named_with_dot_part", indices, loads, 3, 1},
        {"side file named percent-encoded", seed + "side_file_name_percent_encoded", spaced_indices, loads, 3, 1},
        {"data: strings and mimeType keys", seed + "data_strings_and_media_type_keys", {}, loads, 3, 1},
        {"normalized 16-bit texture coordinates", seed + "normalized_16_bit_texture_coordinates", {}, loads, 3, 1},
        {"quantized positions of 16 and 8 bits", seed + "quantized_positions", {}, loads, 6, 2},
        {"requires EXT_meshopt_compression", seed + "requires_ext_meshopt_compression", {},
         "binary glTF file requires the extension EXT_meshopt_compression, which the engine does not read", 0, 0},
        {"requires an unknown extension", seed + "requires_unknown_extension", {},
         "binary glTF file requires the extension EXT_not_made_yet, which the engine does not read", 0, 0},
        {"line loop indices on a stride of 1", seed + "line_loop_index_view_with_stride", {}, stride_too_narrow, 0, 0},
        {"point indices on a stride of 2", seed + "points_index_view_with_stride", {}, stride_too_narrow, 0, 0},
        {"sparse index patch past the vertices", seed + "line_loop_sparse_indices", {}, index_past_vertices, 0, 0},
        {"sparse index patch past the vertices without a view", seed + "line_loop_sparse_indices_without_view", {},
         index_past_vertices, 0, 0},
        {"sparse positions on a strided view", seed + "sparse_positions_on_view_with_stride", {}, loads, 3, 1},
        {"Draco named in extensionsUsed only", seed + "draco_compressed_primitive", {}, loads, 3, 1},
        {"sparse count missing", seed + "sparse_count_missing", {}, sparse_count_refused, 0, 0},
        {"sparse count negative", seed + "sparse_count_negative", {}, sparse_count_refused, 0, 0},
        {"buffer named as the importer's in-memory file, not there", seed + "buffer_named_as_the_model_in_memory", {},
         magic_name_missing, 0, 0},
        // Read and held once: copied once per entry, they took gigabytes.
        {"3000 buffers naming the model file", large + "buffers_naming_the_model_file_3000_times", {}, loads, 9000,
         3000},
        {"1000 images on one view", large + "thousand_images_on_one_view", {}, loads, 3, 1},
        {"light placed by three nodes", seed + "light_placed_by_three_nodes", {}, loads, 3, 1},
        {"names with lone surrogate escapes", seed + "names_with_lone_surrogates", {}, loads, 3, 1},
        {"base colour neither PNG nor JPEG", seed + "base_colour_neither_png_nor_jpeg", {}, loads, 3, 1},
        {"base colour without texture coordinates", seed + "base_colour_without_texture_coordinates", {}, loads, 3, 1},
        {"scene without roots", seed + "scene_without_roots", {}, loads, 0, 0},
        {"20 hull colliders over 4 million vertices", seed + "twenty_mesh_colliders_over_4_million_vertices", {}, loads,
         3'999'999, 1'333'333, 1, 1},
        {"a hull collider over a million vertices", seed + "mesh_collider_over_a_million_vertices", {}, loads, 999'999,
         333'333, 1, 1},
        {"8 triangle-mesh colliders over a million vertices", seed + "eight_triangle_mesh_colliders_over_a_million_vertices",
         {}, loads, 999'999, 333'333, 1, 1},
        {"a triangle-mesh collider over 4 million vertices", seed + "triangle_mesh_collider_over_4_million_vertices", {},
         loads, 3'999'999, 1'333'333, 0, 0, mesh_past_the_limit},
        {"a hull collider near the largest float", seed + "mesh_collider_near_the_largest_float", {}, loads, 6, 2, 0, 1,
         "Mesh Shape Creation Error \n"},
    };
    // Each case stands alone: it gets its own folder, import, decode and collider set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps one case's side file from answering another case's
        // buffer.
        TempDir dir;
        // The crafted file is always copied in as model.glb, so side-file names resolve against
        // this folder and buffers naming the model file find it under that name.
        std::filesystem::copy_file(std::filesystem::current_path() / c.file, dir.path / "model.glb");
        if (c.side)
            dir.write(c.side->name, std::string(c.side->bytes.begin(), c.side->bytes.end()));
        const std::string path = (dir.path / "model.glb").string();
        // No worker pool is passed, so the import runs on this thread alone.
        const ModelImport import(path, nullptr);
        EXPECT_EQ(import.error(), c.error);
        // A refused file must leave no scene, and none of the later steps apply to it.
        if (!c.error.empty()) {
            EXPECT_EQ(import.scene(), nullptr);
            continue;
        }
        // A fatal assertion here ends the whole test, not just this case, so the cases after it do
        // not run.
        ASSERT_NE(import.scene(), nullptr);
        // The same file is decoded again on its own, so the normal-form check sees the model the
        // loader would hand the importer.
        const ModelDecode decoded = decode_model_file(path);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(normal_form_difference(decoded.model), "");
        unsigned vertices = 0, faces = 0;
        for (unsigned m = 0; m < import.scene()->mNumMeshes; ++m) {
            vertices += import.scene()->mMeshes[m]->mNumVertices;
            faces += import.scene()->mMeshes[m]->mNumFaces;
        }
        EXPECT_EQ(vertices, c.vertices);
        EXPECT_EQ(faces, c.faces);

        // Reset so that only the builds made for this case's colliders are compared against it.
        collider_builds = 0;
        // Capture starts before the geometry is gathered, so anything printed while the colliders
        // are made is caught and compared.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::vector<MeshGeometry> geometry;
        std::vector<ColliderMesh> meshes;
        // All the geometry is gathered before any ColliderMesh is made from it, so `geometry` no
        // longer grows while its vertices and indices are taken.
        for (unsigned m = 0; m < import.scene()->mNumMeshes; ++m)
            geometry.push_back(imported_geometry(*import.scene()->mMeshes[m]));
        for (const MeshGeometry& mesh : geometry)
            meshes.push_back({mesh.vertices, mesh.indices});
        // The limit the collider files were made around: a million points.
        ColliderHulls colliders(*import.scene(), meshes, &helper_threads(), 1'000'000,
                                {&counted_hull, &counted_mesh});
        // Children whose names start with "_Col" are not walked, so only nodes the walk makes are
        // counted against `colliders`.
        EXPECT_EQ(colliders_below(colliders, *import.scene()->mRootNode), c.colliders);
        // Standard error is read into a variable first, so the two captures end in a fixed order
        // before printed() joins them.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed(testing::internal::GetCapturedStdout(), err), c.collider_lines);
        // Checked after the walk, so a shape that is built only when a node asks for its collider
        // is counted as well.
        EXPECT_EQ(collider_builds, c.builds);
    }
}
