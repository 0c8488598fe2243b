// The format tables: for a sized internal format its name, bytes per channel, the pixel format and
// type that every upload and clear uses, and whether it can be bound as an image; and the channel
// count of a pixel format. Values outside the tables give "errname", zeros and an image binding.
#pragma once

#include <cstdint>
#include <string>

struct UploadFormat {
    uint32_t format = 0;
    uint32_t type = 0;
};

std::string texture_format_name(uint32_t internal_format);
int32_t texture_bytes_per_channel(uint32_t internal_format);
UploadFormat texture_upload_format(uint32_t internal_format);
int32_t pixel_format_channels(uint32_t pixel_format);
// False for the depth, RGB8, RGB16F and sRGB formats, which get no image handle.
bool texture_has_image_handle(uint32_t internal_format);

// Bytes of one pixel in an upload format and type; 0 when either is unknown.
int32_t upload_pixel_bytes(UploadFormat upload);

enum class IntegerKind { none, signed_int, unsigned_int };
// Whether a format's texels are integers, which clears and samplers must treat apart.
IntegerKind texture_integer_kind(uint32_t internal_format);
