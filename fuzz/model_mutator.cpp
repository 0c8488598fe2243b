// The model target's mutations. Most change the scene JSON of a binary glTF file a member or a value
// at a time and then mend the chunk and file lengths, so that a mutation tries another scene instead
// of a broken container; byte-level mutations of the scene, of the binary chunk and of the whole file
// keep the rest reachable. Only the libFuzzer build has this: the replay build mutates nothing.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using Json = nlohmann::json;
using Random = std::minstd_rand;

// A binary glTF file taken apart: its version field, its scene text, and everything after the scene
// chunk (the binary chunk, when there is one).
struct Glb {
    uint32_t version = 2;
    std::string scene;
    std::vector<uint8_t> rest;
};

uint32_t read_u32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void append_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

bool split(const uint8_t* data, size_t size, Glb& glb)
{
    if (size < 20 || std::memcmp(data, "glTF", 4) != 0 || std::memcmp(data + 16, "JSON", 4) != 0)
        return false;
    const size_t length = read_u32(data + 12);
    if (length > size - 20)
        return false;
    glb.version = read_u32(data + 4);
    glb.scene.assign(reinterpret_cast<const char*>(data) + 20, length);
    // The next chunk starts at the next multiple of four whatever the scene's length.
    const size_t rest = std::min(size, (20 + length + 3) / 4 * 4);
    glb.rest.assign(data + rest, data + size);
    return true;
}

// The file with the scene padded with spaces to a multiple of four and every length stated anew.
std::vector<uint8_t> join(const Glb& glb)
{
    std::string scene = glb.scene;
    scene.append((4 - scene.size() % 4) % 4, ' ');
    std::vector<uint8_t> out{'g', 'l', 'T', 'F'};
    append_u32(out, glb.version);
    append_u32(out, uint32_t(20 + scene.size() + glb.rest.size()));
    append_u32(out, uint32_t(scene.size()));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), scene.begin(), scene.end());
    out.insert(out.end(), glb.rest.begin(), glb.rest.end());
    return out;
}

// Where the binary chunk's bytes start inside `rest`, and how many there are (none without a chunk).
std::pair<size_t, size_t> binary_chunk(const std::vector<uint8_t>& rest)
{
    if (rest.size() < 8 || std::memcmp(rest.data() + 4, "BIN\0", 4) != 0)
        return {0, 0};
    return {8, std::min<size_t>(read_u32(rest.data()), rest.size() - 8)};
}

constexpr std::array keys{
    "asset", "version", "scene", "scenes", "nodes", "children", "mesh", "meshes", "primitives", "attributes",
    "POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0", "targets",
    "indices", "mode", "material", "materials", "accessors", "bufferView", "bufferViews", "byteOffset",
    "byteLength", "byteStride", "componentType", "normalized", "count", "type", "max", "min", "sparse",
    "values", "buffer", "buffers", "target", "uri", "images", "mimeType", "textures", "source", "sampler",
    "samplers", "pbrMetallicRoughness", "baseColorTexture", "index", "texCoord", "skins", "joints",
    "inverseBindMatrices", "skeleton", "animations", "channels", "input", "output", "extensions",
    "extensionsUsed", "extensionsRequired", "KHR_lights_punctual", "KHR_draco_mesh_compression", "matrix",
    "translation", "rotation", "scale", "weights", "camera", "cameras", "name"};

constexpr std::array<int64_t, 32> numbers{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 24, 32, 255, 256, 65535, 65536, 2147483647, 2147483648,
    4294967295, 4294967296, -1, -4, 5120, 5121, 5122, 5123, 5125, 5126, 34962, 34963};

// Where sizes and offsets overflow: the limits of 31, 32 and 64 bits, the largest whole double, and
// the smallest counts whose double, triple, 4x or 12x passes 2^64 (a VEC3's components, a float's
// bytes, a VEC3 float's bytes), each with the one after it.
constexpr std::array<uint64_t, 17> boundaries{
    0, 1, 2147483647, 2147483648, 4294967295, 4294967296, uint64_t{1} << 53, uint64_t{1} << 63, UINT64_MAX,
    (uint64_t{1} << 63) + 1, 6148914691236517206, 6148914691236517207, uint64_t{1} << 62, (uint64_t{1} << 62) + 1,
    1537228672809129302, 1537228672809129303, 1537228672809129301};

