/*
 * Checks the engine's texture code against a live headless GL context, along with the pure
 * functions it rests on: format tables, level counts, the cube zero block and the PNG and HDR file
 * readers. Fixture tests create textures through the engine's registry, then read back GL state,
 * level 0 pixels and the shared buffer's CPU copy to confirm each texture's handles sit in the
 * table at its slot. Image-file tests write small PNG and HDR files into a temporary directory,
 * often with hand-built or truncated bytes, and check what the loader makes of them. Files that
 * cannot be read leave a 1x1 RGBA8 texture and a log line naming the path.
 */
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/HdrImage.h"
#include "gl/ImageFile.h"
#include "gl/PngChunks.h"
#include "gl/ResourceRegistry.h"
#include "gl/Texture.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlQueries.h"
#include "support/GpuGarbage.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stb/stb_image_write.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using TextureTest = EngineTest;

// Sets only size, depth and format; every other field keeps TextureDesc's default, so callers
// change mipmaps, cube, filters or name afterwards.
TextureDesc desc_of(int32_t width, int32_t height, uint32_t internal_format, int32_t depth = 1)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.internal_format = internal_format;
    return desc;
}

Texture* make_texture(const TextureDesc& desc)
{
    // The registry's create result wraps the texture; only its element pointer is kept, and the
    // tests use it without checking for null unless they say so.
    return g_engine->textures->create(desc).element;
}

Texture* load_texture(const std::string& path)
{
    return g_engine->textures->create(path).element;
}

// Reads entry index of the handle table as 8 raw bytes from the CPU copy of the shared buffer.
// Texture handles sit at the slot and image handles at slot + 256, so both halves can be checked
// with one helper.
uint64_t table_entry(int32_t index)
{
    uint64_t value = 0;
    std::memcpy(&value, g_engine->shared_buffer->cpu_copy + static_cast<size_t>(index) * sizeof(uint64_t),
                sizeof(value));
    return value;
}

