/*
 * Pins the memory layout the engine's frame upload shares with the shader prelude. Offset tables
 * check FrameGlobals and PackedLight against fixed positions. The FrameDataTest cases call
 * upload_frame_data on a headless engine and read the GPU buffers back, checking the light header,
 * the 64-slot shadow table, the packed light records and the geometry addresses. The last test
 * writes a distinct value to every word and compiles a compute shader that reads each field
 * through the prelude's declarations. It then compares each value the shader read with the word
 * the engine holds there.
 */
#include "engine/FrameData.h"
#include "engine/model/Model.h"
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/OwnedShaders.h"
#include "support/ShaderFolder.h"

#include <GL/glew.h>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// actual is measured from the C++ type and expected is the position the shaders assume; one table
// counts bytes, the other counts 4-byte words.
struct Offset {
    const char* field;
    size_t actual;
    size_t expected;
};

// memcpy reads the word without casting cpu_copy, so its alignment does not matter; index counts
// 4-byte words.
int32_t cpu_word(const GpuBuffer& buffer, uint32_t index)
{
    int32_t word = 0;
    std::memcpy(&word, buffer.cpu_copy + static_cast<size_t>(index) * 4, 4);
    return word;
}

void set_cpu_word(GpuBuffer& buffer, uint32_t index, int32_t word)
{
    std::memcpy(buffer.cpu_copy + static_cast<size_t>(index) * 4, &word, 4);
}

// Reinterprets the bits, since float fields travel in the buffers as raw 32-bit words.
float as_float(int32_t word) { return std::bit_cast<float>(word); }

// intensity 2 and colour (0.5, 0.25, 1) are chosen so the packed colour (1, 0.5, 2) shows the two
// multiplied.
LightDesc small_light(int32_t type, vec3 position)
{
    LightDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.type = type;
    desc.position = position;
    desc.direction = {0.0f, 0.0f, 1.0f};
    desc.intensity = 2.0f;
    desc.colour = {0.5f, 0.25f, 1.0f};
    desc.param = 3.0f;
    return desc;
}

// Only the buffer's gpu_address is used, so 16 bytes are enough.
GpuBuffer* make_buffer(const char* name)
{
    GpuBufferDesc desc;
    desc.size = 16;
    desc.gpu_read = true;
    desc.name = name;
    return new GpuBuffer(desc);
}

} // namespace

TEST(FrameDataLayout, FrameGlobalsFieldsSitAtTheirBufferBytes)
{
    // view at 4096 places the globals right after the 4096-byte handle table at the start of the
    // shared buffer.
    const size_t base = frame_globals_offset;
    // Each vec3 is followed by a float that fills its fourth slot: camera_position at 4480 plus 12
    // bytes puts dt at 4492, and the same holds for camera_forward and fov.
    const Offset offsets[] = {
        {"view", base + offsetof(FrameGlobals, view), 4096},
        {"projection", base + offsetof(FrameGlobals, projection), 4160},
        {"prev_view", base + offsetof(FrameGlobals, prev_view), 4224},
        {"prev_projection", base + offsetof(FrameGlobals, prev_projection), 4288},
        {"inv_view", base + offsetof(FrameGlobals, inv_view), 4352},
        {"inv_projection", base + offsetof(FrameGlobals, inv_projection), 4416},
        {"camera_position", base + offsetof(FrameGlobals, camera_position), 4480},
        {"dt", base + offsetof(FrameGlobals, dt), 4492},
        {"camera_forward", base + offsetof(FrameGlobals, camera_forward), 4496},
        {"fov", base + offsetof(FrameGlobals, fov), 4508},
        {"jitter", base + offsetof(FrameGlobals, jitter), 4512},
        {"prev_jitter", base + offsetof(FrameGlobals, prev_jitter), 4520},
        {"width", base + offsetof(FrameGlobals, width), 4528},
        {"height", base + offsetof(FrameGlobals, height), 4532},
        {"mouse_ndc", base + offsetof(FrameGlobals, mouse_ndc), 4536},
        {"mouse_uv", base + offsetof(FrameGlobals, mouse_uv), 4544},
        {"time", base + offsetof(FrameGlobals, time), 4552},
        {"camera_near", base + offsetof(FrameGlobals, camera_near), 4556},
        {"camera_far", base + offsetof(FrameGlobals, camera_far), 4560},
        {"ambient_light", base + offsetof(FrameGlobals, ambient_light), 4564},
        {"frame", base + offsetof(FrameGlobals, frame), 4568},
        {"left_down", base + offsetof(FrameGlobals, left_down), 4572},
        {"left_pressed", base + offsetof(FrameGlobals, left_pressed), 4576},
        {"right_down", base + offsetof(FrameGlobals, right_down), 4580},
        {"right_pressed", base + offsetof(FrameGlobals, right_pressed), 4584},
        {"middle_pressed", base + offsetof(FrameGlobals, middle_pressed), 4588},
        {"indices_address", base + offsetof(FrameGlobals, indices_address), 4592},
        {"verts_address", base + offsetof(FrameGlobals, verts_address), 4600},
        {"normals_address", base + offsetof(FrameGlobals, normals_address), 4608},
        {"texcoords_address", base + offsetof(FrameGlobals, texcoords_address), 4616},
        {"end", base + sizeof(FrameGlobals), 4624},
    };
    for (const Offset& o : offsets)
        EXPECT_EQ(o.actual, o.expected) << o.field;
}

