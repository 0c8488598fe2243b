// A shader source file, assembled with its includes, and a compiler's log naming places all over
// the assembled text mapped back to the files. The input may include itself ("main.frag") or the
// small prelude beside it.
#include "FuzzInput.h"

#include "engine/ShaderDefines.h"
#include "gl/Shader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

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
    const ShaderSource source = read_shader_source("main.frag", defines, prelude);
    // The line table starts at the first line, in order, with lines counted from 1 in known sources.
    if (source.lines.empty() || source.lines.front().first != 0 || source.text.find('\r') != std::string::npos)
        std::abort();
    for (size_t i = 0; i < source.lines.size(); ++i) {
        const LineRun& run = source.lines[i];
        if (run.source < 0 || static_cast<size_t>(run.source) >= source.sources.size() || run.line < 1 ||
            (i > 0 && run.first <= source.lines[i - 1].first))
            std::abort();
    }
    // Places on the first, a middle and the last line, one past the text and one at line 0.
    const size_t lines = static_cast<size_t>(std::ranges::count(source.text, '\n')) + 1;
    std::string log;
    for (size_t line : {size_t{0}, size_t{1}, lines / 2 + 1, lines, lines + 1})
        log += "0:" + std::to_string(line) + "(1): error: x\n0(" + std::to_string(line) + ") : error\n";
    name_log_places(log, source);
    return 0;
}
