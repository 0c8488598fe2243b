// Text files as editors save them: a leading UTF-8 byte-order mark (some editors on Windows write one
// at the start of every file), and lines that end in LF, CRLF (Windows) or a bare CR (old Mac OS).
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// `text` without a leading byte-order mark.
std::string_view without_byte_order_mark(std::string_view text);

// Reads a text stream a line at a time, after a leading byte-order mark. A line ends at LF, CRLF or CR,
// which is not part of it; a last line without a line end still counts, so "a\n" and "a" are one line
// and "" is none. At most `longest` characters of a line are kept, so a file without line ends cannot
// make one line as large as itself.
class TextLineReader {
public:
    TextLineReader(std::istream& in, size_t longest);

    // Puts the next line in `line`; false at the end of the text or at a read error.
    bool next(std::string& line);
    // Whether the line last read had more than `longest` characters: `line` then holds the first
    // `longest`, and the next call skips the rest before it reads on.
    bool cut() const { return was_cut; }
    // Whether reading stopped at a read error rather than at the end of the text.
    bool failed() const { return in.bad(); }

private:
    std::istream& in;
    size_t longest;
    bool was_cut = false;
    // Read through the stream, not its buffer, so that a read error marks the stream instead of
    // throwing out of the buffer.
    std::array<char, 4096> block{};
    size_t at = 0;
    size_t end = 0;

    // The next character, or -1 at the end of the text.
    int take();
    int peek();
    void skip_line_end(int ch);
};