TEST(FrameDataLayout, PackedLightFieldsSitAtTheirWords)
{
    // Word 7 is padding before colour. face_views holds six 16-word matrices, so 48 + 6 × 16 = 144
    // words per light.
    const Offset offsets[] = {
        {"position", offsetof(PackedLight, position) / 4, 0},
        {"type", offsetof(PackedLight, type) / 4, 3},
        {"near", offsetof(PackedLight, near) / 4, 4},
        {"far", offsetof(PackedLight, far) / 4, 5},
        {"param", offsetof(PackedLight, param) / 4, 6},
        {"colour", offsetof(PackedLight, colour) / 4, 8},
        {"direction", offsetof(PackedLight, direction) / 4, 12},
        {"view", offsetof(PackedLight, view) / 4, 16},
        {"projection", offsetof(PackedLight, projection) / 4, 32},
        {"face_views", offsetof(PackedLight, face_views) / 4, 48},
        {"end", sizeof(PackedLight) / 4, 144},
    };
    for (const Offset& o : offsets)
        EXPECT_EQ(o.actual, o.expected) << o.field;
}

class FrameDataTest : public EngineTest {};

TEST_F(FrameDataTest, NoLightsUploadsTheHeaderAndAnEmptyShadowTable)
{
    // Stale words just past the header would reach the GPU if the upload were longer.
    set_cpu_word(*engine->light_buffer, light_header_words, 0x5a5a5a5a);
    const FrameUpload sizes = upload_frame_data(*engine, nullptr);
    // 4 header words plus 64 shadow slots make 68 words, 272 bytes.
    EXPECT_EQ(sizes.light_bytes, 68 * 4);

    const std::vector<int32_t> words = read_buffer<int32_t>(*engine->light_buffer, 0, 69);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 0);
    for (int32_t slot = 0; slot < 64; ++slot)
        EXPECT_EQ(words[4 + slot], -1) << "shadow slot " << slot;
    // Word 68 is past the uploaded range, so the stale word set above stays on the CPU and the GPU
    // still reads 0.
    EXPECT_EQ(words[68], 0);
}

