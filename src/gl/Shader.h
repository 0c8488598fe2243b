// One compiled shader stage: a GLSL file under the shader root, assembled with the shared prelude
// "include.glsl", one "#define" line per define and its "#include" lines expanded. A failed compile
// keeps the previous GL shader, so a shader that compiled once stays usable while its file is being
// edited. The compiler is told where each line came from, so its messages name the file and line to
// edit. Shaders are made with new by their users; one that goes (after the programs linked over it)
// deletes its GL shader. The path's characters must outlive the shader (callers pass string
// literals).
#pragma once

#include "engine/ShaderDefines.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ShaderProgram;

struct Shader {
    uint32_t id = 0;   // GL shader name; 0 until the first successful compile
    uint32_t type = 0; // GL stage from the path's ending, 0 when it has none of the four
    bool valid = false;
    std::vector<ShaderProgram*> users; // programs linked over this shader, relinked after a reload
    ShaderDefines defines;
    std::string_view path; // relative to the shader root, e.g. "engine/fullscreen_quad.vert"
    std::string source;    // the text last given to the compiler
    std::string info_log;  // the compiler's log after a failed compile

    Shader(std::string_view path, ShaderDefines defines);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    void compile();
    // Assembles the source again and compiles it; on failure `valid` is false and `id` is kept. A
    // source whose prelude or file cannot be read is not compiled and counts as a failure.
    // The caller relinks the programs in `users`.
    void reload();
    // A new shader over the same file with another define block; this one is unchanged.
    Shader* clone_with_defines(ShaderDefines defines) const;
};

// GL stage for a shader path: ".comp", ".frag", ".geom", ".vert" (exact case), else 0.
uint32_t shader_type_for_path(std::string_view path);

// The folder shader paths are relative to, with its trailing '/': "./src/shaders/" unless a test
// points it elsewhere.
const std::string& shader_root();
void set_shader_root(std::string root);

// Include directives nested deeper than this stop the expansion (a file that includes itself).
constexpr int32_t max_include_depth = 32;
// Bounds on the expansion: include directives replaced, and the bytes of a file or of the whole
// text. Past either the expansion stops with an error and the directive stays in the text.
constexpr int32_t max_include_expansions = 1024;
constexpr size_t max_shader_source_bytes = size_t{1} << 20;

// Where a run of lines of an assembled text comes from: from its line `first` (counted from 0) on,
// the lines of source `source` from `line` (counted from 1) on, up to the next run.
struct LineRun {
    size_t first = 0;
    int32_t source = 0;
    int32_t line = 1;
};

// The numbers the compiler knows an assembled text's parts by; include files follow, one number
// per name.
namespace shader_source_number {
inline constexpr int32_t prelude = 0;
inline constexpr int32_t defines = 1;
inline constexpr int32_t file = 2;
} // namespace shader_source_number

struct ShaderSource {
    std::string text;
    std::vector<std::string> unopened; // the prelude's or the file's path when it could not be opened
    // By number: "include.glsl", "(defines)", the file's path, then each include name as written.
    std::vector<std::string> sources;
    std::vector<LineRun> lines; // in order of `first`, the first one at line 0

    bool files_opened() const { return unopened.empty(); }
};

// The source for the compiler: the prelude, a line end, one "#define name value" line per define in
// block order, then the file with its include lines expanded. Include names are relative to `root`;
// a missing include file expands to nothing. A missing prelude or file reads as empty text.
ShaderSource read_shader_source(std::string_view path, const ShaderDefines& defines, const std::string& root);

// `source.text` with a "#line <line> <source number>" line before each line that does not follow on
// from the one before it (never before the first, the prelude's "#version"), so the compiler counts
// lines in the file that holds them.
std::string with_line_directives(const ShaderSource& source);

// A compiler's log with the source number that starts each message ("2:15(3): error", "2(15) : error",
// "ERROR: 2:15: ...") replaced by that source's name.
std::string name_log_sources(std::string_view log, const std::vector<std::string>& sources);

// `read_shader_source` from the shader root; a file that cannot be opened prints
// "Error opening files." and its path on standard error and ends the run after this frame.
ShaderSource assemble_shader_source(const Shader& shader);
