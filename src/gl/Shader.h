// One compiled shader stage: a GLSL file under the shader root, assembled with the shared prelude
// "include.glsl", one "#define" line per define and its "#include" lines expanded. A failed compile
// keeps the previous GL shader, so a shader that compiled once stays usable while its file is being
// edited. Shaders are made with new by their users; one that goes (after the programs linked over
// it) deletes its GL shader. The path's characters must outlive the shader (callers pass string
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
    // Assembles the source again and compiles it; on failure `valid` is false and `id` is kept.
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

struct ShaderSource {
    std::string text;
    std::vector<std::string> unopened; // the prelude's or the file's path when it could not be opened

    bool files_opened() const { return unopened.empty(); }
};

// The source for the compiler: the prelude, a line end, one "#define name value" line per define in
// block order, then the file with its include lines expanded. Include names are relative to `root`;
// a missing include file expands to nothing. A missing prelude or file reads as empty text.
ShaderSource read_shader_source(std::string_view path, const ShaderDefines& defines, const std::string& root);

// `read_shader_source` from the shader root; a file that cannot be opened prints
// "Error opening files." on standard error and ends the run after this frame.
std::string assemble_shader_source(const Shader& shader);
