#include "engine/sequencer/DebugGui.h"
#include "gl/Shader.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/OwnedShaders.h"
#include "support/ShaderFolder.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// UTF-8's byte-order mark, which editors on some systems write at the start of every file they save.
const std::string byte_order_mark = "\xEF\xBB\xBF";

// What follows the prelude and its line end when the block has no defines.
std::string expanded(const ShaderFolder& folder, const std::string& main_text)
{
    folder.write("main.frag", main_text);
    ShaderSource source = read_shader_source("main.frag", ShaderDefines(), folder.root());
    EXPECT_TRUE(source.files_opened());
    const std::string prelude_and_line_end = read_shader_source("none.frag", ShaderDefines(), folder.root()).text;
    EXPECT_EQ(source.text.substr(0, prelude_and_line_end.size()), prelude_and_line_end);
    return source.text.substr(prelude_and_line_end.size());
}

// The expansion as plainly as it can be said: every line end of every file read as a line feed,
// then replace the first match of the directive pattern and search the new text again from its
// start, until nothing matches. Include names are read as paths under `root`, a missing file as
// empty text.
std::string reference_expansion(std::string text, const std::string& root)
{
    const std::regex line_end("\r\n?");
    const std::regex pattern(R"(\s*#include\s+(\S+)\s*(\/\/.*)?\n)", std::regex::ECMAScript);
    text = std::regex_replace(text, line_end, "\n");
    std::smatch match;
    while (std::regex_search(text, match, pattern)) {
        std::ostringstream contents;
        if (std::filesystem::is_regular_file(root + match[1].str()))
            contents << std::ifstream(root + match[1].str()).rdbuf();
        text = match.prefix().str() + "\n" + std::regex_replace(contents.str(), line_end, "\n") + "\n" +
               match.suffix().str();
    }
    return text;
}

} // namespace

TEST(ShaderSource, IncludeLinesExpandAsThePatternMatchesThem)
{
    struct Case {
        const char* what;
        std::string main_text;
        std::string expected;
    };
    const std::map<std::string, std::string> files = {
        {"a.glsl", "A1\n#include b.glsl\nA2\n"},
        {"b.glsl", "B1\n#include c.glsl\nB2\n"},
        {"c.glsl", "C\n"},
        {"one.glsl", "ONE"},
        {"foo.glsl", "FOO"},
        {"bar.glsl", "BAR"},
        {"marked.glsl", byte_order_mark + "MARKED"},
    };
    const Case cases[] = {
        {"nesting puts C inside B inside A", "#include a.glsl\nmain\n", "\nA1\nB1\nC\n\nB2\n\nA2\n\nmain\n"},
        {"a last-line include without a line end stays", "x\n#include one.glsl", "x\n#include one.glsl"},
        {"a trailing // comment is replaced with the line", "#include one.glsl // the one\nrest\n", "\nONE\nrest\n"},
        {"blank lines around the directive belong to the match", "x\n\n#include one.glsl\n\n\ny\n", "x\nONE\ny\n"},
        {"a missing file expands to nothing", "#include nothere.glsl\nz\n", "\n\nz\n"},
        {"quotes are part of the name", "#include \"one.glsl\"\nz\n", "\n\nz\n"},
        {"a commented-out include is still expanded", "// #include one.glsl\nz\n", "//\nONE\nz\n"},
        {"a file included twice is inserted twice", "#include one.glsl\n#include one.glsl\n", "\nONE\nONE\n"},
        {"carriage returns, alone or before a line feed, end lines as line feeds do",
         "a\r\nb\rc\n\r#include one.glsl // c\r\nz\r", "a\nb\nc\nONE\nz\n"},
        {"a byte-order mark that starts the file is dropped", byte_order_mark + "x\n#include one.glsl\n", "x\nONE\n"},
        {"a byte-order mark that starts an included file is dropped", "#include marked.glsl\nz\n", "\nMARKED\nz\n"},
        {"names are relative to the root, not the includer", "#include sub/d.glsl\n", "\nONE\n"},
        {"a name below its #include matches once the directive after it on its line is expanded",
         "#include\nfoo.glsl #include bar.glsl\nvoid main(){}\n", "\nFOO\nBAR\nvoid main(){}\n"},
        // Lines far longer than any shader's: the expansion must not recurse on their length.
        {"a 40,000-character comment on the directive line", "#include one.glsl //" + std::string(40000, 'x') + "\nz\n",
         "\nONE\nz\n"},
        {"40,000 blank lines before the directive", "x" + std::string(40000, '\n') + "#include one.glsl\nz\n",
         "x\nONE\nz\n"},
        {"a 40,000-character line without a directive", std::string(40000, 'y') + "\n#include one.glsl\n",
         std::string(40000, 'y') + "\nONE\n"},
    };
    ShaderFolder folder;
    for (const auto& [name, text] : files)
        folder.write(name, text);
    // An included file's last line ends with the line end its insertion adds, so it expands too.
    folder.write("sub/d.glsl", "#include one.glsl");
    folder.write("sub/one.glsl", "WRONG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expanded(folder, c.main_text), c.expected);
    }
}

