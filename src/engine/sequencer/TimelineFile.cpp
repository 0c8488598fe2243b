// Timeline files: JSON text holding the tempo and, per lane and curve name, the keys and visibility.
// A file is checked whole before any of it reaches the model, so a malformed one changes nothing.
#include "engine/JsonValueCount.h"
#include "engine/Logger.h"
#include "engine/sequencer/TimelineSequence.h"
#include "platform/FileRead.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

using json = nlohmann::json;

namespace {

struct FileCurve {
    std::string name;
    bool visible = true;
    std::vector<CurveKey> keys;
};

struct FileLane {
    std::string name;
    std::vector<FileCurve> curves;
};

struct FileTimeline {
    float bpm = 0.0f;
    std::vector<FileLane> lanes;
};

// Numbers are taken from any JSON number or boolean (true 1, false 0); a value a float cannot hold
// is refused rather than converted.
bool read_float(const json& value, float& out)
{
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
            return false;
        out = static_cast<float>(d);
        return true;
    }
    if (!value.is_number() && !value.is_boolean())
        return false;
    out = value.get<float>();
    return true;
}

// Reads the first `n` entries of an array of at least `n` numbers.
bool read_floats(const json& value, size_t n, float* out)
{
    if (!value.is_array() || value.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (!read_float(value[i], out[i]))
            return false;
    }
    return true;
}

