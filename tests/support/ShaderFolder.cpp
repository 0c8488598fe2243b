/*
 * Builds a temporary shader root holding a copy of the prelude, points shader lookup at it, and
 * restores the earlier root on destruction.
 */
#include "support/ShaderFolder.h"

#include "gl/Shader.h"

#include <fstream>
#include <sstream>

ShaderFolder::ShaderFolder()
    : previous_root(shader_root())
{
    std::ifstream prelude("src/shaders/include.glsl", std::ios::binary);
    std::ostringstream text;
    text << prelude.rdbuf();
    dir.write("include.glsl", text.str());
    set_shader_root(root());
}

ShaderFolder::~ShaderFolder()
{
    set_shader_root(previous_root);
}

void ShaderFolder::write(const std::string& path, const std::string& text) const
{
    dir.write(path, text);
}
