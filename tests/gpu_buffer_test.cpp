/*
 * Tests GpuBuffer from its description to its GL object. The flag helpers are checked alone
 * against a table; the rest run in a headless engine and cover initial contents, ranged uploads
 * and clears, zero-size buffers, refusal under an address-space limit, GL labels, GPU addresses
 * and their reverse lookup, and destroy. Two fixtures derived from EngineTest override options()
 * to build the engine with full-size or one-byte shared, light and multi-draw buffers. These
 * fixtures check the engine's buffer labels, sizes and bindings, the minimum sizes it enforces,
 * and that large multi-draw storage costs no resident memory until first written.
 */
#include "engine/FrameData.h"
#include "engine/Light.h"
#include "engine/MdiBuffers.h"
#include "gl/GpuBuffer.h"
#include "gl/ResourceRegistry.h"
#include "platform/Process.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlCallLog.h"
#include "support/GlQueries.h"
#include "support/GpuGarbage.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <GL/glew.h>
#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using GpuBufferTest = EngineTest;

// A shader-readable buffer of the given size with no initial data, so its contents start as zeros;
// the caller owns the returned object.
GpuBuffer* make_buffer(uint32_t size, const std::string& name = "")
{
    GpuBufferDesc desc;
    desc.size = size;
    desc.gpu_read = true;
    desc.name = name;
    return new GpuBuffer(desc);
}

} // namespace

// static_storage drops GL_DYNAMIC_STORAGE_BIT, and each map flag adds its matching bit. Access is
// READ_WRITE with both gpu_read and gpu_write, WRITE_ONLY with gpu_write alone, and READ_ONLY
// otherwise, even when neither is set.
TEST(GpuBufferFlags, StorageFlagsAndShaderAccessFollowTheDescription)
{
    struct Case {
        bool static_storage, map_write, map_read, map_persistent, gpu_read, gpu_write;
        GLbitfield flags;
        GLenum access;
    };
    const Case cases[] = {
        {false, false, false, false, true, false, GL_DYNAMIC_STORAGE_BIT, GL_READ_ONLY},
        {true, false, false, false, true, false, 0, GL_READ_ONLY},
        {true, true, false, false, true, true, GL_MAP_WRITE_BIT, GL_READ_WRITE},
        {false, true, false, false, false, true, GL_MAP_WRITE_BIT, GL_WRITE_ONLY},
        {false, false, true, true, false, false, GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT,
         GL_READ_ONLY},
        {true, false, true, false, false, false, GL_MAP_READ_BIT, GL_READ_ONLY},
    };
    for (const Case& c : cases) {
        GpuBufferDesc desc;
        desc.static_storage = c.static_storage;
        desc.map_write = c.map_write;
        desc.map_read = c.map_read;
        desc.map_persistent = c.map_persistent;
        desc.gpu_read = c.gpu_read;
        desc.gpu_write = c.gpu_write;
        // The row number is the element's offset into cases, so a failure names the table row.
        EXPECT_EQ(gpu_buffer_storage_flags(desc), c.flags) << "row " << (&c - cases);
        EXPECT_EQ(gpu_buffer_residency_access(desc), c.access) << "row " << (&c - cases);
    }
}

TEST_F(GpuBufferTest, BufferStorageCarriesTheDescribedFlags)
{
    GpuBufferDesc desc;
    desc.size = 64;
    desc.static_storage = true;
    desc.map_write = true;
    desc.gpu_read = true;
    desc.gpu_write = true;
    GpuBuffer* buffer = new GpuBuffer(desc);
    GLint flags = 0;
    glGetNamedBufferParameteriv(buffer->id, GL_BUFFER_STORAGE_FLAGS, &flags);
    // A static buffer mapped for writing keeps only GL_MAP_WRITE_BIT in the driver's own flags,
    // matching the second table row above.
    EXPECT_EQ(static_cast<GLbitfield>(flags), GLbitfield{GL_MAP_WRITE_BIT});
    EXPECT_EQ(buffer->residency_access, GLenum{GL_READ_WRITE});
    EXPECT_EQ(buffer->element_type, GLenum{GL_FLOAT});
    // 64 bytes hold 16 floats of 4 bytes each.
    EXPECT_EQ(buffer->float_count, 16u);
}