// Random texts made of the pieces directives are made of: the expansion must give what searching
// again from the start after every replacement gives. Each file includes only files after it, so
// the plain search ends.
TEST(ShaderSource, IncludeExpansionMatchesSearchingAgainFromTheStart)
{
    const std::vector<std::string> pieces = {"#include", " ", "\t", "\n", "\n", "\r", "//", "x", "a.glsl", "b.glsl",
                                             "#include", " ", "\n"};
    std::mt19937 random(34);
    auto random_text = [&](const std::vector<std::string>& leave_out) {
        std::string text;
        const int32_t count = std::uniform_int_distribution<int32_t>(0, 14)(random);
        for (int32_t i = 0; i < count; ++i) {
            const std::string& piece = pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
            if (std::ranges::find(leave_out, piece) == leave_out.end())
                text += piece;
        }
        return text;
    };
    // A folder of its own for each text: rewriting a file in place costs far more than writing a new one.
    TempDir dir;
    int32_t differences = 0;
    for (int32_t i = 0; i < 3000 && differences < 5; ++i) {
        const std::string root = (dir.path / std::to_string(i)).string() + "/";
        const std::map<std::string, std::string> files = {{"include.glsl", ""},
                                                          {"a.glsl", random_text({"a.glsl"})},
                                                          {"b.glsl", random_text({"a.glsl", "b.glsl"})},
                                                          {"main.frag", random_text({})}};
        for (const auto& [name, text] : files)
            dir.write(std::to_string(i) + "/" + name, text);
        const std::string text = read_shader_source("main.frag", ShaderDefines(), root).text;
        const std::string expected = "\n" + reference_expansion(files.at("main.frag"), root);
        if (text != expected) {
            ++differences;
            ADD_FAILURE() << testing::PrintToString(files.at("main.frag")) << " with a.glsl "
                          << testing::PrintToString(files.at("a.glsl")) << " and b.glsl "
                          << testing::PrintToString(files.at("b.glsl")) << " expands to "
                          << testing::PrintToString(text) << ", not " << testing::PrintToString(expected);
        }
    }
}

// A byte-order mark on the prelude is dropped as on any file: the compiler would stop reading there.
TEST(ShaderSource, DefinesFollowThePreludeInBlockOrder)
{
    for (const std::string& prelude : {std::string("PRELUDE"), byte_order_mark + "PRELUDE"}) {
        SCOPED_TRACE(testing::PrintToString(prelude));
        ShaderFolder folder;
        folder.write("include.glsl", prelude);
        folder.write("main.vert", "BODY\n");
        ShaderDefines defines;
        defines.add("SHADOW_MAP", "");
        defines.add("N", "4");
        ShaderSource source = read_shader_source("main.vert", defines, folder.root());
        EXPECT_TRUE(source.files_opened());
        EXPECT_EQ(source.text, "PRELUDE\n#define SHADOW_MAP \n#define N 4\nBODY\n");
    }
}

