#include "engine/CubeFile.h"

#include "engine/TextLines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

bool is_blank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// The edge length from a size line: the keyword, blanks, decimal digits and nothing but blanks after
// them. 0 when it gives none or one out of range.
int32_t parse_size_line(std::string_view line)
{
    std::string_view rest = line.substr(std::string_view(cube_size_keyword).size());
    const size_t digits = rest.find_first_not_of(" \t");
    uint32_t size = 0;
    if (digits != 0 && digits != std::string_view::npos && rest[digits] >= '0' && rest[digits] <= '9') {
        rest.remove_prefix(digits);
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
        const bool only_blanks = std::all_of(end, rest.data() + rest.size(), is_blank);
        if (error == std::errc() && only_blanks && size >= min_lut_size && size <= max_lut_size)
            return static_cast<int32_t>(size);
    }
    std::printf("Error: Invalid LUT size\n");
    return 0;
}

// Bytes the stream holds past its position, or 0 when it cannot tell. Asked of its buffer, so that a
// stream that cannot seek keeps its state.
size_t bytes_left(std::istream& file)
{
    std::streambuf* buffer = file.rdbuf();
    if (!buffer)
        return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1))
        return 0;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    return end > here ? static_cast<size_t>(end - here) : 0;
}

} // namespace

CubeRead read_cube(std::istream& file, std::vector<float>& table)
{
    int32_t size = 0;
    size_t wanted = 0;
    size_t line_number = 0;
    std::vector<float> entries;
    const size_t file_bytes = bytes_left(file);
    TextLineReader lines(file, max_cube_line);
    std::string line;
    while (lines.next(line)) {
        line_number += 1;
        if (lines.cut())
            continue;
        if (size == 0) {
            if (line.starts_with(cube_size_keyword)) {
                size = parse_size_line(line);
                wanted = static_cast<size_t>(size) * static_cast<size_t>(size) * static_cast<size_t>(size);
                // Room for what the file can hold: the shortest entry, "0 0 0" and a line end, takes
                // six bytes.
                if (size > 0)
                    entries.reserve(4 * std::min(wanted, file_bytes / 6 + 1));
            }
            continue;
        }
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (std::sscanf(line.c_str(), "%f %f %f", &r, &g, &b) != 3)
            continue;
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
            return {0, "entry " + std::to_string(entries.size() / 4 + 1) + " (line " + std::to_string(line_number) +
                           ") is not a finite colour"};
        if (entries.size() == 4 * wanted)
            return {0, "it holds more than the " + std::to_string(wanted) + " entries " + cube_size_keyword + " " +
                           std::to_string(size) + " gives (line " + std::to_string(line_number) + " is one more)"};
        entries.insert(entries.end(), {r, g, b, 1.0f});
    }
    if (lines.failed())
        return {0, "reading it failed after " + std::to_string(line_number) + " lines"};
    if (size == 0)
        return {0, std::string("it gives no valid ") + cube_size_keyword + " line"};
    if (entries.size() != 4 * wanted)
        return {0, "it holds " + std::to_string(entries.size() / 4) + " entries where " + cube_size_keyword + " " +
                       std::to_string(size) + " needs " + std::to_string(wanted)};
    // Over a table of the same size this keeps its storage.
    table.assign(entries.begin(), entries.end());
    return {size, ""};
}