TEST_F(GpuBufferTest, BufferContentsStartAsDataOrZeros)
{
    GpuBuffer* empty = nullptr;
    {
        // The buffer is made while a GarbageStorage is alive, and both its CPU copy and its GPU
        // contents must still read as zeros.
        const GarbageStorage garbage;
        empty = make_buffer(256);
    }
    EXPECT_TRUE(std::all_of(empty->cpu_copy, empty->cpu_copy + 256, [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> gpu = read_buffer<uint8_t>(*empty, 0, empty->size);
    EXPECT_TRUE(std::all_of(gpu.begin(), gpu.end(), [](uint8_t b) { return b == 0; }));

    // Bytes 1 to 96; has_data must be set alongside the data pointer, and both the GPU contents
    // and cpu_copy must equal these bytes.
    std::vector<uint8_t> data(96);
    std::iota(data.begin(), data.end(), uint8_t{1});
    GpuBufferDesc desc;
    desc.size = 96;
    desc.data = data.data();
    desc.has_data = true;
    GpuBuffer* filled = new GpuBuffer(desc);
    EXPECT_EQ(read_buffer<uint8_t>(*filled, 0, filled->size), data);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), filled->cpu_copy));
}

TEST_F(GpuBufferTest, UploadWritesOnlyTheGivenRangeAndClearZeroesAll)
{
    std::vector<uint8_t> data(128, 0x11);
    GpuBufferDesc desc;
    desc.size = 128;
    desc.data = data.data();
    desc.has_data = true;
    GpuBuffer* buffer = new GpuBuffer(desc);

    const std::vector<uint8_t> patch(16, 0xAB);
    // Writes 16 bytes at offset 64, covering bytes 64 to 79; the other 112 bytes keep 0x11.
    buffer->upload(patch.data(), 16, 64);
    std::vector<uint8_t> gpu = read_buffer<uint8_t>(*buffer, 0, buffer->size);
    for (size_t i = 0; i < gpu.size(); ++i)
        EXPECT_EQ(gpu[i], i >= 64 && i < 80 ? 0xAB : 0x11) << "byte " << i;
    EXPECT_EQ(buffer->cpu_copy[64], 0x11) << "the CPU copy is not touched";

    // clear zeroes only the GPU side, so the CPU copy still holds 0x11.
    buffer->clear();
    gpu = read_buffer<uint8_t>(*buffer, 0, buffer->size);
    EXPECT_TRUE(std::all_of(gpu.begin(), gpu.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buffer->cpu_copy[0], 0x11);
}

TEST_F(GpuBufferTest, EmptyBufferStillHasStorageToBindAndClear)
{
    GpuBuffer* buffer = make_buffer(0, "empty");
    // A zero-size buffer must still bind to shader storage index 7 and clear, and the binding
    // query must return its id.
    buffer->bind_storage(7);
    buffer->clear();
    GLint bound = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 7, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), buffer->id);
    EXPECT_EQ(buffer->size, 0u);
    buffer->destroy();
}

// Without the memory for a buffer's CPU copy the buffer reports it, gets no GPU storage and leaves
// no GL error behind; a buffer that fits still has its storage.
TEST_F(GpuBufferTest, BufferThatCannotBeHadSaysSo)
{
    // Made before the limit, a 4 KiB buffer gets storage normally.
    GpuBuffer* small = make_buffer(4096, "small");
    EXPECT_TRUE(small->has_storage);
    GpuBuffer* huge = nullptr;
    std::string text;
    {
        LogCapture log;
        // With the address space capped at 256 MiB, the 1 GiB CPU copy cannot be allocated; the
        // log text must name the buffer.
        AddressSpaceLimit limit(256u << 20);
        huge = make_buffer(1u << 30, "huge");
        text = log.text();
    }
    EXPECT_FALSE(huge->has_storage);
    EXPECT_EQ(huge->cpu_copy, nullptr);
    EXPECT_NE(text.find("huge"), std::string::npos) << text;
    GLint64 size = -1;
    // A GL_BUFFER_SIZE of 0 shows that the driver made no storage for the id.
    glGetNamedBufferParameteri64v(huge->id, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 0);
}

