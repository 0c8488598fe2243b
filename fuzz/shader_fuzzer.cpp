// A shader source file, assembled with its includes and numbered as shaders are before compiling.
// The input may include itself ("main.frag") or the small prelude beside it.
#include "FuzzInput.h"

#include "engine/ShaderDefines.h"
#include "gl/Shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string prelude = [] {
        constexpr char text[] = "#version 450\n";
        write_fuzz_file("include.glsl", reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1);
        return fuzz_folder();
    }();
    write_fuzz_file("main.frag", data, size);
    ShaderDefines defines;
    defines.add("FUZZ", "1");
    with_line_directives(read_shader_source("main.frag", defines, prelude));
    return 0;
}
