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

// What `tool` (tools/model_load_peak) told of one load of `file` in a process of its own, the model
// requiring `root_nodes`; `error` is set instead when the tool failed or said something else.
struct LoadCost {
    std::string error;
    bool loaded = false;
    uint64_t peak = 0; // resident bytes the load added at its highest
    double ms = 0.0;
    uint64_t left = 0; // resident bytes the load left
    std::string refusal; // the tool's standard error: the line refusing the file, if any
};
LoadCost measure_load(const std::string& tool, const std::filesystem::path& file,
                      const std::vector<std::string>& root_nodes = {});
