/*
 * Creates test shaders and programs, each held in a vector of unique_ptr so the holder deletes
 * them, and hands callers raw pointers.
 */
#include "support/OwnedShaders.h"

Shader* OwnedShaders::shader(std::string_view path, ShaderDefines defines)
{
    return shaders.emplace_back(std::make_unique<Shader>(path, defines)).get();
}

ShaderProgram* OwnedShaders::program(ShaderStages& stages, bool shadow)
{
    ShaderProgram* made = programs.emplace_back(std::make_unique<ShaderProgram>(stages, shadow)).get();
    // The constructor has put its shadow vertex copy into stages[0], so this holder owns that copy
    // too.
    if (shadow)
        shaders.emplace_back(stages[0]);
    return made;
}

ShaderProgram* OwnedShaders::compute(std::string_view path)
{
    return program({shader(path), nullptr, nullptr, nullptr});
}
