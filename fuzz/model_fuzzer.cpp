// A ".glb" model file, checked and imported as models are, with its embedded pictures decoded.
#include "FuzzInput.h"

#include "engine/model/EmbeddedImage.h"
#include "engine/model/GlbFile.h"
#include "engine/model/Model.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_fuzz_file("model.glb", data, size);
    if (!glb_file_error(path).empty())
        return 0;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, model_import_flags);
    if (!scene)
        return 0;
    for (unsigned i = 0; i < scene->mNumTextures; ++i)
        decode_embedded_image(*scene->mTextures[i]);
    return 0;
}