TEST_F(GpuBufferTest, BufferLabelsAreReadBackFromGl)
{
    // object_label reads the label back from GL; an unnamed buffer has an empty label until
    // set_name gives it one.
    GpuBuffer* named = make_buffer(16, "Buff test");
    GpuBuffer* unnamed = make_buffer(16);
    EXPECT_EQ(object_label(GL_BUFFER, named->id), "Buff test");
    EXPECT_EQ(named->name, "Buff test");
    EXPECT_EQ(object_label(GL_BUFFER, unnamed->id), "");
    EXPECT_TRUE(unnamed->name.empty());
    unnamed->set_name("later");
    EXPECT_EQ(object_label(GL_BUFFER, unnamed->id), "later");
}

TEST_F(GpuBufferTest, AddressesAreUniqueAndMapBackToTheirBuffers)
{
    GpuBuffer* a = make_buffer(16);
    GpuBuffer* b = make_buffer(16);
    EXPECT_NE(a->gpu_address, 0u);
    EXPECT_NE(a->gpu_address, b->gpu_address);
    // buffer_from_address maps each address back to its own buffer, and address 0 maps to nullptr.
    EXPECT_EQ(buffer_from_address(a->gpu_address), a);
    EXPECT_EQ(buffer_from_address(b->gpu_address), b);
    EXPECT_EQ(resource_value_kind(a->gpu_address), ResourceKind::buffer_address);
    EXPECT_EQ(buffer_from_address(0), nullptr);
}

TEST_F(GpuBufferTest, DestroyLeavesTheRegistriesAndKeepsTheCpuCopy)
{
    GpuBuffer* first = make_buffer(16);
    GpuBuffer* doomed = make_buffer(16);
    GpuBuffer* last = make_buffer(16);
    doomed->cpu_copy[3] = 42;
    const uint64_t address = doomed->gpu_address;
    // destroy removes the buffer from engine->gpu_buffers and from the address lookup, but leaves
    // the object and its cpu_copy alive, which is why the test frees both itself.
    doomed->destroy();

    auto& registry = engine->gpu_buffers;
    EXPECT_EQ(std::count(registry.begin(), registry.end(), doomed), 0);
    auto first_at = std::find(registry.begin(), registry.end(), first);
    ASSERT_NE(first_at, registry.end());
    EXPECT_EQ(*(first_at + 1), last) << "the others keep their order";
    EXPECT_EQ(buffer_from_address(address), nullptr);
    EXPECT_EQ(doomed->cpu_copy[3], 42);
    std::free(doomed->cpu_copy);
    delete doomed;
}

TEST_F(GpuBufferTest, DestroyUnmapsAMappedBuffer)
{
    GpuBufferDesc desc;
    desc.size = 64;
    desc.map_write = true;
    desc.map_persistent = true;
    GpuBuffer* buffer = new GpuBuffer(desc);
    // Mapped persistently outside GpuBuffer, so destroy finds a buffer that is still mapped.
    void* mapped = glMapNamedBufferRange(buffer->id, 0, 64, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT);
    ASSERT_NE(mapped, nullptr);
    const uint32_t id = buffer->id;
    {
        // Deleting would unmap it too; the unmap must come first, as its own call.
        GlCallLog log;
        // The log holds exactly one call from destroy: an unmap of this id, made as a separate
        // call.
        buffer->destroy();
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].kind, GlCall::unmap_buffer);
        EXPECT_EQ(log.calls[0].x, id);
    }
    EXPECT_FALSE(glIsBuffer(id));
}

// The one test that builds the engine with its full-size multi-draw buffers.
class FullSizeEngineTest : public EngineTest {
protected:
    // Uses the default multi-draw size and EngineOptions' shared and light sizes in place of the
    // headless defaults.
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.mdi_buffer_bytes = MdiBuffers::default_buffer_bytes;
        o.shared_buffer_bytes = EngineOptions().shared_buffer_bytes;
        o.light_buffer_bytes = EngineOptions().light_buffer_bytes;
        return o;
    }
};