TEST_F(FrameDataTest, LiveLightsArePackedInSlotOrderAroundAHole)
{
    Light* first = engine->lights->create(small_light(light_point, {1, 2, 3})).get();
    Light* middle = engine->lights->create(small_light(light_directional, {4, 5, 6})).get();
    Light* last = engine->lights->create(small_light(light_point, {7, 8, 9})).get();
    ASSERT_TRUE(first && middle && last);
    upload_frame_data(*engine, nullptr);
    // Shadow entries are indexed by pool slot: the middle light is in slot 1, so its entry is word
    // 4 + 1.
    EXPECT_EQ(read_buffer<int32_t>(*engine->light_buffer, 5, 1)[0], middle->shadow_texture()->slot);

    engine->lights->free(middle);
    const FrameUpload sizes = upload_frame_data(*engine, nullptr);
    // The freed light leaves a hole in the pool, but the records are packed back to back: 68 + 2 ×
    // 144 words.
    EXPECT_EQ(sizes.light_bytes, (68 + 144 * 2) * 4);

    const std::vector<int32_t> words = read_buffer<int32_t>(*engine->light_buffer, 0, 68 + 144 * 2);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[4], first->shadow_texture()->slot);
    EXPECT_EQ(words[5], -1) << "the released light's shadow map must not stay in the table";
    EXPECT_EQ(words[6], last->shadow_texture()->slot);
    EXPECT_EQ(words[7], -1);

    struct Record {
        const Light* light;
        uint32_t word;
    };
    // The records sit at words 68 and 68 + 144 with no gap, while the shadow table keeps the hole
    // at word 5.
    for (Record r : {Record{first, 68}, Record{last, 68 + 144}}) {
        PackedLight packed;
        std::memcpy(static_cast<void*>(&packed), &words[r.word], sizeof(packed));
        EXPECT_EQ(packed.position, r.light->position);
        EXPECT_EQ(packed.type, light_point);
        EXPECT_EQ(packed.near, 0.2f);
        EXPECT_EQ(packed.far, 45.0f);
        EXPECT_EQ(packed.param, 3.0f);
        EXPECT_EQ(packed.colour, (vec3{1.0f, 0.5f, 2.0f}));
        EXPECT_EQ(packed.direction, (vec3{0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(packed.projection, r.light->projection);
        EXPECT_EQ(packed.face_views, r.light->face_views);
        EXPECT_NE(packed.face_views[0], mat4{}) << "the upload recomputes the face views";
    }
}

TEST_F(FrameDataTest, LightsPastTheShadowTableArePackedWithoutAnEntry)
{
    std::vector<Light*> lights;
    for (int32_t i = 0; i < 65; ++i) {
        Light* light = engine->lights->create(small_light(light_directional, {float(i), 0, 0})).get();
        ASSERT_NE(light, nullptr);
        lights.push_back(light);
    }
    // Slot 64 is one past the 64-entry table, so this light gets a record but no shadow entry.
    ASSERT_EQ(lights[64]->pool_slot, 64);
    const FrameUpload sizes = upload_frame_data(*engine, nullptr);
    EXPECT_EQ(sizes.light_bytes, (68 + 144 * 65) * 4);

    const std::vector<int32_t> words = read_buffer<int32_t>(*engine->light_buffer, 0, 68 + 144 * 65);
    EXPECT_EQ(words[0], 65);
    EXPECT_EQ(words[4 + 63], lights[63]->shadow_texture()->slot);
    for (int32_t n : {0, 1, 64})
        EXPECT_EQ(as_float(words[68 + 144 * n]), lights[n]->position.x) << "record " << n;
}

TEST_F(FrameDataTest, SharedUploadCoversTheAddressesOnlyWithAModel)
{
    ModelGeometry geometry{make_buffer("Buff Indices"), make_buffer("Buff Verts"), make_buffer("Buff Normals"),
                           make_buffer("Buff Texcoords")};
    engine->ambient_light = 0.75f;
    FrameUpload sizes = upload_frame_data(*engine, &geometry);
    // With a model the upload runs to the end of FrameGlobals, 4624 bytes, which covers the four
    // 8-byte addresses at 4592.
    EXPECT_EQ(sizes.shared_bytes, 4624);
    uint64_t addresses[4] = {};
    glGetNamedBufferSubData(engine->shared_buffer->id, 4592, sizeof(addresses), addresses);
    EXPECT_EQ(addresses[0], geometry.indices->gpu_address);
    EXPECT_EQ(addresses[1], geometry.verts->gpu_address);
    EXPECT_EQ(addresses[2], geometry.normals->gpu_address);
    EXPECT_EQ(addresses[3], geometry.texcoords->gpu_address);

    // Without a model the address words keep their earlier GPU contents, whatever the CPU copy holds.
    for (uint32_t word = 1148; word < 1156; ++word)
        set_cpu_word(*engine->shared_buffer, word, -1);
    sizes = upload_frame_data(*engine, nullptr);
    // Without a model the upload stops at 4592, so the poisoned CPU words never reach the GPU.
    EXPECT_EQ(sizes.shared_bytes, 4592);
    uint64_t after[4] = {};
    glGetNamedBufferSubData(engine->shared_buffer->id, 4592, sizeof(after), after);
    EXPECT_EQ(after[0], geometry.indices->gpu_address);
    EXPECT_EQ(after[3], geometry.texcoords->gpu_address);

    // The texture handle table travels with every upload.
    std::vector<uint8_t> table(4096);
    glGetNamedBufferSubData(engine->shared_buffer->id, 0, 4096, table.data());
    EXPECT_EQ(std::memcmp(table.data(), engine->shared_buffer->cpu_copy, 4096), 0);
    // Word 1141 is byte 4564, ambient_light.
    EXPECT_EQ(as_float(read_buffer<int32_t>(*engine->shared_buffer, 1141, 1)[0]), 0.75f);
}

TEST_F(FrameDataTest, TheLoadedModelsGeometryAddressesReachTheFrameBlock)
{
    engine->model = engine->models->create("assets/models/cube3.glb").element;
    ASSERT_NE(engine->model, nullptr);
    engine->upload_frame_data();
    uint64_t addresses[4] = {};
    glGetNamedBufferSubData(engine->shared_buffer->id, 4592, sizeof(addresses), addresses);
    // engine->upload_frame_data() takes the addresses from engine->model's own buffers, in the
    // order indices, verts, normals, texcoords.
    EXPECT_EQ(addresses[0], engine->model->index_buffer->gpu_address);
    EXPECT_EQ(addresses[1], engine->model->vertex_buffer->gpu_address);
    EXPECT_EQ(addresses[2], engine->model->normal_buffer->gpu_address);
    EXPECT_EQ(addresses[3], engine->model->texcoord_buffer->gpu_address);
}

TEST_F(FrameDataTest, EveryFrameUploadsTheFrameCounter)
{
    engine->update();
    engine->update();
    // Word 1142 is byte 4568, frame; it equals 2 after two updates, so each update bumps it once
    // and uploads it.
    EXPECT_EQ(read_buffer<int32_t>(*engine->shared_buffer, 1142, 1)[0], engine->frame);
    EXPECT_EQ(engine->frame, 2);
}

// The shader prelude's declarations must read every field at the word the engine writes it.
TEST_F(FrameDataTest, PreludeDeclarationsReadTheWordsTheEngineWrites)
{
    struct Probe {
        const char* expression; // GLSL, giving a uint
        bool lights;            // read from "Buff lights", else "Buff shared"
        uint32_t word;
    };
    const uint32_t l0 = 68;
    const uint32_t l1 = 68 + 144;
    // Matrices are column-major, so m[c][r] sits at word base + 4c + r: projection[2][1] is 1040 +
    // 9. In the uniform block the shadow slots are grouped in fours, so [0].y is word 4 + 1 and
    // [15].w is 4 + 60 + 3 = 67.
    const Probe probes[] = {
        {"uint(texture_handles[3])", false, 6},
        {"unpackUint2x32(image_handles[0]).y", false, 513},
        {"floatBitsToUint(globals.view[0][0])", false, 1024},
        {"floatBitsToUint(globals.projection[2][1])", false, 1040 + 9},
        {"floatBitsToUint(globals.prev_view[3][3])", false, 1056 + 15},
        {"floatBitsToUint(globals.prev_projection[1][2])", false, 1072 + 6},
        {"floatBitsToUint(globals.inv_view[2][0])", false, 1088 + 8},
        {"floatBitsToUint(globals.inv_projection[3][1])", false, 1104 + 13},
        {"floatBitsToUint(globals.camera_position.z)", false, 1122},
        {"floatBitsToUint(globals.dt)", false, 1123},
        {"floatBitsToUint(globals.camera_forward.x)", false, 1124},
        {"floatBitsToUint(globals.fov)", false, 1127},
        {"floatBitsToUint(globals.jitter.y)", false, 1129},
        {"floatBitsToUint(globals.prev_jitter.x)", false, 1130},
        {"floatBitsToUint(globals.width)", false, 1132},
        {"floatBitsToUint(globals.height)", false, 1133},
        {"floatBitsToUint(globals.mouse_ndc.y)", false, 1135},
        {"floatBitsToUint(globals.mouse_uv.x)", false, 1136},
        {"floatBitsToUint(globals.time)", false, 1138},
        {"floatBitsToUint(globals.camera_near)", false, 1139},
        {"floatBitsToUint(globals.camera_far)", false, 1140},
        {"floatBitsToUint(globals.ambient_light)", false, 1141},
        {"uint(globals.frame)", false, 1142},
        {"uint(globals.left_down)", false, 1143},
        {"uint(globals.left_pressed)", false, 1144},
        {"uint(globals.right_down)", false, 1145},
        {"uint(globals.right_pressed)", false, 1146},
        {"uint(globals.middle_pressed)", false, 1147},
        {"unpackUint2x32(globals.indices_address).x", false, 1148},
        {"unpackUint2x32(globals.verts_address).y", false, 1151},
        {"unpackUint2x32(globals.normals_address).x", false, 1152},
        {"unpackUint2x32(globals.texcoords_address).y", false, 1155},
        {"uint(light_count)", true, 0},
        {"uint(shadow_map_slots[0])", true, 4},
        {"uint(shadow_map_slots[63])", true, 67},
        {"floatBitsToUint(lights[0].position.x)", true, l0},
        {"uint(lights[1].type)", true, l1 + 3},
        {"floatBitsToUint(lights[1].near)", true, l1 + 4},
        {"floatBitsToUint(lights[1].far)", true, l1 + 5},
        {"floatBitsToUint(lights[1].param)", true, l1 + 6},
        {"floatBitsToUint(lights[1].colour.y)", true, l1 + 9},
        {"floatBitsToUint(lights[1].direction.z)", true, l1 + 14},
        {"floatBitsToUint(lights[1].view[3][0])", true, l1 + 16 + 12},
        {"floatBitsToUint(lights[1].projection[0][3])", true, l1 + 32 + 3},
        {"floatBitsToUint(lights[1].face_views[0][0][0])", true, l1 + 48},
        {"floatBitsToUint(lights[1].face_views[5][3][3])", true, l1 + 143},
        {"floatBitsToUint(lights[2].position.y)", true, l1 + 144 + 1},
        // The same words through the uniform block.
        {"uint(light_uniforms.light_count)", true, 0},
        {"uint(light_uniforms.shadow_map_slots[0].y)", true, 5},
        {"uint(light_uniforms.shadow_map_slots[15].w)", true, 67},
        {"floatBitsToUint(light_uniforms.lights[0].position.x)", true, l0},
        {"uint(light_uniforms.lights[1].type)", true, l1 + 3},
        {"floatBitsToUint(light_uniforms.lights[1].far)", true, l1 + 5},
        {"floatBitsToUint(light_uniforms.lights[1].colour.z)", true, l1 + 10},
        {"floatBitsToUint(light_uniforms.lights[1].direction.x)", true, l1 + 12},
        {"floatBitsToUint(light_uniforms.lights[1].face_views[5][3][3])", true, l1 + 143},
        {"floatBitsToUint(light_uniforms.lights[2].position.y)", true, l1 + 144 + 1},
    };

    // Every word gets its own value, a normal float so no read can flush or change it.
    auto pattern = [](uint32_t word, bool lights) {
        // word + 0.25 for the shared buffer and word + 0.5 for the lights gives each word a value
        // no other word holds in the same buffer.
        return std::bit_cast<int32_t>(float(word) + (lights ? 0.5f : 0.25f));
    };
    // 1156 words are the whole 4624 bytes, the handle table plus FrameGlobals.
    for (uint32_t word = 0; word < 1156; ++word)
        set_cpu_word(*engine->shared_buffer, word, pattern(word, false));
    // Three light records are filled so that lights[2] can be read.
    const uint32_t light_words = 68 + 144 * 3;
    for (uint32_t word = 0; word < light_words; ++word)
        set_cpu_word(*engine->light_buffer, word, pattern(word, true));
    engine->shared_buffer->upload(engine->shared_buffer->cpu_copy, 1156 * 4, 0);
    engine->light_buffer->upload(engine->light_buffer->cpu_copy, static_cast<int32_t>(light_words * 4), 0);

    // BUFFER_BLOCK(probes, uint) is the prelude's macro; the body writes through probes_data, and
    // the program binds the buffer under the name "probes".
    std::string body = "layout(local_size_x = 1) in;\n"
                       "BUFFER_BLOCK(probes, uint);\n"
                       "void main() {\n";
    for (size_t i = 0; i < std::size(probes); ++i)
        body += "    probes_data[" + std::to_string(i) + "] = " + probes[i].expression + ";\n";
    body += "}\n";
    ShaderFolder folder;
    folder.write("probes.comp", body);
    OwnedShaders owned;
    ShaderProgram& program = *owned.compute("probes.comp");
    ASSERT_TRUE(program.linked);

    GpuBufferDesc out_desc;
    out_desc.size = static_cast<uint32_t>(std::size(probes) * 4);
    out_desc.gpu_write = true;
    out_desc.name = "probes";
    GpuBuffer out(out_desc);
    program.set_buffer("probes", &out);
    program.use();
    program.dispatch(1, 1, 1, false);
    // The barrier makes the compute writes visible before the buffer is read back.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    const std::vector<int32_t> read = read_buffer<int32_t>(out, 0, static_cast<uint32_t>(std::size(probes)));
    out.destroy();
    std::free(out.cpu_copy);

    for (size_t i = 0; i < std::size(probes); ++i) {
        const Probe& p = probes[i];
        const GpuBuffer& source = p.lights ? *engine->light_buffer : *engine->shared_buffer;
        // The CPU copy still holds the pattern, so a mismatch shows which declaration reads the
        // wrong word.
        EXPECT_EQ(read[i], cpu_word(source, p.word)) << p.expression << " should read word " << p.word;
    }
}
