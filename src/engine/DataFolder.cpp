/*
 * Checks the working folder and then source_root for the two data folders, and changes into
 * source_root only when it holds them.
 */
#include "engine/DataFolder.h"

#include <cstdio>
#include <system_error>

bool holds_program_data(const std::filesystem::path& folder)
{
    // Errors go into the code instead of being thrown, so an unreadable path counts as lacking the
    // folder.
    std::error_code error;
    return std::filesystem::is_directory(folder / "src" / "shaders", error) &&
           std::filesystem::is_directory(folder / "src" / "assets", error);
}

bool enter_data_folder(const std::filesystem::path& source_root)
{
    if (holds_program_data("."))
        return true;
    if (holds_program_data(source_root)) {
        std::error_code error;
        std::filesystem::current_path(source_root, error);
        if (!error)
            return true;
    }
    std::fprintf(stderr, "src/shaders and src/assets are neither in the current folder nor in %s\n",
                 source_root.string().c_str());
    return false;
}
