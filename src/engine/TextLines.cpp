/*
 * Strips a UTF-8 byte-order mark and splits a stream into lines through a 4096-byte block: peek
 * refills the block once it is used up, take steps past one character, and next builds each line,
 * first skipping what is left of a cut one.
 */
#include "engine/TextLines.h"

std::string_view without_byte_order_mark(std::string_view text)
{
    if (text.starts_with(utf8_byte_order_mark))
        text.remove_prefix(utf8_byte_order_mark.size());
    return text;
}

TextLineReader::TextLineReader(std::istream& in, size_t longest)
    : in(in)
    , longest(longest)
{
    peek();
    // The mark is looked for only in the first block, so it counts only at the very start of the
    // stream.
    if (std::string_view(block.data(), end).starts_with(utf8_byte_order_mark))
        at = utf8_byte_order_mark.size();
}

int TextLineReader::peek()
{
    if (at == end) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        end = static_cast<size_t>(in.gcount());
        at = 0;
    }
    return at < end ? static_cast<unsigned char>(block[at]) : -1;
}

int TextLineReader::take()
{
    const int ch = peek();
    if (ch >= 0)
        at += 1;
    return ch;
}

void TextLineReader::skip_line_end(int ch)
{
    if (ch == '\r' && peek() == '\n')
        at += 1;
}

bool TextLineReader::next(std::string& line)
{
    line.clear();
    if (was_cut) {
        was_cut = false;
        for (int ch = take(); ch >= 0; ch = take()) {
            if (ch == '\n' || ch == '\r') {
                skip_line_end(ch);
                break;
            }
        }
    }
    for (;;) {
        const int ch = take();
        if (ch < 0)
            return !line.empty();
        if (ch == '\n' || ch == '\r') {
            skip_line_end(ch);
            return true;
        }
        // Reached only with one more ordinary character in hand, so a line of exactly `longest`
        // characters is not marked cut.
        if (line.size() == longest) {
            was_cut = true;
            return true;
        }
        line += static_cast<char>(ch);
    }
}
