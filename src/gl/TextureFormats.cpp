/*
 * Answers every per-format question from one constant table: each query looks up a format's row
 * and returns one of its fields, and a format missing from the table gets the "errname" row. Two
 * helpers work from an upload's pixel format and type instead, to count its channels and bytes per
 * pixel. The integer kind of a format is not stored in the table; it is read off the row's upload
 * format and type, so adding a row with an integer upload format is enough to make it an integer
 * format.
 */
#include "gl/TextureFormats.h"

#include <GL/glew.h>

namespace {

// One row per internal format; `upload` is the pixel format and type that uploads and clears pass
// to GL, and `image_handle` says whether the format gets an image handle.
struct FormatRow {
    uint32_t internal_format;
    const char* name;
    int32_t bytes_per_channel;
    UploadFormat upload;
    bool image_handle;
};

// The printed values, odd ones included: DEPTH_COMPONENT24 has 0 bytes per channel, the unsized
// DEPTH_COMPONENT uploads with type 0, and 0x2002 is named "R".
constexpr FormatRow format_rows[] = {
    {0, "UNSET", 0, {0, 0}, true},
    {GL_DEPTH_COMPONENT, "DEPTH_COMPONENT", 0, {GL_DEPTH_COMPONENT, 0}, false},
    {GL_RGB, "RGB", 1, {GL_RGB, GL_UNSIGNED_BYTE}, true},
    {GL_RGBA, "RGBA", 1, {GL_RGBA, GL_UNSIGNED_BYTE}, true},
    {0x2002, "R", 1, {GL_RED, GL_UNSIGNED_BYTE}, true},
    {GL_RGB8, "RGB8", 1, {GL_RGB, GL_UNSIGNED_BYTE}, false},
    {GL_RGBA8, "RGBA8", 1, {GL_RGBA, GL_UNSIGNED_BYTE}, true},
    {GL_DEPTH_COMPONENT16, "DEPTH_COMPONENT16", 2, {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}, false},
    {GL_DEPTH_COMPONENT24, "DEPTH_COMPONENT24", 0, {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}, false},
    {GL_DEPTH_COMPONENT32, "DEPTH_COMPONENT32", 4, {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}, false},
    {GL_RG, "RG", 1, {GL_RG, GL_UNSIGNED_BYTE}, true},
    {GL_R16F, "R16F", 2, {GL_RED, GL_FLOAT}, true},
    {GL_R32F, "R32F", 4, {GL_RED, GL_FLOAT}, true},
    {GL_RG16F, "RG16F", 2, {GL_RG, GL_FLOAT}, true},
    {GL_RG32F, "RG32F", 4, {GL_RG, GL_FLOAT}, true},
    {GL_R8I, "R8I", 1, {GL_RED_INTEGER, GL_BYTE}, true},
    {GL_R8UI, "R8UI", 1, {GL_RED_INTEGER, GL_UNSIGNED_BYTE}, true},
    {GL_R16I, "R16I", 2, {GL_RED_INTEGER, GL_SHORT}, true},
    {GL_R16UI, "R16UI", 2, {GL_RED_INTEGER, GL_UNSIGNED_SHORT}, true},
    {GL_R32I, "R32I", 4, {GL_RED_INTEGER, GL_INT}, true},
    {GL_R32UI, "R32UI", 4, {GL_RED_INTEGER, GL_UNSIGNED_INT}, true},
    {GL_RG16I, "RG16I", 2, {GL_RG_INTEGER, GL_SHORT}, true},
    {GL_RG16UI, "RG16UI", 2, {GL_RG_INTEGER, GL_UNSIGNED_SHORT}, true},
    {GL_RGBA32F, "RGBA32F", 4, {GL_RGBA, GL_FLOAT}, true},
    {GL_RGB32F, "RGB32F", 4, {GL_RGB, GL_FLOAT}, true},
    {GL_RGBA16F, "RGBA16F", 2, {GL_RGBA, GL_FLOAT}, true},
    {GL_RGB16F, "RGB16F", 2, {GL_RGB, GL_FLOAT}, false},
    {GL_R11F_G11F_B10F, "R11F_G11F_B10F", 2, {GL_RGB, GL_FLOAT}, true},
    {GL_SRGB8, "SRGB8", 1, {GL_RGB, GL_UNSIGNED_BYTE}, false},
    {GL_SRGB8_ALPHA8, "SRGB8_ALPHA8", 1, {GL_RGBA, GL_UNSIGNED_BYTE}, false},
    {GL_DEPTH_COMPONENT32F, "DEPTH_COMPONENT32F", 4, {GL_DEPTH_COMPONENT, GL_FLOAT}, false},
    {GL_RGBA16UI, "RGBA16UI", 2, {GL_RGBA_INTEGER, GL_UNSIGNED_SHORT}, true},
    {GL_RGB16UI, "RGB16UI", 2, {GL_RGB_INTEGER, GL_UNSIGNED_SHORT}, true},
};

// Returned for any value absent from the table; its upload pair of zeros makes
// `upload_pixel_bytes` return 0 and `texture_integer_kind` return none. Its `internal_format`
// field is never compared, since only `format_rows` is searched.
constexpr FormatRow unknown_row = {0, "errname", 0, {0, 0}, true};

// A linear scan in which the first match wins, so 0 finds the "UNSET" row (image handle true)
// rather than `unknown_row`. A second row with the same format would never be reached.
const FormatRow& find_row(uint32_t internal_format)
{
    for (const FormatRow& row : format_rows)
        if (row.internal_format == internal_format)
            return row;
    return unknown_row;
}

} // namespace