constexpr std::array strings{
    "SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4", "2.0", "", "model.glb", "./model.glb",
    "../model.glb", "/dev/zero", "\\model.glb", "a\\..\\model.glb", "%2e%2e/model.glb", "model.glb/",
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "data:application/octet-stream;base64,",
    "data:application/octet-stream,AAAA", "data:,", "data:image/png;base64,iVBORw0KGgo=", "image/png",
    "KHR_lights_punctual", "KHR_draco_mesh_compression"};

// Shapes that take many byte mutations to write: index accessors, sparse patches, an array of indices.
const std::array<Json, 8>& shapes()
{
    static const std::array<Json, 8> list{
        Json::object(), Json::array(), Json{0, 1, 2},
        Json{{"bufferView", 1}, {"componentType", 5125}},
        Json{{"count", 1}, {"indices", {{"bufferView", 1}, {"componentType", 5125}}}, {"values", {{"bufferView", 0}}}},
        Json{{"count", 1}, {"indices", {{"componentType", 5121}}}, {"values", {{"bufferView", 1}}}},
        Json{{"type", "SCALAR"}, {"componentType", 5125}, {"count", 3}, {"bufferView", 1}},
        Json{{"buffer", 0}, {"byteLength", 12}, {"byteStride", 1}}};
    return list;
}

// Members of what the engine leaves out (animations, skins, morph targets, cameras, samplers,
// texture transforms, other material properties, extras) and of punctual lights, each merged into
// an object of the scene, where the loader must pass over them or read them.
const std::vector<Json>& foreign_members()
{
    static const std::vector<Json> list = [] {
        std::vector<Json> parsed;
        for (const char* text : {
                 R"({"animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}],)"
                 R"("samplers":[{"input":0,"output":1,"interpolation":"CUBICSPLINE"}]}]})",
                 R"({"skins":[{"joints":[0],"inverseBindMatrices":0,"skeleton":0}]})",
                 R"({"skin":0,"weights":[0.5,1]})",
                 R"({"targets":[{"POSITION":0,"NORMAL":0}]})",
                 R"({"cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":0.01}}]})",
                 R"({"camera":0})",
                 R"({"samplers":[{"magFilter":9729,"minFilter":9987,"wrapS":33648,"wrapT":10497}]})",
                 R"({"sampler":0})",
                 R"({"extensions":{"KHR_texture_transform":{"offset":[0.5,0],"scale":[2,2],"texCoord":1}}})",
                 R"({"extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}}})",
                 R"({"extensions":{"KHR_materials_clearcoat":{"clearcoatFactor":1,"clearcoatTexture":{"index":0}}}})",
                 R"({"extensions":{"KHR_materials_transmission":{"transmissionFactor":0.5}}})",
                 R"({"extensions":{"KHR_materials_unlit":{}}})",
                 R"({"extensions":{"KHR_lights_punctual":{"light":0}}})",
                 R"({"extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot","spot":{"outerConeAngle":0.5}}]}}})",
                 R"({"extensionsUsed":["KHR_materials_unlit","KHR_texture_transform"]})",
                 R"({"extras":{"note":"x","list":[1,{"deep":null}]}})"})
            parsed.push_back(Json::parse(text));
        return parsed;
    }();
    return list;
}

// The members of `from` set on `object`, merged into objects already there so that their other
// members (a node's light among its extensions) stay.
void merge(Json& object, const Json& from)
{
    for (const auto& [key, value] : from.items()) {
        Json& into = object[key];
        if (into.is_object() && value.is_object())
            merge(into, value);
        else
            into = value;
    }
}

template <class List>
const auto& pick(const List& list, Random& random)
{
    return list[random() % list.size()];
}