TEST(ShaderSource, IncludeCycleStopsAtTheNestingLimitWithAnError)
{
    ShaderFolder folder;
    folder.write("loop.glsl", "x\n#include loop.glsl\n");
    folder.write("main.comp", "#include loop.glsl\n");
    LogCapture log;
    ShaderSource source = read_shader_source("main.comp", ShaderDefines(), folder.root());
    const std::string logged = log.text();
    EXPECT_NE(logged.find("nested deeper than 32"), std::string::npos) << logged;
    EXPECT_NE(logged.find("main.comp"), std::string::npos) << logged;
    // The directive that would go deeper stays, so the compile fails visibly as well.
    EXPECT_NE(source.text.find("#include loop.glsl"), std::string::npos);
    size_t copies = 0;
    for (size_t at = source.text.find("x\n"); at != std::string::npos; at = source.text.find("x\n", at + 1))
        ++copies;
    EXPECT_EQ(copies, static_cast<size_t>(max_include_depth));
}

// Hostile include trees end in an error with the text bounded, instead of growing or reading for ever.
TEST(ShaderSource, IncludeExpansionStaysBounded)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        const char* logged; // empty when nothing is logged
    };
    // Twenty files, each including the next twice: a million includes without any cycle.
    std::map<std::string, std::string> doubling = {{"main.frag", "#include l0.glsl\n#include l0.glsl\n"}, {"l20.glsl", "x\n"}};
    for (int32_t level = 0; level < 20; ++level) {
        const std::string next = "#include l" + std::to_string(level + 1) + ".glsl\n";
        doubling["l" + std::to_string(level) + ".glsl"] = next + next;
    }
    const std::string big(max_shader_source_bytes / 2 + 1, 'x');
    const Case cases[] = {
        {"each file includes the next twice", doubling, "expand past"},
        {"two halves of the limit", {{"big.glsl", big}, {"main.frag", "#include big.glsl\n#include big.glsl\n"}},
         "expand past"},
        {"a file past the limit reads as missing",
         {{"huge.glsl", std::string(max_shader_source_bytes + 1, 'x')}, {"main.frag", "#include huge.glsl\n"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderFolder folder;
        for (const auto& [path, text] : c.files)
            folder.write(path, text);
        LogCapture log;
        const ShaderSource source = read_shader_source("main.frag", ShaderDefines(), folder.root());
        const std::string logged = log.text();
        EXPECT_TRUE(source.files_opened());
        EXPECT_LE(source.text.size(), 2 * max_shader_source_bytes);
        if (*c.logged)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("expand past"), std::string::npos) << logged;
    }
}

// A name that leads to a device reads as a missing file: /dev/zero would never end.
TEST(ShaderSource, IncludeOfADeviceReadsAsMissing)
{
    ShaderFolder folder;
    std::filesystem::create_symlink("/dev/zero", folder.dir.path / "zero.glsl");
    folder.write("main.frag", "A\n#include zero.glsl\nB\n");
    const ShaderSource source = read_shader_source("main.frag", ShaderDefines(), folder.root());
    EXPECT_TRUE(source.text.ends_with("A\n\nB\n")) << source.text;
    EXPECT_EQ(source.text.find('\0'), std::string::npos);
    EXPECT_FALSE(read_shader_source("zero.glsl", ShaderDefines(), folder.root()).files_opened());
}

TEST(ShaderSource, SequentialIncludesDoNotCountAsNesting)
{
    ShaderFolder folder;
    folder.write("outer.glsl", "O\n#include inner.glsl\n");
    folder.write("inner.glsl", "I\n");
    std::string main_text, expected;
    for (int32_t i = 0; i < 2 * max_include_depth; ++i) {
        main_text += "#include outer.glsl\n";
        expected += "\nO\nI";
    }
    expected += "\n\n";
    LogCapture log;
    const std::string text = expanded(folder, main_text);
    const std::string logged = log.text();
    EXPECT_EQ(logged.find("nested deeper"), std::string::npos) << logged;
    EXPECT_EQ(text, expected);
}

TEST(ShaderSource, StageComesFromTheExactEnding)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"scene/a.comp", GL_COMPUTE_SHADER}, {"scene/a.COMP", 0u},         {"a.frag", GL_FRAGMENT_SHADER},
        {"a.geom", GL_GEOMETRY_SHADER},      {"a.vert", GL_VERTEX_SHADER}, {".comp", GL_COMPUTE_SHADER},
        {"comp", 0u},                        {"a.comp.bak", 0u},           {"a.glsl", 0u},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(shader_type_for_path(path), type) << path;
}

using ShaderFiles = EngineTest;

