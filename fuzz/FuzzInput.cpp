/*
 * Makes one scratch folder per process and writes each fuzz input into it under a loader's file
 * name, aborting on any failure.
 */
#include "FuzzInput.h"

#include "engine/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

const std::string& fuzz_folder()
{
    static const std::string folder = [] {
        g_logger = new Logger();
        silence_logging();
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/fuzz-XXXXXX" : "/tmp/fuzz-XXXXXX";
        // mkdtemp rewrites the six X's in place, so the returned path names the folder it made.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern + "/";
    }();
    return folder;
}

std::string write_fuzz_file(std::string_view name, const uint8_t* data, size_t size)
{
    std::string path = fuzz_folder() + std::string(name);
    // Truncating keeps a shorter input from ending with the previous input's bytes.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}