bool read_string(const json& object, const char* member, std::string& out)
{
    auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

const json* find_array(const json& object, const char* member)
{
    auto it = object.find(member);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

// Each parser returns an empty text on success, else what is wrong and where.
std::string parse_key(const json& value, CurveKey& key)
{
    if (!value.is_object())
        return "is not an object";
    float pos[2];
    auto it = value.find("pos");
    if (it == value.end() || !read_floats(*it, 2, pos))
        return "\"pos\" is not an array of two numbers";
    key.pos = ImVec2(pos[0], pos[1]);
    it = value.find("handles");
    if (it == value.end()) {
        key.in_handle = ImVec2(-1.0f, 0.0f);
        key.out_handle = ImVec2(1.0f, 0.0f);
        return {};
    }
    float handles[4];
    if (!read_floats(*it, 4, handles))
        return "\"handles\" is not an array of four numbers";
    key.in_handle = ImVec2(handles[0], handles[1]);
    key.out_handle = ImVec2(handles[2], handles[3]);
    return {};
}

std::string parse_curve(const json& value, FileCurve& curve)
{
    if (!value.is_object())
        return "is not an object";
    if (!read_string(value, "name", curve.name))
        return "\"name\" is not a string";
    auto visible = value.find("visible");
    if (visible == value.end() || !visible->is_boolean())
        return "\"visible\" is not a boolean";
    curve.visible = visible->get<bool>();
    const json* keys = find_array(value, "keys");
    if (!keys)
        return "\"keys\" is not an array";
    if (keys->size() > CurveStore::max_keys)
        return fmt::format("holds {} keys, more than a curve's {}", keys->size(), CurveStore::max_keys);
    curve.keys.resize(keys->size());
    for (size_t k = 0; k < keys->size(); ++k) {
        std::string error = parse_key((*keys)[k], curve.keys[k]);
        if (!error.empty())
            return fmt::format("keys[{}] {}", k, error);
    }
    return {};
}

std::string parse_lane(const json& value, FileLane& lane)
{
    if (!value.is_object())
        return "is not an object";
    if (!read_string(value, "name", lane.name))
        return "\"name\" is not a string";
    const json* curves = find_array(value, "curves");
    if (!curves)
        return "\"curves\" is not an array";
    lane.curves.resize(curves->size());
    for (size_t c = 0; c < curves->size(); ++c) {
        std::string error = parse_curve((*curves)[c], lane.curves[c]);
        if (!error.empty())
            return fmt::format("curves[{}] {}", c, error);
    }
    return {};
}

std::string parse_timeline(const json& root, FileTimeline& timeline)
{
    if (!root.is_object())
        return "is not a JSON object";
    auto bpm = root.find("bpm");
    if (bpm == root.end() || !read_float(*bpm, timeline.bpm) || !(timeline.bpm > 0.0f))
        return "\"bpm\" is not a positive number";
    const json* lanes = find_array(root, "lanes");
    if (!lanes)
        return "\"lanes\" is not an array";
    timeline.lanes.resize(lanes->size());
    for (size_t l = 0; l < lanes->size(); ++l) {
        std::string error = parse_lane((*lanes)[l], timeline.lanes[l]);
        if (!error.empty())
            return fmt::format("lanes[{}] {}", l, error);
    }
    return {};
}

std::string_view text_of(const InlineString<256>& name) { return std::string_view(name.data(), name.size); }

const FileCurve* find_curve(const FileLane& lane, std::string_view name)
{
    for (const FileCurve& curve : lane.curves) {
        if (curve.name == name)
            return &curve;
    }
    return nullptr;
}

json key_to_json(const CurveKey& key)
{
    json object = json::object();
    object["pos"] = json::array({static_cast<double>(key.pos.x), static_cast<double>(key.pos.y)});
    object["handles"] =
        json::array({static_cast<double>(key.in_handle.x), static_cast<double>(key.in_handle.y),
                     static_cast<double>(key.out_handle.x), static_cast<double>(key.out_handle.y)});
    return object;
}

json curve_to_json(const CurveRef& ref)
{
    json keys = json::array();
    for (uint64_t k = 0; k < *ref.key_count; ++k)
        keys.push_back(key_to_json(ref.keys[k]));
    json object = json::object();
    object["visible"] = *ref.visible;
    object["name"] = std::string(text_of(*ref.name));
    object["keys"] = std::move(keys);
    return object;
}

} // namespace

TimelineLoad TimelineSequence::load(std::string_view file_name, const std::filesystem::path& folder)
{
    path = folder / std::filesystem::path(std::string(file_name));
    return read_json();
}

TimelineLoad TimelineSequence::read_json()
{
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);
    if (ec) {
        LOG_ERROR("timeline file {}: cannot be checked: {}", path.string(), ec.message());
        return TimelineLoad::failed;
    }
    if (!exists)
        return TimelineLoad::missing;

    FileTimeline file;
    // The whole file and its parsed form are held at once; one too large for the memory there is
    // is refused like a broken one.
    try {
        // Only a regular file, opened without waiting: a FIFO or a device in its place would hold the
        // program up or never end. One past the limit is read no further than it.
        const platform::FileStart read = platform::read_file_start(path.string(), max_file_bytes);
        if (!read.error.empty()) {
            LOG_ERROR("timeline file {}: cannot be read: {}", path.string(), read.error);
            return TimelineLoad::failed;
        }
        if (read.size > max_file_bytes) {
            LOG_ERROR("timeline file {}: {} bytes, more than the limit of {}", path.string(), read.size,
                      max_file_bytes);
            return TimelineLoad::failed;
        }
        const std::string text(read.bytes.begin(), read.bytes.end());
        // Counted before anything is kept, so the parsed form stays bounded (freeing a large one
        // also takes memory, which a failed allocation would not leave).
        if (!json_values_within(text, max_file_values)) {
            LOG_ERROR("timeline file {}: more than {} JSON values", path.string(), max_file_values);
            return TimelineLoad::failed;
        }
        json root = json::parse(text, nullptr, false);
        if (root.is_discarded()) {
            LOG_ERROR("timeline file {}: not valid JSON", path.string());
            return TimelineLoad::failed;
        }
        std::string error = parse_timeline(root, file);
        if (!error.empty()) {
            LOG_ERROR("timeline file {}: {}", path.string(), error);
            return TimelineLoad::failed;
        }
    } catch (const std::bad_alloc&) {
        LOG_ERROR("timeline file {}: not enough memory to read it", path.string());
        return TimelineLoad::failed;
    }

    bpm = file.bpm;
    for (const FileLane& file_lane : file.lanes) {
        // Every model lane of that name takes the keys, not only the first.
        for (TimelineLane& lane : lanes) {
            if (text_of(lane.name) != file_lane.name)
                continue;
            for (const CurveRef& ref : lane.curve_refs) {
                const FileCurve* match = find_curve(file_lane, text_of(*ref.name));
                if (!match)
                    continue;
                // Stored in file order, not re-sorted.
                std::copy(match->keys.begin(), match->keys.end(), ref.keys);
                *ref.key_count = match->keys.size();
                *ref.visible = match->visible;
            }
        }
    }
    return TimelineLoad::loaded;
}

bool TimelineSequence::save() const
{
    if (path.empty()) {
        LOG_ERROR("timeline: no file to save to (nothing was loaded)");
        return false;
    }
    json lanes_json = json::array();
    for (const TimelineLane& lane : lanes) {
        json curves_json = json::array();
        for (const CurveRef& ref : lane.curve_refs)
            curves_json.push_back(curve_to_json(ref));
        json object = json::object();
        object["name"] = std::string(text_of(lane.name));
        object["curves"] = std::move(curves_json);
        lanes_json.push_back(std::move(object));
    }
    json root = json::object();
    // The file always says 120: curve evaluation takes 120 beats per minute whatever the model holds.
    root["bpm"] = 120;
    root["lanes"] = std::move(lanes_json);
    std::string text = root.dump(4, ' ', false, json::error_handler_t::replace);

    // Written beside the target and renamed over it, so a failed write never leaves half a file.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (out.fail()) {
            LOG_ERROR("timeline file {}: cannot write {}", path.string(), temporary.string());
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        LOG_ERROR("timeline file {}: cannot replace it: {}", path.string(), ec.message());
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