TEST_F(ShaderFiles, MissingFilePrintsOnStandardErrorAndEndsTheRun)
{
    ShaderFolder folder;
    OwnedShaders owned;
    ASSERT_EQ(engine->gui->quit, 0);
    testing::internal::CaptureStderr();
    Shader* shader = owned.shader("missing.frag");
    ShaderProgram* program = owned.program({engine->fullscreen_vertex_shader, shader, nullptr, nullptr});
    const std::string printed = testing::internal::GetCapturedStderr();
    // One line naming the file as it was looked for; nothing about the program it was to be linked into.
    EXPECT_EQ(printed, "Error opening files. " + folder.root() + "missing.frag cannot be read; the program ends.\n");
    EXPECT_FALSE(shader->valid);
    EXPECT_FALSE(program->linked);
    EXPECT_EQ(engine->gui->quit, 1);
    EXPECT_NE(engine->exit_code, 0);
    // The source is still the prelude with empty text for the missing file.
    EXPECT_EQ(shader->source, read_shader_source("none.frag", ShaderDefines(), folder.root()).text);
}

namespace {

// Every place the compiler's messages name, as "file:line", in the three forms drivers write:
// "file:15(3): error" (Mesa), "file(15) : error" (NVIDIA), "ERROR: file:15: " (others).
std::set<std::string> named_places(const std::string& logged)
{
    const std::regex forms(R"((\S+):(\d+)\(\d+\): |(\S+)\((\d+)\) : |ERROR: (\S+):(\d+): )");
    std::set<std::string> places;
    for (auto it = std::sregex_iterator(logged.begin(), logged.end(), forms); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        for (size_t group = 1; group < match.size(); group += 2)
            if (match[group].matched)
                places.insert(match[group].str() + ":" + match[group + 1].str());
    }
    return places;
}

} // namespace

// A compile error names the file and the line in it that the user edits, whatever the kind of error
// and however the text around that line was assembled: prelude, defines, includes, the blank lines a
// directive takes along, comments, line ends of every kind, and a leading byte-order mark.
TEST_F(ShaderFiles, CompileErrorsNameTheFileAndLineThatHoldThem)
{
    struct Case {
        std::string what;
        std::string main_text;
        std::string file; // named by every message of the log
        int32_t line;
    };
    const std::string broken = "float broken = 1.0 oops;\n";
    std::vector<Case> cases = {
        {"the file, below an include and the blank lines around it",
         "// main\n\n#include common.glsl\n\n\nfloat a = twice(1.0);\n" + broken, "main.frag", 7},
        {"an include of an include", "#include outer.glsl\nvoid main() {}\n", "inner.glsl", 3},
        {"the includer, below a nested include", "#include outer_bad.glsl\nvoid main() {}\n", "outer_bad.glsl", 3},
        {"the file, below an include in a block the compiler skips",
         "#ifdef NOT_DEFINED\n#include common.glsl\n#endif\n\n" + broken, "main.frag", 5},
        {"the file, below a line that a directive ended", "float x = 1.0; #include common.glsl\n" + broken,
         "main.frag", 2},
        {"the file, below a line continued into an include", "float x = 1.0; \\\n#include common.glsl\n" + broken,
         "main.frag", 3},
        {"the file, below an include written inside a block comment",
         "/* was:\n#include common.glsl\n*/\n\n" + broken, "main.frag", 5},
        {"the file, below a comment opened on an #endif line",
         "#ifdef NOT_DEFINED\n#include common.glsl\n#endif /* what the block\nwas for */\n" + broken, "main.frag", 5},
        {"a file whose lines end in bare carriage returns",
         "// one\r// two\r#include common.glsl\rfloat broken = 1.0 oops;\r", "main.frag", 4},
        {"a file whose lines end in carriage returns and line feeds",
         "// one\r\n// two\r\n#include common.glsl\r\nfloat broken = 1.0 oops;\r\n", "main.frag", 4},
        {"a file that starts with a byte-order mark", byte_order_mark + "// one\n// two\n#include common.glsl\n" + broken,
         "main.frag", 4},
        {"an included file that starts with a byte-order mark", "#include marked_bad.glsl\nvoid main() {}\n",
         "marked_bad.glsl", 3},
    };
    // Errors the compiler finds after parsing, each on line 6 of the file and on line 3 of an include.
    const std::pair<const char*, const char*> semantic_errors[] = {
        {"an undeclared name", "float f() { return undefined_name; }\n"},
        {"an unknown function", "float f() { return no_such_function(1.0); }\n"},
        {"a type mismatch", "float f() { int i = vec3(1.0); return 1.0; }\n"},
    };
    ShaderFolder folder;
    for (const auto& [what, text] : semantic_errors) {
        const std::string include = std::string("error_") + std::to_string(cases.size()) + ".glsl";
        folder.write(include, "// helper\n\n" + std::string(text));
        cases.push_back({std::string(what) + " in the file",
                         "// main\n\n#include common.glsl\n\n\n" + std::string(text) + "void main() {}\n", "main.frag",
                         6});
        cases.push_back({std::string(what) + " in an included file", "#include " + include + "\nvoid main() {}\n",
                         include, 3});
    }
    folder.write("common.glsl", "// shared\n\nfloat twice(float x)\n{\n    return 2.0 * x;\n}\n");
    folder.write("outer.glsl", "float outer_a = 1.0;\n#include inner.glsl\nfloat outer_b = 2.0;\n");
    folder.write("inner.glsl", "float inner_a = 1.0;\n\nfloat inner_b = 1.0 oops;\n");
    folder.write("outer_bad.glsl", "#include common.glsl\nfloat outer_a = 1.0;\n" + broken);
    folder.write("marked_bad.glsl", byte_order_mark + "// helper\n\n" + broken);
    ShaderDefines defines;
    defines.add("SHADOW_MAP", "");
    defines.add("N", "4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("main.frag", c.main_text);
        LogCapture log;
        auto shader = std::make_unique<Shader>("main.frag", defines);
        const std::string logged = log.text();
        take_gl_errors(); // the driver's own report of the failed compile
        EXPECT_FALSE(shader->valid);
        const std::set<std::string> expected = {folder.root() + c.file + ":" + std::to_string(c.line)};
        EXPECT_EQ(named_places(logged), expected) << logged;
        const std::string summary =
            "Shader " + folder.root() + "main.frag did not compile; the passes that use it draw nothing";
        EXPECT_NE(logged.find(summary), std::string::npos) << logged;
    }
}