Json any_value(Random& random)
{
    switch (random() % 8) {
    case 0: case 1: return int64_t(random() % 9); // counts, strides, modes and indices are mostly small
    case 2: return pick(numbers, random);
    case 3: return pick(boundaries, random);
    case 4: case 5: return pick(strings, random);
    case 6: return pick(shapes(), random);
    default: return random() % 3 == 0 ? Json(nullptr) : Json(random() % 2 == 0);
    }
}

// A number moved a little, in unsigned arithmetic so that no sum overflows, or put at a boundary;
// anything else replaced. A number past the signed ones stays unsigned.
Json nudged(const Json& value, Random& random)
{
    if (value.is_number_float())
        return value.get<double>() * double(random() % 3);
    if (!value.is_number())
        return any_value(random);
    const uint64_t n = value.is_number_unsigned() ? value.get<uint64_t>() : uint64_t(value.get<int64_t>());
    uint64_t moved = 0;
    switch (random() % 5) {
    case 0: moved = n + 1; break;
    case 1: moved = n - 1; break;
    case 2: moved = n * 2; break;
    case 3: moved = n + random() % 9 - 4; break;
    default: return pick(boundaries, random);
    }
    return value.is_number_unsigned() && n > INT64_MAX ? Json(moved) : Json(int64_t(moved));
}

template <class Node>
void collect(Node& node, std::vector<Node*>& all)
{
    all.push_back(&node);
    if (node.is_structured())
        for (Node& child : node)
            collect(child, all);
}

// The objects of the scene that are elements of arrays (accessors, views, primitives...), each with
// the array that holds it: its siblings tell which keys an object of its kind takes.
void collect_elements(Json& node, std::vector<std::pair<Json*, Json*>>& elements)
{
    if (!node.is_structured())
        return;
    for (Json& child : node) {
        if (node.is_array() && child.is_object())
            elements.emplace_back(&child, &node);
        collect_elements(child, elements);
    }
}

// A key that a sibling of `element` has, set on `element` with a new value or the sibling's own.
bool take_sibling_key(Json& scene, Random& random)
{
    std::vector<std::pair<Json*, Json*>> elements;
    collect_elements(scene, elements);
    if (elements.empty())
        return false;
    const auto [element, array] = pick(elements, random);
    const Json& sibling = (*array)[random() % array->size()];
    if (!sibling.is_object() || sibling.empty())
        return false;
    const auto member = std::next(sibling.begin(), random() % sibling.size());
    Json& value = (*element)[member.key()];
    value = random() % 4 == 0 ? *member : random() % 2 == 0 ? nudged(*member, random) : any_value(random);
    return true;
}

// One change at one random place of the scene, with `donor` (another scene, or a copy of this one)
// to copy parts from. Returns false when the place chosen cannot take the change chosen.
bool change(Json& scene, const Json& donor, Random& random)
{
    std::vector<Json*> all;
    collect(scene, all);
    Json& node = *pick(all, random);
    switch (random() % 8) {
    case 0: // a member set to a new value, as often an existing one as a new key
        if (!node.is_object())
            return false;
        if (!node.empty() && random() % 2 == 0) {
            Json& member = *std::next(node.begin(), random() % node.size());
            member = random() % 2 == 0 ? nudged(member, random) : any_value(random);
        } else {
            node[pick(keys, random)] = any_value(random);
        }
        return true;
    case 1: // a value changed in place
        if (node.is_structured())
            return false;
        node = random() % 2 == 0 ? nudged(node, random) : any_value(random);
        return true;
    case 2: // a member or element removed
        if (!node.is_structured() || node.empty())
            return false;
        if (node.is_object())
            node.erase(std::next(node.begin(), random() % node.size()));
        else
            node.erase(random() % node.size());
        return true;
    case 3: { // an element repeated, so that an accessor, view or primitive can then differ from its twin
        if (!node.is_array() || node.empty() || node.size() >= 64)
            return false;
        Json twin = node[random() % node.size()];
        node.push_back(std::move(twin));
        return true;
    }
    case 4: // a key of its kind of object, wherever in the scene
        return take_sibling_key(scene, random);
    case 5: { // a member the engine leaves out, often into the root, where most such lists go
        Json& place = random() % 4 == 0 ? scene : node;
        if (!place.is_object())
            return false;
        merge(place, pick(foreign_members(), random));
        return true;
    }
    default: { // a part of the donor copied over a value or into a new member
        std::vector<const Json*> parts;
        collect(donor, parts);
        const Json& part = *pick(parts, random);
        if (node.is_object() && random() % 2 == 0)
            node[pick(keys, random)] = part;
        else if (&node != &scene)
            node = part;
        else
            return false;
        return true;
    }
    }
}

