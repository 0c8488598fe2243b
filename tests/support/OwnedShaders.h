// The shaders and programs a test makes, deleted when the holder goes: the programs first, since
// they point at their stages. Engine-owned stages (the shadow fragment shader) are never taken.
#pragma once

#include "gl/Shader.h"
#include "gl/ShaderProgram.h"

#include <memory>
#include <string_view>
#include <vector>

class OwnedShaders {
public:
    // A new shader over `path`, whose characters must outlive it.
    Shader* shader(std::string_view path, ShaderDefines defines = {});
    // A new program over `stages`; with `shadow`, the vertex copy it makes (and puts in `stages`,
    // as the constructor does) is kept as well.
    ShaderProgram* program(ShaderStages& stages, bool shadow = false);
    ShaderProgram* program(ShaderStages&& stages, bool shadow = false) { return program(stages, shadow); }
    // A new compute program over a new shader at `path`.
    ShaderProgram* compute(std::string_view path);

private:
    std::vector<std::unique_ptr<Shader>> shaders;
    std::vector<std::unique_ptr<ShaderProgram>> programs;
};
