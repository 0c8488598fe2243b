// A ".glb" model file, checked and imported as models are, with its embedded pictures decoded: the
// plain PNGs of its binary chunk on helper threads beside the import, the rest after it.
#include "FuzzInput.h"

#include "engine/WorkerPool.h"
#include "engine/model/ModelImport.h"

#include <assimp/scene.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_fuzz_file("model.glb", data, size);
    ModelImport import(path, &helper_threads());
    if (!import.scene())
        return 0;
    for (unsigned i = 0; i < import.scene()->mNumTextures; ++i)
        import.take_image(i);
    return 0;
}
