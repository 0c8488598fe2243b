// Model files that hold as much as the loader's limits let them, each in the way that costs a load
// the most memory, and files past them that must cost nothing: for measuring what a load at the
// limits costs. Each is written into a folder when asked for (the largest sparse, where their bytes
// do not matter).
#pragma once

#include "engine/model/DecodedModel.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LimitModel {
    std::string name; // what the file holds
    std::string file; // its name in the folder
    bool loads = true;
    // Writes the file, and any file beside it that it names, into a folder.
    std::function<void(const std::filesystem::path& folder)> write;
};

std::vector<LimitModel> models_at_limits(const ModelLimits& limits = {});
