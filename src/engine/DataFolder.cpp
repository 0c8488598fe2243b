#include "engine/DataFolder.h"

#include <system_error>

bool holds_program_data(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder / "src" / "shaders", error) &&
           std::filesystem::is_directory(folder / "src" / "assets", error);
}

bool enter_data_folder(const std::filesystem::path& source_root)
{
    if (holds_program_data("."))
        return true;
    if (!holds_program_data(source_root))
        return false;
    std::error_code error;
    std::filesystem::current_path(source_root, error);
    return !error;
}
