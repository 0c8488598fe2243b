// Where the program finds its data: the src/shaders and src/assets folders of its source tree, read
// through paths relative to the working folder. Started from another folder, the program moves into
// its source tree first, so every relative path resolves as it does from the repository root.
#pragma once

#include <filesystem>

// True when `folder` holds both src/shaders and src/assets.
bool holds_program_data(const std::filesystem::path& folder);

// Keeps the working folder when it holds the data, else makes `source_root` the working folder when
// that does. True when the working folder holds the data afterwards; otherwise says so in one line on
// standard error, naming `source_root`.
bool enter_data_folder(const std::filesystem::path& source_root);
