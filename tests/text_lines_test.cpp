/*
 * Checks TextLineReader, which splits a stream into lines ending at LF, CRLF or CR, drops one
 * leading byte-order mark, cuts lines past a length limit and reports read failures. lines_of
 * reads a whole text and tags each cut line, so every table row compares the complete output. Two
 * stream buffers stand in for input that never ends and input whose reads throw.
 */
#include "engine/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every line of `text` as the reader gives it, a cut line with "|cut" after it.
std::vector<std::string> lines_of(const std::string& text, size_t longest = 100)
{
    std::istringstream in(text);
    TextLineReader reader(in, longest);
    std::vector<std::string> lines;
    std::string line;
    // cut() is asked right after each next, while it still describes the line just returned.
    while (reader.next(line))
        lines.push_back(reader.cut() ? line + "|cut" : line);
    return lines;
}

// An endless stream of 'x' without a line end, as a device gives.
struct EndlessText : std::streambuf {
    char block[64];

    EndlessText() { std::fill(std::begin(block), std::end(block), 'x'); }

    // This never reports end of file. Each call points the get area back over the full block, so a
    // reader that waited for a line end would read forever.
    int_type underflow() override
    {
        setg(block, block, block + sizeof block);
        return traits_type::to_int_type(block[0]);
    }
};

// A stream whose reads fail, as a file's do on a failing disk.
struct FailingText : std::streambuf {
    // std::istream catches what its buffer throws and sets badbit unless exceptions were enabled,
    // so the reader sees a failed read rather than an exception.
    int_type underflow() override { throw std::ios_base::failure("read error"); }
};

} // namespace

TEST(TextLines, LinesEndAtLfCrlfOrCr)
{
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"a last line without a line end", "a\nb", {"a", "b"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"empty lines of each kind", "\n\r\n\r", {"", "", ""}},
        {"CR before CRLF is two line ends", "a\r\r\nb", {"a", "", "b"}},
        {"LF before CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"a leading byte-order mark is dropped", mark + "a\r\nb", {"a", "b"}},
        {"a byte-order mark alone", mark, {}},
        {"only the leading mark is dropped", mark + mark + "a\n" + mark, {mark + "a", mark}},
        {"a mark that breaks off starts the first line", "\xEF\xBB" "a\n\xEF", {"\xEF\xBB" "a", "\xEF"}},
        {"a mark cut short by a line end", "\xEF\nb", {"\xEF", "b"}},
        {"NUL bytes are text", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.text), c.lines);
    }
}

TEST(TextLines, LongLinesAreCutAndTheirRestSkipped)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // At a limit of 4, a 5-byte line comes back as its first 4 bytes with cut() set. The rest, up
    // to the line end, is skipped, so the next line starts clean.
    const Case cases[] = {
        {"as long as allowed", "abcd\nefgh", {"abcd", "efgh"}},
        {"one too long", "abcde\nfg\n", {"abcd|cut", "fg"}},
        {"cut at the end of the text", "abcdefghij", {"abcd|cut"}},
        {"a CRLF after the cut", "abcdefgh\r\nij", {"abcd|cut", "ij"}},
        {"a CR after the cut", "abcdefgh\rij", {"abcd|cut", "ij"}},
        {"the mark is no part of the length", "\xEF\xBB\xBF" "abcd\n", {"abcd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.text, 4), c.lines);
    }

    // A line that never ends is cut without reading on.
    EndlessText endless;
    std::istream in(&endless);
    // With 1000 bytes allowed and 64-byte refills, next must stop after about 16 refills instead
    // of looking on for a line end.
    TextLineReader reader(in, 1000);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_TRUE(reader.cut());
    EXPECT_EQ(line, std::string(1000, 'x'));
}

TEST(TextLines, AReadErrorEndsTheTextAndSaysSo)
{
    std::istringstream whole("a\n");
    TextLineReader good(whole, 10);
    std::string line;
    EXPECT_TRUE(good.next(line));
    EXPECT_FALSE(good.next(line));
    EXPECT_FALSE(good.failed());

    FailingText failing;
    std::istream in(&failing);
    TextLineReader reader(in, 10);
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
}
