// One compiled shader stage: a GLSL file under the shader root, assembled with the shared prelude
// "include.glsl", one "#define" line per define and its "#include" lines expanded. A failed compile
// keeps the previous GL shader, so a shader that compiled once stays usable while its file is being
// edited. The compiler's messages are given the file and line to edit, found in the assembly's table
// of where each line came from. Shaders are made with new by their users; one that goes (after the
// programs linked over it) deletes its GL shader. The path's characters must outlive the shader
// (callers pass string literals).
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

// A file under `root` as messages name it: its path from the working folder, which is the data
// folder ("src/shaders/scene_x/a.frag").
std::string shown_shader_path(std::string_view root, std::string_view name);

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

// Where an assembled text's parts stand in `ShaderSource::sources`; include files follow, one number
// per path.
namespace shader_source_number {
inline constexpr int32_t prelude = 0;
inline constexpr int32_t defines = 1;
inline constexpr int32_t file = 2;
} // namespace shader_source_number

struct ShaderSource {
    std::string text;
    std::vector<std::string> unopened; // the prelude's or the file's shown path when it could not be opened
    // By number, as shown paths: the prelude "include.glsl", "(defines)", the file, then each included
    // file in the order first met.
    std::vector<std::string> sources;
    std::vector<LineRun> lines; // in order of `first`, the first one at line 0

    bool files_opened() const { return unopened.empty(); }
};

// The source for the compiler: the prelude, a line end, one "#define name value" line per define in
// block order, then the file with its include lines expanded. Include names are relative to `root`;
// a missing include file expands to nothing. A missing prelude or file reads as empty text. Files are
// read with every line end made a line feed, so that a compiler counts the lines the table does, and
// without a leading byte-order mark, at which a compiler would stop reading.
ShaderSource read_shader_source(std::string_view path, const ShaderDefines& defines, const std::string& root);

// A compiler's log with the place that starts each message ("0:15(3): error", "0(15) : error",
// "ERROR: 0:15: ...") given as the file and line that hold line 15 of `source.text`. The source
// number the compiler wrote is not read: compilers keep it only for some messages.
std::string name_log_places(std::string_view log, const ShaderSource& source);

// `read_shader_source` from the shader root; each file that cannot be opened prints one line on
// standard error, "Error opening files." and its shown path, and the run ends after this frame.
ShaderSource assemble_shader_source(const Shader& shader);