// The name is copied into a new string each call, so callers may keep it.
std::string texture_format_name(uint32_t internal_format)
{
    return find_row(internal_format).name;
}

int32_t texture_bytes_per_channel(uint32_t internal_format)
{
    return find_row(internal_format).bytes_per_channel;
}

UploadFormat texture_upload_format(uint32_t internal_format)
{
    return find_row(internal_format).upload;
}

bool texture_has_image_handle(uint32_t internal_format)
{
    return find_row(internal_format).image_handle;
}

// Counts channels of a pixel format, not an internal format: GL_RGB and GL_RGB_INTEGER both give
// 3, GL_BGRA gives 4, and any other value, such as 0 or a sized format like GL_RGBA8, gives 0.
int32_t pixel_format_channels(uint32_t pixel_format)
{
    switch (pixel_format) {
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_RED_INTEGER:
        return 1;
    case GL_RG:
    case GL_RG_INTEGER:
        return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA_INTEGER:
        return 4;
    default:
        return 0;
    }
}

// Bytes per component times channels. GL_RGBA16F uploads as {GL_RGBA, GL_FLOAT}, so 4 x 4 = 16
// bytes; GL_R11F_G11F_B10F uploads as RGB floats, giving 12. GL_DEPTH_COMPONENT has type 0, so it
// gives 0.
int32_t upload_pixel_bytes(UploadFormat upload)
{
    int32_t type_bytes = 0;
    switch (upload.type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        type_bytes = 1;
        break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        type_bytes = 2;
        break;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        type_bytes = 4;
        break;
    default:
        break;
    }
    return type_bytes * pixel_format_channels(upload.format);
}

// GL_R16UI uploads as {GL_RED_INTEGER, GL_UNSIGNED_SHORT}, so it is unsigned; GL_R8I uses GL_BYTE,
// so it is signed. A format outside the table has upload format 0 and is none.
IntegerKind texture_integer_kind(uint32_t internal_format)
{
    const UploadFormat upload = texture_upload_format(internal_format);
    const bool integer = upload.format == GL_RED_INTEGER || upload.format == GL_RG_INTEGER ||
                         upload.format == GL_RGB_INTEGER || upload.format == GL_RGBA_INTEGER;
    if (!integer)
        return IntegerKind::none;
    const bool is_signed = upload.type == GL_BYTE || upload.type == GL_SHORT || upload.type == GL_INT;
    return is_signed ? IntegerKind::signed_int : IntegerKind::unsigned_int;
}