GLint levels_of(const Texture& texture)
{
    GLint levels = 0;
    // Gives 0 for textures without immutable storage, so a nonzero count also shows that storage
    // was allocated with a fixed level count.
    glGetTextureParameteriv(texture.id, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    return levels;
}

// Level 0 in the texture's own upload format, rows packed tightly.
std::vector<uint8_t> read_level0(const Texture& texture, size_t bytes)
{
    std::vector<uint8_t> pixels(bytes);
    // Without alignment 1, GL pads each row to 4 bytes: a 3-wide RGB8 row would take 12 bytes
    // instead of 9, and the buffer sized by the caller would be too small.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // bytes is passed as the buffer size, so GL refuses the read instead of writing past the
    // vector if the caller sized it too small.
    glGetTextureImage(texture.id, 0, texture.upload_format, texture.upload_type, static_cast<GLsizei>(bytes),
                      pixels.data());
    return pixels;
}

bool all_zero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

TEST(TextureFormats, TablesGiveThePrintedValues)
{
    struct Row {
        uint32_t format;
        const char* name;
        int32_t bytes;
        uint32_t upload_format, upload_type;
        int32_t channels;
        bool image;
    };
    // Each row lists a format and what the table functions must give for it: name, bytes per
    // channel, upload format and type, channel count of that upload format, and whether an image
    // handle is allowed. The last two rows show that unknown formats give "errname" and zeros but
    // still report image support.
    const Row rows[] = {
        {0, "UNSET", 0, 0, 0, 0, true},
        {GL_DEPTH_COMPONENT, "DEPTH_COMPONENT", 0, GL_DEPTH_COMPONENT, 0, 1, false},
        {GL_RGB, "RGB", 1, GL_RGB, GL_UNSIGNED_BYTE, 3, true},
        {GL_RGBA, "RGBA", 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, true},
        {0x2002, "R", 1, GL_RED, GL_UNSIGNED_BYTE, 1, true},
        {GL_RGB8, "RGB8", 1, GL_RGB, GL_UNSIGNED_BYTE, 3, false},
        {GL_RGBA8, "RGBA8", 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, true},
        {GL_DEPTH_COMPONENT16, "DEPTH_COMPONENT16", 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, false},
        {GL_DEPTH_COMPONENT24, "DEPTH_COMPONENT24", 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, false},
        {GL_DEPTH_COMPONENT32, "DEPTH_COMPONENT32", 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, false},
        {GL_RG, "RG", 1, GL_RG, GL_UNSIGNED_BYTE, 2, true},
        {GL_R16F, "R16F", 2, GL_RED, GL_FLOAT, 1, true},
        {GL_R32F, "R32F", 4, GL_RED, GL_FLOAT, 1, true},
        {GL_RG16F, "RG16F", 2, GL_RG, GL_FLOAT, 2, true},
        {GL_RG32F, "RG32F", 4, GL_RG, GL_FLOAT, 2, true},
        {GL_R8I, "R8I", 1, GL_RED_INTEGER, GL_BYTE, 1, true},
        {GL_R8UI, "R8UI", 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, true},
        {GL_R16I, "R16I", 2, GL_RED_INTEGER, GL_SHORT, 1, true},
        {GL_R16UI, "R16UI", 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1, true},
        {GL_R32I, "R32I", 4, GL_RED_INTEGER, GL_INT, 1, true},
        {GL_R32UI, "R32UI", 4, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, true},
        {GL_RG16I, "RG16I", 2, GL_RG_INTEGER, GL_SHORT, 2, true},
        {GL_RG16UI, "RG16UI", 2, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 2, true},
        {GL_RGBA32F, "RGBA32F", 4, GL_RGBA, GL_FLOAT, 4, true},
        {GL_RGB32F, "RGB32F", 4, GL_RGB, GL_FLOAT, 3, true},
        {GL_RGBA16F, "RGBA16F", 2, GL_RGBA, GL_FLOAT, 4, true},
        {GL_RGB16F, "RGB16F", 2, GL_RGB, GL_FLOAT, 3, false},
        {GL_R11F_G11F_B10F, "R11F_G11F_B10F", 2, GL_RGB, GL_FLOAT, 3, true},
        {GL_SRGB8, "SRGB8", 1, GL_RGB, GL_UNSIGNED_BYTE, 3, false},
        {GL_SRGB8_ALPHA8, "SRGB8_ALPHA8", 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {GL_DEPTH_COMPONENT32F, "DEPTH_COMPONENT32F", 4, GL_DEPTH_COMPONENT, GL_FLOAT, 1, false},
        {GL_RGBA16UI, "RGBA16UI", 2, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 4, true},
        {GL_RGB16UI, "RGB16UI", 2, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, 3, true},
        {GL_RGBA32UI, "errname", 0, 0, 0, 0, true},
        {0xFFFFFFFF, "errname", 0, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        const UploadFormat upload = texture_upload_format(row.format);
        EXPECT_EQ(texture_format_name(row.format), row.name) << std::hex << row.format;
        EXPECT_EQ(texture_bytes_per_channel(row.format), row.bytes) << row.name;
        EXPECT_EQ(upload.format, row.upload_format) << row.name;
        EXPECT_EQ(upload.type, row.upload_type) << row.name;
        // The channel count is taken from the upload format, not from the internal format, so
        // depth formats count one channel and the unset format counts zero.
        EXPECT_EQ(pixel_format_channels(upload.format), row.channels) << row.name;
        EXPECT_EQ(texture_has_image_handle(row.format), row.image) << row.name;
    }
    EXPECT_EQ(pixel_format_channels(GL_BGRA), 4);
    // BGRA has a count here but BGR gives 0, the same value as an unknown format.
    EXPECT_EQ(pixel_format_channels(GL_BGR), 0);
}

// A picture whose header claims more texels than the limit (though few enough for the decoder to
// start on it) is refused before its pixels are allocated; a small real one decodes.
TEST(ImageFile, HeaderSizesPastTheLimitAreRefusedBeforeDecoding)
{
    TempDir dir;
    // Builds only the signature and an IHDR chunk, with width and height written big-endian, so
    // the decoder has a size to check but no pixel data to read.
    auto png_header = [](uint32_t width, uint32_t height) {
        std::string bytes = "\x89PNG\r\n\x1a\n";
        bytes += std::string("\0\0\0\x0dIHDR", 8);
        for (uint32_t value : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((value >> shift) & 0xFF);
        bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9); // 8-bit RGBA, then a CRC
        return bytes;
    };
    // 16384 x 8192 is 134,217,728 texels, which the reader must refuse from the header alone.
    const ImageFile huge = read_image_file(dir.write("huge.png", png_header(16384, 8192)).string());
    EXPECT_EQ(huge.error, "picture size out of range");
    EXPECT_EQ(huge.pixels, nullptr);

    const uint8_t texels[2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255};
    const std::string small = (dir.path / "small.png").string();
    // A 2 x 1 RGBA picture with a stride of 8 bytes: one red texel, then one green.
    ASSERT_TRUE(stbi_write_png(small.c_str(), 2, 1, 4, texels, 8));
    const ImageFile image = read_image_file(small);
    EXPECT_EQ(image.error, "");
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.channels, 4);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(std::memcmp(image.pixels.get(), texels, sizeof(texels)), 0);
}

// The decoder sized its buffer from a chunk's declared length before reading it: a 360-byte file
// declaring a 2 GiB chunk made it ask for the 2 GiB. Chunks must lie inside the file.
TEST(ImageFile, PngChunksPastTheEndAreRefusedBeforeDecoding)
{
    TempDir dir;
    const uint8_t texels[2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255};
    const std::string written = (dir.path / "small.png").string();
    ASSERT_TRUE(stbi_write_png(written.c_str(), 2, 1, 4, texels, 8));
    std::ifstream file(written, std::ios::binary);
    const std::vector<uint8_t> good{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // 8 signature bytes, then IHDR as 4 length + 4 type + 13 data + 4 CRC bytes = 25, so the IDAT
    // length field starts at byte 33.
    const size_t idat = 8 + 25; // signature, IHDR
    ASSERT_GT(good.size(), idat + 8);
    ASSERT_EQ(std::memcmp(good.data() + idat + 4, "IDAT", 4), 0);
    // Returns a copy of the good file with only the IDAT length replaced, written big-endian as
    // PNG stores it.
    auto idat_length = [&](uint32_t length) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[idat + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool fit;
    };
    // The one-too-long length is the size that would let IDAT, with its 12 bytes of length, type
    // and CRC, run exactly to the end of the file, plus one. Cutting at idat + 6 keeps the length
    // and half of the type. Bytes that are not a PNG count as fitting, because the chunk check
    // does not judge them.
    const Case cases[] = {
        {"written by a tool", good, true},
        {"chunk declaring 2 GiB", idat_length(0x7ffffff0), false},
        {"chunk one byte too long", idat_length(static_cast<uint32_t>(good.size() - idat - 12 + 1)), false},
        {"cut inside a chunk header", std::vector<uint8_t>(good.begin(), good.begin() + idat + 6), false},
        {"not a PNG", {'B', 'M', 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The in-memory check and the file check must agree on every case.
        EXPECT_EQ(png_chunks_fit(c.bytes), c.fit);
        const std::filesystem::path path =
            dir.write("case.png", std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(png_file_chunks_fit(path.string()), c.fit);
        // Only refused files go through the full reader, which must report the chunk error and
        // hand back no pixels.
        if (!c.fit) {
            const ImageFile image = read_image_file(path.string());
            EXPECT_EQ(image.error, "PNG chunk runs past the end of the file");
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
}

TEST(TextureLevels, MipChainLengthIgnoresDepth)
{
    struct Case {
        int32_t width, height, depth;
        bool mipmaps, use_mip_count;
        int32_t mip_count, levels;
    };
    // 1920 wide gives floor(log2 1920) + 1 = 11 levels; 256 x 64 x 32 gives 9 from the 256 alone,
    // with depth ignored. mip_count applies only when mipmaps is on; mipmaps off gives 1, and a 0
    // x 0 size still gives 1 level.
    const Case cases[] = {
        {1920, 1080, 1, true, false, 0, 11}, {1, 1, 1, true, false, 0, 1},   {256, 64, 32, true, false, 0, 9},
        {64, 64, 1, true, true, 3, 3},       {64, 64, 1, false, true, 3, 1}, {1920, 1080, 1, false, false, 0, 1},
        {0, 0, 1, true, false, 0, 1},
    };
    for (const Case& c : cases) {
        TextureDesc desc = desc_of(c.width, c.height, GL_RGBA8, c.depth);
        desc.mipmaps = c.mipmaps;
        desc.use_mip_count = c.use_mip_count;
        desc.mip_count = c.mip_count;
        EXPECT_EQ(texture_level_count(desc), c.levels) << c.width << "x" << c.height << "x" << c.depth;
    }
}

TEST_F(TextureTest, TexturesGetTheLevelsTheyAskFor)
{
    // The same sizes as the pure level-count cases, so GL's immutable level count must match
    // texture_level_count: 11, 9 and 1.
    TextureDesc flat = desc_of(1920, 1080, GL_R8UI);
    flat.mipmaps = true;
    TextureDesc volume = desc_of(256, 64, GL_R8UI, 32);
    volume.mipmaps = true;
    TextureDesc single = desc_of(1, 1, GL_RGBA8);
    single.mipmaps = true;
    EXPECT_EQ(levels_of(*make_texture(flat)), 11);
    EXPECT_EQ(levels_of(*make_texture(volume)), 9);
    EXPECT_EQ(levels_of(*make_texture(single)), 1);
}

TEST_F(TextureTest, CubeTexturesHaveOneLevelAndZeroFaces)
{
    // mipmaps is asked for, but the cube is expected to get a single level anyway.
    TextureDesc desc = desc_of(4, 4, GL_RGBA8);
    desc.cube = true;
    desc.mipmaps = true;
    const GarbageStorage garbage;
    Texture* cube = make_texture(desc);
    EXPECT_EQ(levels_of(*cube), 1);
    GLint target = 0;
    glGetTextureParameteriv(cube->id, GL_TEXTURE_TARGET, &target);
    EXPECT_EQ(target, GL_TEXTURE_CUBE_MAP);
    // 4 x 4 texels x 4 bytes x 6 faces = 384 bytes. Reading level 0 of a cube map returns all six
    // faces, and each must start zeroed.
    EXPECT_TRUE(all_zero(read_level0(*cube, 4 * 4 * 4 * 6)));
}

TEST(CubeZeroBlock, GrowsForAFaceLargerThanTheBlock)
{
    // A face that fits in the standing block gets that block at its usual size.
    const ZeroBlock usual = cube_zero_block(64);
    EXPECT_EQ(usual.bytes, cube_zero_block_bytes);
    ASSERT_NE(usual.data, nullptr);
    const size_t large_face = cube_zero_block_bytes + 4096;
    // A face 4096 bytes larger than the block must get a zeroed block at least that large; its
    // last byte is checked.
    const ZeroBlock grown = cube_zero_block(large_face);
    ASSERT_NE(grown.data, nullptr);
    EXPECT_GE(grown.bytes, large_face);
    EXPECT_EQ(static_cast<const uint8_t*>(grown.data)[large_face - 1], 0);
    // A later small request returns the grown block's pointer, so the larger block replaces the
    // first and is reused from then on.
    EXPECT_EQ(cube_zero_block(64).data, grown.data) << "kept once made";
}

TEST_F(TextureTest, TableHoldsBothHandlesAndOnlyImageCapableFormatsGetAnImageHandle)
{
    struct Case {
        uint32_t format;
        bool image;
    };
    // Only RGBA32F and R32UI are expected to get an image handle here; the RGB, sRGB and depth
    // formats get no_image_handle in the second half of the table.
    const Case cases[] = {{GL_RGBA32F, true}, {GL_R32UI, true}, {GL_RGB16F, false}, {GL_SRGB8, false},
                          {GL_RGB8, false},   {GL_DEPTH_COMPONENT32F, false}, {GL_DEPTH_COMPONENT24, false}};
    std::vector<uint64_t> seen;
    for (const Case& c : cases) {
        Texture* texture = make_texture(desc_of(4, 4, c.format));
        ASSERT_NE(texture->id, 0u);
        // For a fresh texture the table slot equals its pool slot, and texture_from_slot must map
        // that slot back to the same object.
        EXPECT_EQ(texture->slot, texture->pool_slot);
        EXPECT_EQ(texture_from_slot(texture->slot), texture);
        EXPECT_EQ(table_entry(texture->slot), texture->texture_handle);
        EXPECT_EQ(table_entry(texture->slot + 256), texture->image_handle);
        EXPECT_EQ(resource_value_kind(texture->texture_handle), ResourceKind::texture_handle);
        seen.push_back(texture->texture_handle);
        if (c.image) {
            EXPECT_EQ(resource_value_kind(texture->image_handle), ResourceKind::image_handle);
            seen.push_back(texture->image_handle);
        } else {
            EXPECT_EQ(texture->image_handle, no_image_handle) << texture->format_name;
        }
    }
    // After sorting, any repeated handle would sit next to its twin, so adjacent_find finding
    // nothing proves that every texture and image handle collected is distinct. None may be zero
    // either.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "handles are unique";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0u), 0);
}

TEST_F(TextureTest, CloneHasItsOwnSlotTheSameDescriptionAndZeroContents)
{
    TextureDesc desc = desc_of(4, 2, GL_RGBA8);
    desc.min_filter = GL_NEAREST;
    desc.wrap_s = GL_CLAMP_TO_EDGE;
    desc.name = "original";
    Texture* original = make_texture(desc);
    const std::vector<uint8_t> pixels(4 * 2 * 4, 0x7F);
    // Fills the original with 0x7F so that zeros in the clone show that contents are not copied.
    original->upload(pixels.data());

    Texture* copy = nullptr;
    {
        const GarbageStorage garbage;
        copy = original->clone();
    }
    ASSERT_NE(copy, nullptr);
    // The clone takes a new slot but copies size, format, sampler settings and name; the wrap mode
    // is checked on the GL object as well as in the description.
    EXPECT_NE(copy->slot, original->slot);
    EXPECT_EQ(copy->width, 4);
    EXPECT_EQ(copy->height, 2);
    EXPECT_EQ(copy->internal_format, GLenum{GL_RGBA8});
    EXPECT_EQ(copy->desc.min_filter, GL_NEAREST);
    EXPECT_EQ(copy->desc.wrap_s, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(copy->name, "original");
    GLint wrap = 0;
    glGetTextureParameteriv(copy->id, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    // The clone reads back all zero while the original still holds its 0x7F bytes.
    EXPECT_TRUE(all_zero(read_level0(*copy, pixels.size())));
    EXPECT_EQ(read_level0(*original, pixels.size()), pixels);
}

TEST_F(TextureTest, RecreationKeepsTheSlotAndRewritesBothTableEntriesAndStartsZeroed)
{
    Texture* texture = make_texture(desc_of(8, 8, GL_RGBA16F));
    const int32_t slot = texture->slot;
    const uint64_t old_texture_handle = texture->texture_handle;
    const uint64_t old_image_handle = texture->image_handle;
    // destroy leaves the table entries in place, so the old handle is still readable at the slot.
    texture->destroy();
    EXPECT_EQ(table_entry(slot), old_texture_handle) << "entries stay until the slot is taken again";

    // Creating another texture first shows that the slot is held for this Texture object, not
    // freed to the pool.
    make_texture(desc_of(2, 2, GL_RGBA8)); // takes the next pool slot, not this one
    {
        const GarbageStorage garbage;
        // Recreating from its own description must keep the slot, make new handles and write both
        // into the table at slot and slot + 256.
        ASSERT_TRUE(texture->create(texture->desc));
    }
    EXPECT_EQ(texture->slot, slot);
    EXPECT_NE(texture->texture_handle, old_texture_handle);
    EXPECT_NE(texture->image_handle, old_image_handle);
    EXPECT_EQ(table_entry(slot), texture->texture_handle);
    EXPECT_EQ(table_entry(slot + 256), texture->image_handle);
    EXPECT_TRUE(glIsTexture(texture->id));
    // 8 x 8 texels x 4 channels, read back as floats because RGBA16F uploads as GL_FLOAT: 1024
    // bytes that must all be zero.
    EXPECT_TRUE(all_zero(read_level0(*texture, 8 * 8 * 4 * sizeof(float))));
}

TEST_F(TextureTest, TextureBeyondTheTableIsRefused)
{
    // Creation logging is turned off while the table fills; the refusal below is still expected in
    // the log.
    engine->textures->logging = false;
    for (int32_t i = 0; i < TextureHandleTable::slot_count; ++i)
        ASSERT_NE(make_texture(desc_of(1, 1, GL_R8UI))->id, 0u) << "slot " << i;
    // Keeps the 16 bytes at offset 4096, which equals 2 x 256 entries x 8 bytes, past both halves
    // of the table, so the check below can tell whether the refused texture wrote past the end.
    const std::vector<uint8_t> after_table(engine->shared_buffer->cpu_copy + 4096,
                                           engine->shared_buffer->cpu_copy + 4096 + 16);
    LogCapture log;
    TextureDesc desc = desc_of(1, 1, GL_R8UI);
    desc.name = "one too many";
    // A refused texture still comes back as an object, but with GL id 0, slot -1 and its name in
    // the log.
    Texture* refused = make_texture(desc);
    const std::string text = log.text();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->id, 0u);
    EXPECT_EQ(refused->slot, -1);
    EXPECT_NE(text.find("one too many"), std::string::npos) << text;
    EXPECT_TRUE(std::equal(after_table.begin(), after_table.end(), engine->shared_buffer->cpu_copy + 4096));
}

TEST_F(TextureTest, TextureNamesLabelTheGlObject)
{
    TextureDesc desc = desc_of(2, 2, GL_RGBA8);
    desc.name = "kept name";
    Texture* texture = make_texture(desc);
    EXPECT_EQ(texture->name, "kept name");
    EXPECT_EQ(texture->format_name, "RGBA8");
    // set_name must update both the engine-side name and the GL object label.
    texture->set_name("albedo");
    EXPECT_EQ(texture->name, "albedo");
    EXPECT_EQ(object_label(GL_TEXTURE, texture->id), "albedo");
}

TEST_F(TextureTest, RgbFloatTexturesUploadAndClearAsRgbFloat)
{
    // RGB32F uploads as GL_RGB with GL_FLOAT; this checks the format table on a real texture.
    Texture* texture = make_texture(desc_of(3, 1, GL_RGB32F));
    EXPECT_EQ(texture->upload_format, GLenum{GL_RGB});
    EXPECT_EQ(texture->upload_type, GLenum{GL_FLOAT});
    const float texels[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three RGB float texels, 36 bytes, must read back exactly before clear() zeroes them all.
    texture->upload(texels);
    std::vector<uint8_t> back = read_level0(*texture, sizeof(texels));
    EXPECT_EQ(std::memcmp(back.data(), texels, sizeof(texels)), 0);
    texture->clear();
    EXPECT_TRUE(all_zero(read_level0(*texture, sizeof(texels))));
}

// Gives each test its own temporary directory, where write_png puts 8-bit PNGs with tightly packed
// rows.
class ImageFileTest : public EngineTest {
protected:
    TempDir dir;

    std::string write_png(const std::string& name, int width, int height, int channels,
                          const std::vector<uint8_t>& pixels) const
    {
        const std::string path = (dir.path / name).string();
        // The stride width * channels means the pixel vector has no row padding.
        EXPECT_TRUE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels));
        return path;
    }
};

TEST_F(ImageFileTest, OddWidthRgbPngUploadsRowByRow)
{
    // 3 x 2 RGB: 9-byte rows, which a 4-byte unpack alignment would skew.
    std::vector<uint8_t> file_rows(3 * 2 * 3);
    for (size_t i = 0; i < file_rows.size(); ++i)
        file_rows[i] = static_cast<uint8_t>(10 + i * 13);
    const std::string path = write_png("odd.png", 3, 2, 3, file_rows);

    LogCapture log;
    Texture* texture = load_texture(path);
    const std::string text = log.text();
    // A successful load logs its path, and the texture is named and labelled by that path.
    EXPECT_NE(text.find("Loaded image file: " + path), std::string::npos) << text;
    // A 3-channel PNG stays RGB8 with one level.
    EXPECT_EQ(texture->internal_format, GLenum{GL_RGB8});
    EXPECT_EQ(levels_of(*texture), 1);
    EXPECT_EQ(texture->name, path);
    EXPECT_EQ(object_label(GL_TEXTURE, texture->id), path);

    // Loaded bottom row first.
    std::vector<uint8_t> expected(file_rows.begin() + 9, file_rows.end());
    // Expected bytes are file row 1 followed by file row 0, 9 bytes each.
    expected.insert(expected.end(), file_rows.begin(), file_rows.begin() + 9);
    EXPECT_EQ(read_level0(*texture, expected.size()), expected);
}

TEST_F(ImageFileTest, ImagesOfOneTwoAndFourChannelsLoadAsRgba)
{
    struct Case {
        int channels;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgba;
    };
    // Grey becomes the same value in R, G and B with alpha 255; grey with alpha copies its second
    // byte into alpha; RGBA is unchanged.
    const Case cases[] = {
        {1, {90}, {90, 90, 90, 255}},
        {2, {90, 40}, {90, 90, 90, 40}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // 5 x 3, every pixel the same, so the flip does not matter.
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 15; ++i)
            pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
        const std::string path = write_png("c" + std::to_string(c.channels) + ".png", 5, 3, c.channels, pixels);
        Texture* texture = load_texture(path);
        // Each of these channel counts must load as RGBA8.
        EXPECT_EQ(texture->internal_format, GLenum{GL_RGBA8}) << c.channels;
        std::vector<uint8_t> expected;
        for (int i = 0; i < 15; ++i)
            expected.insert(expected.end(), c.rgba.begin(), c.rgba.end());
        EXPECT_EQ(read_level0(*texture, expected.size()), expected) << c.channels << " channels";
    }
}

TEST_F(ImageFileTest, HdrEndingInLowerCaseLoadsAsHalfFloatWithMipmaps)
{
    std::vector<float> texels(4 * 2 * 3);
    // Values cycle 0, 0.25, 0.5, 0.75, 1.0, which half floats store exactly, so the 0.01 tolerance
    // only has to cover the HDR file's shared-exponent rounding.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0.25f * static_cast<float>(i % 5);
    const std::string lower = (dir.path / "sky.hdr").string();
    const std::string upper = (dir.path / "sky.HDR").string();
    ASSERT_TRUE(stbi_write_hdr(lower.c_str(), 4, 2, 3, texels.data()));
    ASSERT_TRUE(stbi_write_hdr(upper.c_str(), 4, 2, 3, texels.data()));

    Texture* hdr = load_texture(lower);
    // A lower-case .hdr loads as RGB16F with a full chain: 4 wide gives log2 4 + 1 = 3 levels.
    EXPECT_EQ(hdr->internal_format, GLenum{GL_RGB16F});
    EXPECT_EQ(levels_of(*hdr), 3);
    EXPECT_EQ(hdr->name, lower);
    std::vector<float> back(texels.size());
    // Read back as GL_FLOAT, so half-float storage is widened to 32-bit floats.
    glGetTextureImage(hdr->id, 0, GL_RGB, GL_FLOAT, static_cast<GLsizei>(back.size() * sizeof(float)), back.data());
    // Flipped on load: compare the first file row with the last texture row.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(back[12 + i], texels[i], 0.01f) << i;

    Texture* eight_bit = load_texture(upper);
    // The same bytes under an upper-case .HDR end up as an RGB8 texture with one level instead.
    EXPECT_EQ(eight_bit->internal_format, GLenum{GL_RGB8});
    EXPECT_EQ(levels_of(*eight_bit), 1);
}

TEST_F(ImageFileTest, RunLengthCodedHdrReadsBackWhatWasWritten)
{
    // 20 wide, so the writer codes each scanline in runs; the left half repeats, the right half varies.
    constexpr int width = 20, height = 3;
    std::vector<float> texels(width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                texels[(y * width + x) * 3 + c] = x < 10 ? 2.0f : 0.125f * static_cast<float>((x * 3 + c + y) % 7);
    const std::string path = (dir.path / "wide.hdr").string();
    ASSERT_TRUE(stbi_write_hdr(path.c_str(), width, height, 3, texels.data()));

    Texture* hdr = load_texture(path);
    ASSERT_EQ(hdr->width, width);
    ASSERT_EQ(hdr->height, height);
    std::vector<float> back(texels.size());
    glGetTextureImage(hdr->id, 0, GL_RGB, GL_FLOAT, static_cast<GLsizei>(back.size() * sizeof(float)), back.data());
    // Row y of the file is row height - 1 - y of the texture, because the loader flips rows.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i)
            EXPECT_NEAR(back[(height - 1 - y) * width * 3 + i], texels[y * width * 3 + i], 0.01f) << y << " " << i;
}

// A name that stands for no regular file (a FIFO nobody writes, a link to a device without end) is
// refused at once with the reason.
TEST_F(ImageFileTest, HdrNamesOfNoRegularFileAreRefusedAtOnce)
{
    // A FIFO with no writer and a link to /dev/zero both need refusing before any read that could
    // block or never end.
    ASSERT_EQ(mkfifo((dir.path / "fifo.hdr").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path / "zero.hdr");
    for (const char* name : {"fifo.hdr", "zero.hdr"}) {
        SCOPED_TRACE(name);
        const HdrImage image = load_hdr_file((dir.path / name).string());
        // Both must fail with the same message and no texels.
        EXPECT_EQ(image.error, "cannot open file: not a regular file");
        EXPECT_TRUE(image.texels.empty());
    }
}

TEST_F(ImageFileTest, HdrWithoutMemoryToDecodeLogsOneLineAndLeavesAOnePixelTexture)
{
    // The test depends on a failed allocation throwing, which the loader can then catch and
    // report.
    if (!failed_new_throws)
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    // 8192 x 2048 pixels of one run-length coded colour: 1 MiB of file, 192 MiB of floats.
    constexpr int32_t width = 8192, height = 2048;
    // Each scanline starts with 2, 2 and the width in two big-endian bytes, the run-length
    // scanline header of the Radiance format.
    std::string line = {2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xff)};
    for (int channel = 0; channel < 4; ++channel) {
        // 8192 texels per channel is 64 runs of 127 (8128 texels) plus one run of 64; a run byte
        // is 128 + its length. Each line is 4 + 4 x 65 x 2 = 524 bytes.
        for (int run = 0; run < width / 127; ++run)
            line += {static_cast<char>(128 + 127), static_cast<char>(channel == 3 ? 129 : 64)};
        line += {static_cast<char>(128 + width % 127), static_cast<char>(channel == 3 ? 129 : 64)};
    }
    // -Y 2048 +X 8192 gives the height and width, matching the run lengths built above.
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2048 +X 8192\n";
    for (int y = 0; y < height; ++y)
        bytes += line;
    const std::string path = dir.write("large.hdr", bytes).string();
    // Decoding without a limit first shows that the file itself is valid, so a later failure can
    // only come from memory.
    ASSERT_EQ(load_hdr_file(path).texels.size(), size_t{width} * height * 3); // with the memory, it decodes

    Texture* texture = nullptr;
    std::string reported;
    {
        // A 64 MiB address-space cap is far below the 192 MiB of floats needed, so decoding must
        // fail. The limit ends at the close of this block.
        AddressSpaceLimit limit(64u << 20);
        testing::internal::CaptureStderr();
        texture = load_texture(path);
        reported = testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(reported.find(path + " (not enough memory to decode it)"), std::string::npos) << reported;
    // Exactly one newline: the out-of-memory failure must produce a single log line.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 1);
    EXPECT_EQ(texture->height, 1);
}

TEST_F(ImageFileTest, UnreadableImageLogsItsPathAndLeavesAOnePixelTexture)
{
    const std::string missing = (dir.path / "missing.png").string();
    const std::string garbage = dir.write("garbage.png", "not an image at all").string();
    // A run-length coded HDR cut inside its last scanline: the decoder must not wait for more bytes.
    std::vector<float> texels(16 * 2 * 3, 0.5f);
    const std::string whole = (dir.path / "whole.hdr").string();
    ASSERT_TRUE(stbi_write_hdr(whole.c_str(), 16, 2, 3, texels.data()));
    std::ifstream whole_file(whole, std::ios::binary);
    std::string hdr_bytes((std::istreambuf_iterator<char>(whole_file)), std::istreambuf_iterator<char>());
    // Dropping the last 3 bytes cuts the final scanline short.
    hdr_bytes.resize(hdr_bytes.size() - 3);
    const std::string truncated = dir.write("truncated.hdr", hdr_bytes).string();
    // Files that decode to no pixels at all.
    const std::string empty_hdr =
        dir.write("empty.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 0\n").string();
    // A 0 x 0 and a 0 x 5 PPM header are well formed but have no pixels.
    const std::string empty_ppm = dir.write("empty.ppm", "P6\n0 0\n255\n").string();
    const std::string no_columns_ppm = dir.write("thin.ppm", "P6\n0 5\n255\n").string();
    for (const std::string& path : {missing, garbage, truncated, empty_hdr, empty_ppm, no_columns_ppm}) {
        LogCapture log;
        Texture* texture = load_texture(path);
        const std::string text = log.text();
        ASSERT_NE(texture, nullptr);
        // Each failure must name its path, must not claim a successful load, and must leave a real
        // 1x1 RGBA8 texture whose handle is in the table.
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_EQ(text.find("Loaded image file"), std::string::npos) << text;
        EXPECT_NE(texture->id, 0u);
        EXPECT_EQ(texture->width, 1);
        EXPECT_EQ(texture->height, 1);
        EXPECT_EQ(texture->internal_format, GLenum{GL_RGBA8});
        EXPECT_EQ(table_entry(texture->slot), texture->texture_handle);
    }
}