// A compiler stops reading at a byte-order mark without a word, so a file or include that starts
// with one would lose everything after the mark: the program would then lack its main.
TEST_F(ShaderFiles, FilesThatStartWithAByteOrderMarkCompileAndLink)
{
    struct Case {
        const char* what;
        std::string main_text;
    };
    const Case cases[] = {
        {"the file", byte_order_mark + "layout(location = 0) out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n"},
        {"an included file", "#include marked.glsl\nlayout(location = 0) out vec4 colour;\n"
                             "void main() { colour = vec4(marked()); }\n"},
    };
    ShaderFolder folder;
    folder.write("marked.glsl", byte_order_mark + "float marked() { return 1.0; }\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("main.frag", c.main_text);
        OwnedShaders owned;
        LogCapture log;
        Shader* shader = owned.shader("main.frag");
        ShaderProgram* program = owned.program({engine->fullscreen_vertex_shader, shader, nullptr, nullptr});
        const std::string logged = log.text();
        EXPECT_TRUE(shader->valid) << logged;
        EXPECT_TRUE(program->linked) << logged;
    }
}

// The forms in which drivers begin a message with a source number and a line of the text they were
// given: the line is found in the line table whatever the source number.
TEST(ShaderSource, CompilerLogsNameTheFileAndLineOfEachPlace)
{
    ShaderSource source;
    source.text = "p1\np2\nmain1\ncommon1\ncommon2\nmain3";
    source.sources = {"src/shaders/include.glsl", "(defines)", "src/shaders/main.frag", "src/shaders/common.glsl"};
    source.lines = {{0, 0, 1}, {2, 2, 1}, {3, 3, 1}, {5, 2, 3}};
    const std::pair<const char*, const char*> cases[] = {
        {"0:4(10): error: syntax error\n", "src/shaders/common.glsl:1(10): error: syntax error\n"},
        {"2:2(1): error: `x' undeclared\n", "src/shaders/include.glsl:2(1): error: `x' undeclared\n"},
        {"0(6) : error C0000: syntax error\n", "src/shaders/main.frag(3) : error C0000: syntax error\n"},
        {"ERROR: 0:3: 'x' : undeclared identifier\n", "ERROR: src/shaders/main.frag:1: 'x' : undeclared identifier\n"},
        {"WARNING: 0:5: extension not supported", "WARNING: src/shaders/common.glsl:2: extension not supported"},
        // No line of the text: the message stays as the compiler wrote it.
        {"0:0(0): error: no place\n", "0:0(0): error: no place\n"},
        {"0:7(1): error: past the end\n", "0:7(1): error: past the end\n"},
        {"0:99999999999999999999999(1): error\n", "0:99999999999999999999999(1): error\n"},
        {"2 errors\n12: not a place\n", "2 errors\n12: not a place\n"},
    };
    for (const auto& [log, named] : cases)
        EXPECT_EQ(name_log_places(log, source), named) << log;
    EXPECT_EQ(name_log_places(std::string(cases[0].first) + cases[2].first, source),
              std::string(cases[0].second) + cases[2].second);
}

