// Pictures compared with committed reference PNGs under tests/data/reference/. A pixel differs when
// any channel differs by more than `channel`; a check fails when more than `fraction` of the pixels
// differ. On a failure the actual picture and a difference picture are written into the build
// folder and their paths printed. With UPDATE_REFERENCES=1 in the environment the check writes the
// reference afresh instead (look at every picture before committing it). A flat picture (fewer than
// 16 distinct colours) is never accepted as a reference, so a cleared frame cannot become one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

struct Engine;

// 8-bit RGBA, rows from the top.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct ReferenceTolerance {
    int32_t channel = 5;      // out of 255
    double fraction = 0.001; // of all pixels
};

// The window's back buffer as the scene left it (read before the swap).
Picture read_window_picture(const Engine& engine);

// Distinct colours up to `limit`: a count below 16 makes a picture flat.
int32_t distinct_colours(const Picture& picture, int32_t limit = 16);
bool is_flat(const Picture& picture);

bool write_png(const std::filesystem::path& path, const Picture& picture);
// An empty picture when the file is missing or unreadable.
Picture read_png(const std::filesystem::path& path);

struct PictureDifference {
    int64_t differing = 0;
    Picture picture; // the reference dimmed to grey, differing pixels in red by their size
};
PictureDifference compare_pictures(const Picture& reference, const Picture& actual, int32_t channel);

// Where references live and where failed checks leave their pictures (seams for the check's own tests).
struct ReferenceFolders {
    std::filesystem::path references = "tests/data/reference";
    std::filesystem::path failures = TEST_FAILURE_DIR;
};

testing::AssertionResult matches_reference(std::string_view name, const Picture& actual,
                                           ReferenceTolerance tolerance = {}, const ReferenceFolders& folders = {});
