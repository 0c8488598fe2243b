#include "gl/Shader.h"

#include "engine/Engine.h"
#include "engine/Logger.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

namespace {

std::string& root_storage()
{
    static std::string root = "./src/shaders/";
    return root;
}

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stretch of text that came from an include file, and how deeply it is nested.
struct IncludedSpan {
    size_t begin;
    size_t end;
    int32_t depth;
};

int32_t depth_at(const std::vector<IncludedSpan>& spans, size_t position)
{
    int32_t depth = 0;
    for (const IncludedSpan& span : spans)
        if (span.begin <= position && position < span.end)
            depth = std::max(depth, span.depth);
    return depth;
}

// Keeps the spans in step with a replacement of [from, to) by `length` characters.
void shift_spans(std::vector<IncludedSpan>& spans, size_t from, size_t to, size_t length)
{
    auto moved = [&](size_t position) {
        if (position <= from)
            return position;
        if (position >= to)
            return position - (to - from) + length;
        return from + length;
    };
    for (IncludedSpan& span : spans) {
        span.begin = span.begin < from ? span.begin : moved(span.begin);
        span.end = moved(span.end);
    }
}

// Replaces every include directive with "\n", the named file's text and "\n", searching again from
// the start after each replacement, so included files are expanded too.
std::string expand_includes(std::string text, std::string_view path, const std::string& root)
{
    const std::regex directive(R"(\s*#include\s+(\S+)\s*(\/\/.*)?\n)", std::regex::ECMAScript);
    std::vector<IncludedSpan> spans;
    std::smatch match;
    while (std::regex_search(text, match, directive)) {
        const size_t from = static_cast<size_t>(match.position(0));
        const size_t to = from + static_cast<size_t>(match.length(0));
        const int32_t depth = depth_at(spans, static_cast<size_t>(match.position(1))) + 1;
        const std::string name = match.str(1);
        if (depth > max_include_depth) {
            LOG_ERROR("Shader {}: includes nested deeper than {} at \"{}\" (an include cycle?)", path,
                      max_include_depth, name);
            break;
        }
        const std::string contents = read_file(root + name).value_or("");
        const size_t length = contents.size() + 2;
        text = text.substr(0, from) + "\n" + contents + "\n" + text.substr(to);
        shift_spans(spans, from, to, length);
        spans.push_back({from + 1, from + 1 + contents.size(), depth});
    }
    return text;
}

} // namespace

const std::string& shader_root()
{
    return root_storage();
}

void set_shader_root(std::string root)
{
    root_storage() = std::move(root);
}

uint32_t shader_type_for_path(std::string_view path)
{
    if (path.size() <= 4)
        return 0;
    const std::string_view ending = path.substr(path.size() - 5);
    if (ending == ".comp")
        return GL_COMPUTE_SHADER;
    if (ending == ".frag")
        return GL_FRAGMENT_SHADER;
    if (ending == ".geom")
        return GL_GEOMETRY_SHADER;
    if (ending == ".vert")
        return GL_VERTEX_SHADER;
    return 0;
}

ShaderSource read_shader_source(std::string_view path, const ShaderDefines& defines, const std::string& root)
{
    const std::string prelude_path = root + "include.glsl";
    const std::string file_path = root + std::string(path);
    std::optional<std::string> prelude = read_file(prelude_path);
    std::optional<std::string> file = read_file(file_path);

    ShaderSource source;
    if (!prelude)
        source.unopened.push_back(prelude_path);
    if (!file)
        source.unopened.push_back(file_path);
    source.text = prelude.value_or("");
    source.text += "\n";
    for (int32_t i = 0; i < defines.count; ++i) {
        source.text += "#define ";
        source.text += defines.keys[i].data();
        source.text += " ";
        source.text += defines.values[i].data();
        source.text += "\n";
    }
    source.text += expand_includes(file.value_or(""), path, root);
    return source;
}

std::string assemble_shader_source(const Shader& shader)
{
    ShaderSource source = read_shader_source(shader.path, shader.defines, shader_root());
    if (!source.files_opened()) {
        std::fprintf(stderr, "Error opening files.\n");
        // Which file, as the folder it was looked for in: a run from another folder shows here.
        std::error_code error;
        for (const std::string& unopened : source.unopened) {
            const std::filesystem::path shown = std::filesystem::absolute(unopened, error).lexically_normal();
            std::fprintf(stderr, "%s\n", error ? unopened.c_str() : shown.c_str());
        }
        g_engine->fail();
    }
    return std::move(source.text);
}

Shader::Shader(std::string_view path, ShaderDefines defines)
    : defines(defines)
    , path(path)
{
    LOG_INFO("{} {}", "Initializing shader: ", path);
    type = shader_type_for_path(path);
    compile();
}

void Shader::compile()
{
    info_log.reserve(1000);
    reload();
}

void Shader::reload()
{
    source = assemble_shader_source(*this);
    if (type == 0) {
        // GL refuses a shader object without a stage; report it like a failed compile.
        LOG_ERROR("compile error");
        LOG_ERROR("{}\n\n", fmt::format("{}: the path names no shader stage", path));
        valid = false;
        return;
    }
    const GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint status = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        if (id > 0)
            glDeleteShader(id);
        id = s;
        valid = true;
        return;
    }
    info_log.assign(1000, '\0');
    GLsizei length = 0;
    glGetShaderInfoLog(s, 999, &length, info_log.data());
    info_log.resize(static_cast<size_t>(length));
    // The compiler's log names lines, not files: say which shader it is about.
    LOG_ERROR("Shader {} did not compile; its previous version stays", path);
    LOG_ERROR("compile error");
    LOG_ERROR("{}\n\n", info_log);
    if (s > 0)
        glDeleteShader(s);
    valid = false;
}

Shader* Shader::clone_with_defines(ShaderDefines defines) const
{
    return new Shader(path, defines);
}
