// A picture file (PNG, JPEG, BMP, TGA, ...), decoded as an image texture file is, and as a model's
// embedded picture is first tried (the plain-PNG decoder, which meets the bytes before stb_image).
#include "FuzzInput.h"

#include "gl/ImageFile.h"
#include "gl/PlainPng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    read_image_file(write_fuzz_file("image", data, size));
    decode_plain_png({data, size}, image_max_texels);
    return 0;
}
