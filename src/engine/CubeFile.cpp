#include "engine/CubeFile.h"

#include <cstdio>
#include <string>

namespace {

// The edge length from a size line, 0 when it gives none or one out of range.
int32_t parse_size_line(const std::string& line)
{
    int32_t size = 0;
    if (std::sscanf(line.c_str(), "LUT_3D_SIZE %i", &size) == 1 && size > 0 && size <= max_lut_size)
        return size;
    std::printf("Error: Invalid LUT size\n");
    return 0;
}

} // namespace

int32_t read_cube(std::istream& file, std::vector<float>& table)
{
    int32_t size = 0;
    size_t entries = 0;
    size_t wanted = 0;
    // Whole lines, so the tail of a long comment can never pass for an entry.
    std::string line;
    while (std::getline(file, line)) {
        if (size == 0) {
            if (line.starts_with(cube_size_keyword)) {
                size = parse_size_line(line);
                wanted = static_cast<size_t>(size) * static_cast<size_t>(size) * static_cast<size_t>(size);
                // A size line that gives no size leaves the current table as it is.
                if (size > 0)
                    table.resize(4 * wanted);
            }
            continue;
        }
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (std::sscanf(line.c_str(), "%f %f %f", &r, &g, &b) == 3) {
            float* entry = table.data() + 4 * entries;
            entry[0] = r;
            entry[1] = g;
            entry[2] = b;
            entry[3] = 1.0f;
            entries += 1;
        }
        if (entries == wanted)
            break;
    }
    return size;
}
