/*
 * Captures, stores and compares 8-bit RGBA pictures for reference-image checks.
 * read_window_picture reads the default framebuffer and turns it to top-first rows, read_png and
 * write_png move pictures through stb, and compare_pictures counts differing pixels while building
 * a difference picture. matches_reference joins them: when updating it writes the reference, else
 * it loads the reference, refuses flat or wrongly sized ones, then checks the differing fraction.
 * Failures leave actual and difference PNGs in the failures folder.
 */
#include "support/ReferenceImage.h"

#include "engine/Engine.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <string>
#include <unordered_set>

namespace {

// Any non-empty value other than "0" turns updating on; unset, "" or "0" leaves it off.
bool updating_references()
{
    const char* value = std::getenv("UPDATE_REFERENCES");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Packs a pixel's four bytes into one integer so a colour can be hashed as a whole; index counts
// pixels, not bytes.
uint32_t pixel_at(const Picture& picture, size_t index)
{
    uint32_t value = 0;
    std::memcpy(&value, &picture.rgba[index * 4], 4);
    return value;
}

} // namespace

Picture read_window_picture(const Engine& engine)
{
    Picture picture{static_cast<int32_t>(engine.width), static_cast<int32_t>(engine.height), {}};
    const size_t row = static_cast<size_t>(picture.width) * 4;
    std::vector<uint8_t> bottom_up(row * static_cast<size_t>(picture.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    picture.rgba.resize(bottom_up.size());
    // GL returns the bottom row first; copying GL row height-1-y into row y makes rows top-first,
    // so with height 180 the first stored row is GL row 179.
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(&picture.rgba[static_cast<size_t>(y) * row],
                    &bottom_up[static_cast<size_t>(picture.height - 1 - y) * row], row);
    return picture;
}

int32_t distinct_colours(const Picture& picture, int32_t limit)
{
    std::unordered_set<uint32_t> seen;
    const size_t count = picture.rgba.size() / 4;
    // Scanning stops once `limit` colours are seen, so the result never exceeds `limit` and a busy
    // picture is not read in full.
    for (size_t i = 0; i < count && static_cast<int32_t>(seen.size()) < limit; ++i)
        seen.insert(pixel_at(picture, i));
    return static_cast<int32_t>(seen.size());
}

bool is_flat(const Picture& picture)
{
    // A picture with no pixels has 0 colours and so counts as flat.
    return distinct_colours(picture, 16) < 16;
}

bool write_png(const std::filesystem::path& path, const Picture& picture)
{
    std::error_code error;
    // Errors making the folder are ignored; a folder that could not be made shows up as the write
    // failing.
    std::filesystem::create_directories(path.parent_path(), error);
    return stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4) != 0;
}

Picture read_png(const std::filesystem::path& path)
{
    Picture picture;
    int channels = 0;
    // Flipping is a global stb setting; clearing it keeps the file's top row first, as Picture
    // expects.
    stbi_set_flip_vertically_on_load(0);
    stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (!data)
        return {};
    // Four channels were requested, so the buffer is width * height * 4 bytes whatever the file
    // held.
    picture.rgba.assign(data, data + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4);
    stbi_image_free(data);
    return picture;
}

PictureDifference compare_pictures(const Picture& reference, const Picture& actual, int32_t channel)
{
    PictureDifference difference;
    // Starting from a copy of the reference means pixels past the shorter picture keep their
    // reference colours.
    difference.picture = reference;
    const size_t count = std::min(reference.rgba.size(), actual.rgba.size()) / 4;
    for (size_t i = 0; i < count; ++i) {
        int32_t largest = 0;
        int32_t grey = 0;
        for (size_t c = 0; c < 4; ++c) {
            largest = std::max(largest, std::abs(int32_t(reference.rgba[i * 4 + c]) - int32_t(actual.rgba[i * 4 + c])));
            grey += c < 3 ? reference.rgba[i * 4 + c] : 0;
        }
        uint8_t* out = &difference.picture.rgba[i * 4];
        // Strictly greater: with channel 5, a difference of exactly 5 still counts as matching.
        const bool differs = largest > channel;
        difference.differing += differs;
        // grey is at most 765, so dim is at most 63; a reference pixel (120, 90, 30) sums to 240
        // and dims to 20, and a differing pixel with largest 40 gets red 168.
        const auto dim = static_cast<uint8_t>(grey / 12); // a quarter of the mean, so red stands out
        out[0] = differs ? static_cast<uint8_t>(std::min(255, 128 + largest)) : dim;
        out[1] = dim;
        out[2] = dim;
        out[3] = 255;
    }
    return difference;
}

testing::AssertionResult matches_reference(std::string_view name, const Picture& actual, ReferenceTolerance tolerance,
                                           const ReferenceFolders& folders)
{
    const std::string file = std::string(name) + ".png";
    const std::filesystem::path reference_path = folders.references / file;
    if (updating_references()) {
        // A flat picture is refused before writing, so a cleared frame cannot become a reference.
        if (is_flat(actual))
            return testing::AssertionFailure() << "refused to write " << reference_path << ": the picture is flat ("
                                               << distinct_colours(actual) << " colours)";
        if (!write_png(reference_path, actual))
            return testing::AssertionFailure() << "could not write " << reference_path;
        return testing::AssertionSuccess() << "wrote " << reference_path;
    }

    const std::filesystem::path actual_path = folders.failures / (std::string(name) + ".actual.png");
    const Picture reference = read_png(reference_path);
    if (reference.rgba.empty()) {
        // The actual picture is still written so it can be inspected before making it the
        // reference.
        write_png(actual_path, actual);
        return testing::AssertionFailure() << "no reference " << reference_path << " (run with UPDATE_REFERENCES=1 to make it); actual picture: "
                                           << actual_path;
    }
    // Checked before comparing, so a flat committed reference fails even when the picture matches
    // it.
    if (is_flat(reference))
        return testing::AssertionFailure() << "reference " << reference_path << " is flat (" << distinct_colours(reference)
                                           << " colours) and is refused";
    // Sizes are compared first because compare_pictures would otherwise compare only the
    // overlapping pixels.
    if (reference.width != actual.width || reference.height != actual.height) {
        write_png(actual_path, actual);
        return testing::AssertionFailure() << "reference " << reference_path << " is " << reference.width << " x "
                                           << reference.height << ", the picture " << actual.width << " x " << actual.height
                                           << "; actual picture: " << actual_path;
    }

    const PictureDifference difference = compare_pictures(reference, actual, tolerance.channel);
    const double pixels = static_cast<double>(actual.width) * actual.height;
    // At 320 x 180 = 57600 pixels and fraction 0.001 the limit is 57.6, so up to 57 differing
    // pixels pass.
    if (static_cast<double>(difference.differing) <= tolerance.fraction * pixels)
        return testing::AssertionSuccess();
    const std::filesystem::path difference_path = folders.failures / (std::string(name) + ".difference.png");
    write_png(actual_path, actual);
    write_png(difference_path, difference.picture);
    return testing::AssertionFailure() << name << ": " << difference.differing << " of " << static_cast<int64_t>(pixels)
                                       << " pixels differ by more than " << tolerance.channel << "/255 (at most "
                                       << tolerance.fraction * 100.0 << " % may)\n  actual:     " << actual_path
                                       << "\n  difference: " << difference_path;
}