TEST_F(FullSizeEngineTest, EngineBuffersAreMadeLabelledAndBound)
{
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "start-up raised a GL error";
    struct Expected {
        GpuBuffer* buffer;
        const char* label;
        uint32_t size;
    };
    const MdiBuffers* mdi = engine->mdi;
    ASSERT_NE(mdi, nullptr);
    // Sizes: shared is 8 MiB, lights 32 MiB, commands and uniforms 200 MiB each, and params 16
    // bytes. Each buffer is read-only to shaders and registered exactly once.
    const Expected expected[] = {
        {engine->shared_buffer, "Buff shared", 8'388'608},
        {engine->light_buffer, "Buff lights", 33'554'432},
        {mdi->commands, "MDI buff", 209'715'200},
        {mdi->uniforms, "MDI uniforms buff", 209'715'200},
        {mdi->params, "MDI Param buff", 16},
    };
    for (const Expected& e : expected) {
        ASSERT_NE(e.buffer, nullptr) << e.label;
        EXPECT_EQ(object_label(GL_BUFFER, e.buffer->id), e.label);
        EXPECT_EQ(e.buffer->size, e.size) << e.label;
        EXPECT_EQ(e.buffer->residency_access, GLenum{GL_READ_ONLY}) << e.label;
        EXPECT_EQ(std::count(engine->gpu_buffers.begin(), engine->gpu_buffers.end(), e.buffer), 1) << e.label;
    }
    GLint binding = 0;
    // Shared is bound at storage index 0, lights at index 2, commands as the draw-indirect buffer
    // and params as the parameter buffer.
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 0, &binding);
    EXPECT_EQ(static_cast<uint32_t>(binding), engine->shared_buffer->id);
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 2, &binding);
    EXPECT_EQ(static_cast<uint32_t>(binding), engine->light_buffer->id);
    glGetIntegerv(GL_DRAW_INDIRECT_BUFFER_BINDING, &binding);
    EXPECT_EQ(static_cast<uint32_t>(binding), mdi->commands->id);
    glGetIntegerv(GL_PARAMETER_BUFFER_BINDING_ARB, &binding);
    EXPECT_EQ(static_cast<uint32_t>(binding), mdi->params->id);
    // One less than 209,715,200 / 16 = 13,107,200.
    EXPECT_EQ(mdi->capacity, 13'107'199u);
    EXPECT_EQ(mdi->count, 0u);
}

class TinyBufferEngineTest : public EngineTest {
protected:
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        // Requests of one byte show that the engine raises both buffers to the size the frame data
        // needs.
        o.shared_buffer_bytes = 1;
        o.light_buffer_bytes = 1;
        return o;
    }
};

TEST_F(TinyBufferEngineTest, PerFrameBuffersAreRaisedToWhatTheFrameDataWrites)
{
    // The frame data is staged in the buffers' CPU copies without bounds checks: the handle table and
    // frame values in "Buff shared", a record for every light the pool can hold in "Buff lights".
    EXPECT_EQ(engine->shared_buffer->size, frame_globals_offset + sizeof(FrameGlobals));
    // Light header words of 4 bytes each, plus one PackedLight for every light the pool can hold;
    // upload_frame_data must then run without a GL error.
    EXPECT_EQ(engine->light_buffer->size, light_header_words * 4 + Light::pool_capacity * sizeof(PackedLight));
    engine->upload_frame_data();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(FullSizeEngineTest, LargeMultiDrawBuffersTakeNoMemoryUntilWritten)
{
    // The engine's own pair is made already; a second full-size pair shows what one costs.
    glFinish();
    // glFinish before each reading keeps pending driver work out of the resident-memory figures; a
    // new MdiBuffers must add less than 16 MiB.
    const uint64_t before = platform::resident_memory_bytes();
    ASSERT_GT(before, 0u);
    const auto mdi = std::make_unique<MdiBuffers>();
    glFinish();
    const uint64_t after = platform::resident_memory_bytes();
    EXPECT_LT(after, before + 16 * 1024 * 1024) << "two 200 MiB buffers were paid for at creation";
    EXPECT_EQ(mdi->commands->size, 209'715'200u);

    // The first upload makes the storage: whole, zeroed where not written, the draw count 0.
    {
        const GarbageStorage garbage;
        // The first upload runs while a GarbageStorage is alive, and any part it does not write
        // must still read as zero.
        mdi->upload();
    }
    const uint32_t words[4] = {1, 2, 3, 4};
    // Writes 16 bytes into the last 16 of the uniforms buffer. Reading from word (209,715,200 -
    // 32) / 4 gives eight words: four untouched zeros, then 1 to 4.
    mdi->uniforms->upload(words, sizeof(words), 209'715'200 - 16);
    EXPECT_EQ(read_buffer<uint32_t>(*mdi->uniforms, (209'715'200 - 32) / 4, 8),
              (std::vector<uint32_t>{0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(read_buffer<uint32_t>(*mdi->commands, 0, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(read_buffer<uint32_t>(*mdi->params, 0, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
}
