// A picture file (PNG, JPEG, BMP, TGA, ...), decoded as an image texture file is.
#include "FuzzInput.h"

#include "gl/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    read_image_file(write_fuzz_file("image", data, size));
    return 0;
}
