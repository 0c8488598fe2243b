// A Radiance HDR picture, decoded as an ".hdr" texture file is.
#include "FuzzInput.h"

#include "gl/HdrImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_folder();
    decode_hdr({data, size});
    return 0;
}
