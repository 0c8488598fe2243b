// An animated GIF, decoded whole as the GIF player decodes its file.
#include "FuzzInput.h"

#include "platform/GifFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_fuzz_file("anim.gif", data, size);
    platform::GifFrames frames;
    std::string error;
    platform::read_gif(path.c_str(), frames, error);
    return 0;
}
