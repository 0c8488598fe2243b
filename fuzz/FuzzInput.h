// Shared by the fuzz targets: the engine's loaders read files by path, so each input is written to a
// file in a folder private to the process, under the name the loader looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The private folder, made on first use (in memory where /dev/shm exists), ending with '/'. Logging
// is switched off at the same time: the loaders log every bad file.
const std::string& fuzz_folder();

// Writes `size` bytes to `name` inside the folder and returns the file's full path.
std::string write_fuzz_file(std::string_view name, const uint8_t* data, size_t size);
