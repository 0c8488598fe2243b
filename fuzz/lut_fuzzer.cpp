// A ".cube" colour table, parsed as the table library parses its files.
#include "FuzzInput.h"

#include "engine/CubeFile.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_folder();
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<float> table;
    read_cube(file, table);
    return 0;
}