// Deeper scenes are left to the byte mutations: copying, walking and writing a document recurse once
// a level, and a seed nested 200,000 deep overflowed the stack.
constexpr int max_scene_depth = 256;

// The scene as a document; discarded when it does not parse or nests deeper than `max_scene_depth`
// (no deeper value is ever built).
Json parse_scene(const std::string& text)
{
    bool too_deep = false;
    const auto shallow = [&](int depth, Json::parse_event_t, Json&) {
        too_deep = too_deep || depth > max_scene_depth;
        return !too_deep;
    };
    Json scene = Json::parse(text, shallow, false);
    return too_deep ? Json(Json::value_t::discarded) : scene;
}

// One to three changes of the scene as a document; false when it does not parse or is too deep.
bool change_scene(Glb& glb, const Json* other, Random& random)
{
    Json scene = parse_scene(glb.scene);
    if (scene.is_discarded())
        return false;
    const Json donor = other ? *other : scene;
    for (int changes = 1 + random() % 3, tries = 0; changes > 0 && tries < 20; ++tries)
        if (change(scene, donor, random))
            --changes;
    glb.scene = scene.dump(-1, ' ', false, Json::error_handler_t::replace);
    return true;
}

void change_scene_bytes(Glb& glb)
{
    const size_t size = glb.scene.size();
    glb.scene.resize(size + 64);
    glb.scene.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(glb.scene.data()), size, glb.scene.size()));
}

// The binary chunk's bytes mutated in place: its length, and so every offset into it, stays.
bool change_binary_bytes(Glb& glb)
{
    const auto [at, length] = binary_chunk(glb.rest);
    if (length == 0)
        return false;
    LLVMFuzzerMutate(glb.rest.data() + at, length, length);
    return true;
}

// The file mended around its changed parts, or 0 when it no longer fits.
size_t store(const Glb& glb, uint8_t* data, size_t max_size)
{
    const std::vector<uint8_t> file = join(glb);
    if (file.size() > max_size)
        return 0;
    std::memcpy(data, file.data(), file.size());
    return file.size();
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed)
{
    Random random(seed);
    Glb glb;
    // Of sixteen: two change the whole file as bytes, two the binary chunk's bytes, three the scene's
    // bytes, and the rest the scene as JSON.
    const unsigned choice = random() % 16;
    if (choice < 2 || !split(data, size, glb))
        return LLVMFuzzerMutate(data, size, max_size);
    if (choice < 4) {
        if (!change_binary_bytes(glb))
            return LLVMFuzzerMutate(data, size, max_size);
    } else if (choice < 7 || !change_scene(glb, nullptr, random)) {
        change_scene_bytes(glb);
    }
    const size_t stored = store(glb, data, max_size);
    return stored ? stored : LLVMFuzzerMutate(data, size, max_size);
}

// Cross-over by scene: parts of the second file's scene copied into the first one's.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* first, size_t first_size, const uint8_t* second,
                                            size_t second_size, uint8_t* out, size_t max_out_size, unsigned seed)
{
    Random random(seed);
    Glb glb;
    Glb donor;
    if (!split(first, first_size, glb) || !split(second, second_size, donor))
        return 0;
    const Json other = parse_scene(donor.scene);
    if (other.is_discarded() || !change_scene(glb, &other, random))
        return 0;
    return store(glb, out, max_out_size);
}
