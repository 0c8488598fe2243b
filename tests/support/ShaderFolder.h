// A temporary shader root for one test: a fresh folder holding a copy of the real prelude
// (src/shaders/include.glsl, read from the repository root where tests run). While it lives, shader
// paths are read from it; the default root comes back when it ends.
#pragma once

#include "support/TempDir.h"

#include <string>

struct ShaderFolder {
    TempDir dir;
    std::string previous_root;

    ShaderFolder();
    ~ShaderFolder();
    ShaderFolder(const ShaderFolder&) = delete;
    ShaderFolder& operator=(const ShaderFolder&) = delete;

    // Writes (or rewrites) a shader file at a path relative to the root.
    void write(const std::string& path, const std::string& text) const;
    std::string root() const { return dir.path.string() + "/"; }
};
