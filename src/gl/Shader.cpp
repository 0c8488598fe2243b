#include "gl/Shader.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/TextLines.h"

#include <GL/glew.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

std::string& root_storage()
{
    static std::string root = "./src/shaders/";
    return root;
}

// Every line end as a line feed. A compiler ends a line at a carriage return too, so a file with
// bare carriage returns would otherwise hold more lines for the compiler than for the line table.
std::string with_line_feeds(std::string text)
{
    size_t kept = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            text[kept++] = text[at];
            continue;
        }
        text[kept++] = '\n';
        if (at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
    }
    text.resize(kept);
    return text;
}

std::optional<std::string> read_file(const std::string& path)
{
    // Only regular files of bounded size: a device such as /dev/zero never ends.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > max_shader_source_bytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // A compiler stops reading at a byte-order mark without a word, and a mark in an include would cut
    // off the rest of the text.
    return with_line_feeds(std::string(without_byte_order_mark(text.str())));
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

// Keeps the spans in step with a replacement of [from, to) by `length` characters. A span that
// holds the directive (at `name`) holds its replacement; any other span only touches the match
// through the whitespace around the directive, and ends before or starts after the replacement.
void shift_spans(std::vector<IncludedSpan>& spans, size_t from, size_t to, size_t name, size_t length)
{
    for (IncludedSpan& span : spans) {
        const bool holds_directive = span.begin <= name && name < span.end;
        auto moved = [&](size_t position, bool is_end) {
            if (position <= from)
                return position;
            if (position >= to)
                return position - (to - from) + length;
            return holds_directive == is_end ? from + length : from;
        };
        span.begin = holds_directive ? std::min(span.begin, from) : moved(span.begin, false);
        span.end = moved(span.end, true);
    }
}

// The whitespace of the ECMAScript "\s" class.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line ends of one search. The "//" comments of many failed directives on one line all run to
// the same line end: it is looked up once, not once per directive, which would take quadratic time.
class LineEnds {
public:
    explicit LineEnds(const std::string& text)
        : text(text)
    {
    }

    // The first line feed or carriage return at or after `at`, npos when there is none.
    size_t next(size_t at)
    {
        if (at < searched_from || (found != std::string::npos && at > found)) {
            searched_from = at;
            found = text.find_first_of("\r\n", at);
        }
        return found;
    }

private:
    const std::string& text;
    size_t searched_from = std::string::npos;
    size_t found = std::string::npos;
};

// A "//" comment at `at` running to its line end, where a line feed must follow (a carriage return
// or the text's end does not do): the position of that line feed.
std::optional<size_t> comment_line_end(const std::string& text, size_t at, LineEnds& line_ends)
{
    if (text.compare(at, 2, "//") != 0)
        return std::nullopt;
    const size_t end = line_ends.next(at + 2);
    if (end != std::string::npos && text[end] == '\n')
        return end;
    return std::nullopt;
}

struct Directive {
    size_t from;
    size_t to;
    size_t name_begin;
    size_t name_end;
};

// What the pattern "\s*#include\s+(\S+)\s*(\/\/.*)?\n" matches when its "#include" is the one at
// `at`, found by scanning forward once: a regular-expression engine recurses per character and
// overflows the stack on long lines.
std::optional<Directive> directive_at(const std::string& text, size_t at, LineEnds& line_ends)
{
    const size_t n = text.size();
    size_t from = at;
    while (from > 0 && is_space(text[from - 1]))
        --from;
    const size_t after_keyword = at + std::string_view("#include").size();
    size_t name_begin = after_keyword;
    while (name_begin < n && is_space(text[name_begin]))
        ++name_begin;
    if (name_begin == after_keyword || name_begin == n)
        return std::nullopt;
    size_t name_end = name_begin;
    while (name_end < n && !is_space(text[name_end]))
        ++name_end;
    // The whole name, then whitespace, then a comment line or else the last line feed of that
    // whitespace; the following blank lines go with the directive.
    size_t gap_end = name_end;
    std::optional<size_t> last_line_feed;
    while (gap_end < n && is_space(text[gap_end])) {
        if (text[gap_end] == '\n')
            last_line_feed = gap_end;
        ++gap_end;
    }
    if (std::optional<size_t> end = comment_line_end(text, gap_end, line_ends))
        return Directive{from, *end + 1, name_begin, name_end};
    if (last_line_feed)
        return Directive{from, *last_line_feed + 1, name_begin, name_end};
    // Failing that, a shorter name followed directly by a comment: the last "//" inside the name.
    for (size_t slash = name_end - 1; slash > name_begin + 1; --slash) {
        if (text[slash - 1] == '/' && text[slash] == '/') {
            if (std::optional<size_t> end = comment_line_end(text, slash - 1, line_ends))
                return Directive{from, *end + 1, name_begin, slash - 1};
            break;
        }
    }
    return std::nullopt;
}

constexpr std::string_view include_keyword = "#include";

// The leftmost directive at or after `start`.
std::optional<Directive> find_directive(const std::string& text, size_t start)
{
    LineEnds line_ends(text);
    for (size_t at = text.find(include_keyword, start); at != std::string::npos;
         at = text.find(include_keyword, at + 1))
        if (std::optional<Directive> directive = directive_at(text, at, line_ends))
            return directive;
    return std::nullopt;
}

// Where to search again after a replacement at `from`. Every "#include" before the replaced one
// failed to match; one of them can match now only when what it read reached `from`, which it does
// through its name or its comment ending there. That name stands on the line of `from`, and the
// "#include" before it either on that line too or at the end of the whitespace before it (the name
// may stand on a later line than its "#include").
size_t search_again_from(const std::string& text, size_t from)
{
    size_t start = from;
    while (start > 0 && text[start - 1] != '\n')
        --start;
    while (start > 0 && is_space(text[start - 1]))
        --start;
    if (start >= include_keyword.size() &&
        text.compare(start - include_keyword.size(), include_keyword.size(), include_keyword) == 0)
        start -= include_keyword.size();
    return start;
}

// Where a line of the text comes from, by its index.
LineRun origin_of(const std::vector<LineRun>& runs, size_t line)
{
    auto run = std::prev(std::ranges::upper_bound(runs, line, {}, &LineRun::first));
    return {line, run->source, run->line + static_cast<int32_t>(line - run->first)};
}

// Keeps the runs in step with a replacement of [from, to) by "\n", `contents` and "\n": the line
// of `from` keeps its start, the contents' lines follow, and then the line that began at `to`. The
// lines in between were blank lines of the directive.
void replace_lines(std::vector<LineRun>& runs, const std::string& text, const Directive& match,
                   const std::string& contents, int32_t source)
{
    const size_t from_line = static_cast<size_t>(std::count(text.begin(), text.begin() + match.from, '\n'));
    const size_t to_line =
        from_line + static_cast<size_t>(std::count(text.begin() + match.from, text.begin() + match.to, '\n'));
    const size_t contents_lines = static_cast<size_t>(std::ranges::count(contents, '\n')) + 1;
    const size_t after = from_line + 1 + contents_lines;

    std::vector<LineRun> replaced;
    for (const LineRun& run : runs)
        if (run.first <= from_line)
            replaced.push_back(run);
    replaced.push_back({from_line + 1, source, 1});
    const LineRun resumed = origin_of(runs, to_line);
    replaced.push_back({after, resumed.source, resumed.line});
    for (const LineRun& run : runs)
        if (run.first > to_line)
            replaced.push_back({run.first - to_line + after, run.source, run.line});
    runs = std::move(replaced);
}

// The number of an include's shown path, given it when it is first met.
int32_t source_number(std::vector<std::string>& sources, const std::string& name)
{
    auto known = std::ranges::find(sources.begin() + shader_source_number::file + 1, sources.end(), name);
    if (known == sources.end())
        known = sources.insert(sources.end(), name);
    return static_cast<int32_t>(known - sources.begin());
}

struct Expansion {
    std::string text;
    std::vector<LineRun> lines;
};

// Replaces every include directive with "\n", the named file's text and "\n", searching again
// after each replacement, so included files are expanded too. New include names are added to
// `sources` as their shown paths.
Expansion expand_includes(std::string text, std::string_view path, const std::string& root,
                          std::vector<std::string>& sources)
{
    std::vector<IncludedSpan> spans;
    std::vector<LineRun> lines = {{0, shader_source_number::file, 1}};
    size_t start = 0;
    int32_t expanded = 0;
    while (std::optional<Directive> match = find_directive(text, start)) {
        const int32_t depth = depth_at(spans, match->name_begin) + 1;
        const std::string name = text.substr(match->name_begin, match->name_end - match->name_begin);
        if (depth > max_include_depth) {
            LOG_ERROR("Shader {}: includes nested deeper than {} at \"{}\" (an include cycle?)", path,
                      max_include_depth, name);
            break;
        }
        const std::string contents = read_file(root + name).value_or("");
        // Files that include others several times over grow the text exponentially with depth.
        if (++expanded > max_include_expansions || text.size() + contents.size() > max_shader_source_bytes) {
            LOG_ERROR("Shader {}: includes expand past {} files or {} bytes at \"{}\"", path,
                      max_include_expansions, max_shader_source_bytes, name);
            break;
        }
        replace_lines(lines, text, *match, contents, source_number(sources, shown_shader_path(root, name)));
        const size_t length = contents.size() + 2;
        text.replace(match->from, match->to - match->from, "\n" + contents + "\n");
        shift_spans(spans, match->from, match->to, match->name_begin, length);
        spans.push_back({match->from + 1, match->from + 1 + contents.size(), depth});
        start = search_again_from(text, match->from);
    }
    return {std::move(text), std::move(lines)};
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

std::string shown_shader_path(std::string_view root, std::string_view name)
{
    if (root.starts_with("./"))
        root.remove_prefix(2);
    std::string shown(root);
    shown += name;
    return shown;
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
    source.sources = {shown_shader_path(root, "include.glsl"), "(defines)", shown_shader_path(root, path)};
    if (!prelude)
        source.unopened.push_back(source.sources[shader_source_number::prelude]);
    if (!file)
        source.unopened.push_back(source.sources[shader_source_number::file]);
    source.text = prelude.value_or("");
    source.text += "\n";
    source.lines.push_back({0, shader_source_number::prelude, 1});
    size_t line = static_cast<size_t>(std::ranges::count(source.text, '\n'));
    if (defines.count > 0)
        source.lines.push_back({line, shader_source_number::defines, 1});
    for (int32_t i = 0; i < defines.count; ++i) {
        source.text += "#define ";
        source.text += defines.keys[i].data();
        source.text += " ";
        source.text += defines.values[i].data();
        source.text += "\n";
    }
    line += static_cast<size_t>(defines.count);
    Expansion expansion = expand_includes(file.value_or(""), path, root, source.sources);
    source.text += expansion.text;
    for (const LineRun& run : expansion.lines)
        source.lines.push_back({line + run.first, run.source, run.line});
    return source;
}

std::string name_log_places(std::string_view log, const ShaderSource& source)
{
    const size_t text_lines = static_cast<size_t>(std::ranges::count(source.text, '\n')) + 1;
    std::string named;
    named.reserve(log.size());
    while (!log.empty()) {
        const size_t line_end = log.find('\n');
        const std::string_view line = log.substr(0, line_end == std::string_view::npos ? log.size() : line_end + 1);
        log.remove_prefix(line.size());
        size_t at = 0;
        for (std::string_view prefix : {"ERROR: ", "WARNING: "})
            if (line.starts_with(prefix))
                at = prefix.size();
        // The source number, which is not read, then ':' or '(' and the line number.
        size_t number_end = at;
        while (number_end < line.size() && std::isdigit(static_cast<unsigned char>(line[number_end])))
            ++number_end;
        const size_t line_begin = std::min(number_end + 1, line.size());
        size_t line_stop = line_begin;
        while (line_stop < line.size() && std::isdigit(static_cast<unsigned char>(line[line_stop])))
            ++line_stop;
        size_t number = 0;
        const bool parsed = std::from_chars(line.data() + line_begin, line.data() + line_stop, number).ec == std::errc();
        const bool located = number_end > at && line_stop > line_begin &&
                             (line[number_end] == ':' || line[number_end] == '(') && parsed && number >= 1 &&
                             number <= text_lines;
        if (!located) {
            named += line;
            continue;
        }
        const LineRun origin = origin_of(source.lines, number - 1);
        named += line.substr(0, at);
        named += source.sources[static_cast<size_t>(origin.source)];
        named += line[number_end];
        named += std::to_string(origin.line);
        named += line.substr(line_stop);
    }
    return named;
}

ShaderSource assemble_shader_source(const Shader& shader)
{
    ShaderSource source = read_shader_source(shader.path, shader.defines, shader_root());
    if (!source.files_opened()) {
        for (const std::string& unopened : source.unopened)
            std::fprintf(stderr, "Error opening files. %s cannot be read; the program ends.\n", unopened.c_str());
        g_engine->fail();
    }
    return source;
}

Shader::Shader(std::string_view path, ShaderDefines defines)
    : defines(defines)
    , path(path)
{
    LOG_INFO("{} {}", "Initializing shader: ", path);
    type = shader_type_for_path(path);
    compile();
}

Shader::~Shader()
{
    if (id != 0)
        glDeleteShader(id);
}

void Shader::compile()
{
    info_log.reserve(1000);
    reload();
}

void Shader::reload()
{
    const ShaderSource assembled = assemble_shader_source(*this);
    source = assembled.text;
    const std::string& shown_path = assembled.sources[shader_source_number::file];
    if (!assembled.files_opened()) {
        // The lines above say what is missing; half a source would only add errors about the rest.
        valid = false;
        return;
    }
    if (type == 0) {
        // GL refuses a shader object without a stage; report it like a failed compile.
        LOG_ERROR("compile error");
        LOG_ERROR("{}\n\n", fmt::format("{}: the path names no shader stage", shown_path));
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
    if (id > 0)
        LOG_ERROR("Shader {} did not compile; its previous version stays", shown_path);
    else
        LOG_ERROR("Shader {} did not compile; the passes that use it draw nothing", shown_path);
    LOG_ERROR("compile error");
    LOG_ERROR("{}\n\n", name_log_places(info_log, assembled));
    if (s > 0)
        glDeleteShader(s);
    valid = false;
}

Shader* Shader::clone_with_defines(ShaderDefines defines) const
{
    return new Shader(path, defines);
}
