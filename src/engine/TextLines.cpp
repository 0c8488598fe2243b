#include "engine/TextLines.h"

std::string_view without_byte_order_mark(std::string_view text)
{
    if (text.starts_with(utf8_byte_order_mark))
        text.remove_prefix(utf8_byte_order_mark.size());
    return text;
}

TextLineReader::TextLineReader(std::istream& in, size_t longest)
    : source(in.rdbuf())
    , longest(longest)
{
    for (const char mark : utf8_byte_order_mark) {
        if (!source || source->sgetc() != static_cast<unsigned char>(mark))
            break;
        first_bytes += static_cast<char>(source->sbumpc());
    }
    if (first_bytes == utf8_byte_order_mark)
        first_bytes.clear();
}

void TextLineReader::skip_line_end(int ch)
{
    if (ch == '\r' && source->sgetc() == '\n')
        source->sbumpc();
}

bool TextLineReader::next(std::string& line)
{
    line.clear();
    if (!source)
        return false;
    if (was_cut) {
        was_cut = false;
        for (int ch = source->sbumpc(); ch != std::streambuf::traits_type::eof(); ch = source->sbumpc()) {
            if (ch == '\n' || ch == '\r') {
                skip_line_end(ch);
                break;
            }
        }
    }
    line.swap(first_bytes);
    for (;;) {
        const int ch = source->sbumpc();
        if (ch == std::streambuf::traits_type::eof())
            return !line.empty();
        if (ch == '\n' || ch == '\r') {
            skip_line_end(ch);
            return true;
        }
        if (line.size() >= longest) {
            was_cut = true;
            return true;
        }
        line += static_cast<char>(ch);
    }
}