TEST_F(ShaderFiles, BadRecompileKeepsThePreviousShader)
{
    ShaderFolder folder;
    folder.write("k.comp", "layout(local_size_x = 1) in;\nvoid main() {}\n");
    auto shader = std::make_unique<Shader>("k.comp", ShaderDefines());
    ASSERT_TRUE(shader->valid);
    const uint32_t good_id = shader->id;
    EXPECT_NE(good_id, 0u);

    folder.write("k.comp", "layout(local_size_x = 1) in;\nvoid main() { oops }\n");
    LogCapture log;
    testing::internal::CaptureStderr();
    shader->reload();
    const std::string reported = testing::internal::GetCapturedStderr();
    const std::string logged = log.text();
    const std::string summary = "Shader " + folder.root() + "k.comp did not compile; its previous version stays";
    EXPECT_NE(reported.find(summary), std::string::npos) << reported;
    // The driver also reports the failed compile through debug output; that one is expected.
    for (const std::string& error : take_gl_errors())
        EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
    EXPECT_FALSE(shader->valid);
    EXPECT_EQ(shader->id, good_id);
    EXPECT_TRUE(glIsShader(good_id));
    EXPECT_FALSE(shader->info_log.empty());
    EXPECT_LT(shader->info_log.size(), 1000u);
    EXPECT_NE(logged.find("compile error"), std::string::npos);
    // The compiler's log follows, with the file it is about named.
    EXPECT_TRUE(std::regex_search(logged, std::regex(R"(k\.comp(:2\(|\(2\)).*syntax error)"))) << logged;

    folder.write("k.comp", "layout(local_size_x = 2) in;\nvoid main() {}\n");
    shader->reload();
    EXPECT_TRUE(shader->valid);
    EXPECT_NE(shader->id, good_id);
    EXPECT_NE(shader->source.find("local_size_x = 2"), std::string::npos);
}

TEST_F(ShaderFiles, PathWithoutAStageFailsWithoutAGlObject)
{
    ShaderFolder folder;
    folder.write("notes.txt", "void main() {}\n");
    auto shader = std::make_unique<Shader>("notes.txt", ShaderDefines());
    EXPECT_EQ(shader->type, 0u);
    EXPECT_FALSE(shader->valid);
    EXPECT_EQ(shader->id, 0u);
}

TEST_F(ShaderFiles, CloneWithDefinesBuildsASecondShaderOverTheSameFile)
{
    ShaderFolder folder;
    folder.write("v.vert", "#ifdef SHADOW_MAP\nvoid main() { gl_Position = vec4(1.0); }\n#else\nvoid main() {}\n#endif\n");
    auto plain = std::make_unique<Shader>("v.vert", ShaderDefines());
    ShaderDefines shadow;
    shadow.add("SHADOW_MAP", "");
    const std::unique_ptr<Shader> clone(plain->clone_with_defines(shadow));
    EXPECT_EQ(clone->path.data(), plain->path.data());
    EXPECT_TRUE(clone->valid);
    EXPECT_NE(clone->id, plain->id);
    EXPECT_EQ(plain->defines.count, 0);
    EXPECT_NE(clone->source.find("#define SHADOW_MAP \n"), std::string::npos);
}
