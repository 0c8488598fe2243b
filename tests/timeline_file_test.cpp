/*
 * Tests TimelineSequence::load and save against real files in a TempDir. load fills curves that
 * already exist in the model, matching them by lane name and curve name, and returns loaded,
 * missing or failed. Every failure case checks that bpm, keys and visibility keep their seeded
 * values. save writes the model to path as JSON with sorted members and four-space indents, and no
 * .tmp file is left beside it afterwards. The json helpers build file contents so a case can break
 * one field at a time.
 */
#include "engine/sequencer/TimelineSequence.h"

#include "support/AddressSpaceLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using json = nlohmann::json;

namespace {

// Heap allocation, because the timeline's curve store is large.
std::unique_ptr<TimelineSequence> make_timeline() { return std::make_unique<TimelineSequence>(); }

std::string read_text(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as written, so the exact-text comparison sees no line-end
    // translation.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The default handles are the same unit handles that load fills in for a key without them.
json key_json(float x, float y, std::vector<float> handles = {-1, 0, 1, 0})
{
    return json{{"pos", {x, y}}, {"handles", handles}};
}

json curve_json(const char* name, bool visible, json keys)
{
    return json{{"name", name}, {"visible", visible}, {"keys", std::move(keys)}};
}

json lane_json(const char* name, json curves) { return json{{"name", name}, {"curves", std::move(curves)}}; }

bool same_keys(const CurveRef& a, const CurveRef& b)
{
    // Compares the count, then the raw bytes of the keys, so floats must match bit for bit.
    return *a.key_count == *b.key_count && std::memcmp(a.keys, b.keys, *a.key_count * sizeof(CurveKey)) == 0;
}

} // namespace

TEST(TimelineFile, SaveWritesSortedMembersIndentedByFourAndBpm120)
{
    TempDir dir;
    auto timeline = make_timeline();
    CurveRef curve = timeline->add_lane("A")->add_curve("B");
    *curve.key_count = 1;
    curve.keys[0] = CurveKey{ImVec2(1.0f, 0.5f), ImVec2(-1.0f, 0.0f), ImVec2(1.0f, 0.0f)};
    // The expected text still says 120, so save writes that bpm whatever the model holds.
    timeline->bpm = 175.0f;
    timeline->path = dir.path / "t.json";

    ASSERT_TRUE(timeline->save());
    // Members are in alphabetical order at every level, bpm is written as an integer, and key
    // floats keep a ".0".
    const char* expected = R"({
    "bpm": 120,
    "lanes": [
        {
            "curves": [
                {
                    "keys": [
                        {
                            "handles": [
                                -1.0,
                                0.0,
                                1.0,
                                0.0
                            ],
                            "pos": [
                                1.0,
                                0.5
                            ]
                        }
                    ],
                    "name": "B",
                    "visible": true
                }
            ],
            "name": "A"
        }
    ]
})";
    EXPECT_EQ(read_text(timeline->path), expected);
    // No temporary file may be left next to the target after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "t.json.tmp"));
}

TEST(TimelineFile, LoadSaveLoadKeepsKeysAndVisibility)
{
    TempDir dir;
    // load only fills curves that already exist, so both timelines must be built with the same
    // lanes and curves.
    auto build = [] {
        auto timeline = make_timeline();
        TimelineLane* one = timeline->add_lane("one");
        one->add_curve("x");
        one->add_curve("y");
        timeline->add_lane("two")->add_curve("z");
        return timeline;
    };
    // Lane one lists y before x. Matching is by name, so refs[0] is still x and refs[1] is y.
    dir.write("t.json", json{{"bpm", 175},
                             {"lanes", {lane_json("one", {curve_json("y", false, {key_json(30, 0.25f), key_json(5, 0.125f),
                                                                                  key_json(7.3f, 0.9f, {-2, 0.1f, 3.3f, -0.7f})}),
                                                          curve_json("x", true, json::array())}),
                                        lane_json("two", {curve_json("z", true, {key_json(1.1f, 0.3f)})})}}}
                            .dump());

    auto first = build();
    ASSERT_EQ(first->load("t.json", dir.path), TimelineLoad::loaded);
    EXPECT_EQ(first->bpm, 175.0f);
    const std::vector<CurveRef>& refs = first->lanes[0].curve_refs;
    // An empty keys array replaces the seeded keys rather than being skipped.
    EXPECT_EQ(*refs[0].key_count, 0u);
    ASSERT_EQ(*refs[1].key_count, 3u);
    EXPECT_FALSE(*refs[1].visible);
    // Keys are not sorted on load: x 30 stays first.
    EXPECT_EQ(refs[1].keys[0].pos.x, 30.0f) << "keys stay in file order";
    EXPECT_EQ(refs[1].keys[2].out_handle.y, -0.7f);
    ASSERT_TRUE(first->save());

    auto second = build();
    ASSERT_EQ(second->load("t.json", dir.path), TimelineLoad::loaded);
    // The first load read 175, but the saved file holds 120.
    EXPECT_EQ(second->bpm, 120.0f) << "the file says 120 after a save";
    // Every curve of the second load must match the first, bit for bit, in keys and visibility.
    for (size_t l = 0; l < first->lanes.size(); ++l) {
        for (size_t c = 0; c < first->lanes[l].curve_refs.size(); ++c) {
            const CurveRef& a = first->lanes[l].curve_refs[c];
            const CurveRef& b = second->lanes[l].curve_refs[c];
            EXPECT_TRUE(same_keys(a, b)) << l << " " << c;
            EXPECT_EQ(*a.visible, *b.visible) << l << " " << c;
        }
    }
}

TEST(TimelineFile, MatchesByNameAcrossDuplicateLanesAndFillsMissingHandles)
{
    TempDir dir;
    auto timeline = make_timeline();
    CurveRef twin_a = timeline->add_lane("Twin")->add_curve("c");
    CurveRef twin_b = timeline->add_lane("Twin")->add_curve("c");
    CurveRef untouched = timeline->add_lane("Other")->add_curve("c");
    // Lands on the first "Twin" lane; the file has no curve of this name, so it keeps its seeded
    // keys.
    CurveRef unnamed = timeline->lanes[0].add_curve("not in the file");
    // A key with no handles, a boolean y and an unknown member, all of which load accepts.
    json no_handles = {{"pos", {4, true}}, {"extra", "ignored"}};
    // The file has one "Twin" lane, and it fills both model lanes of that name. "Nobody" matches
    // no lane and is skipped without failing.
    dir.write("t.json", json{{"bpm", 90.5},
                             {"lanes", {lane_json("Twin", {curve_json("c", true, {no_handles, key_json(2, 0.5f)})}),
                                        lane_json("Nobody", {curve_json("c", true, json::array())})}}}
                            .dump());

    ASSERT_EQ(timeline->load("t.json", dir.path), TimelineLoad::loaded);
    EXPECT_EQ(timeline->bpm, 90.5f);
    for (const CurveRef& ref : {twin_a, twin_b}) {
        ASSERT_EQ(*ref.key_count, 2u);
        EXPECT_EQ(ref.keys[0].pos.x, 4.0f);
        EXPECT_EQ(ref.keys[0].pos.y, 1.0f) << "true reads as 1";
        EXPECT_EQ(ref.keys[0].in_handle.x, -1.0f);
        EXPECT_EQ(ref.keys[0].in_handle.y, 0.0f);
        EXPECT_EQ(ref.keys[0].out_handle.x, 1.0f);
        EXPECT_EQ(ref.keys[0].out_handle.y, 0.0f);
    }
    // 0.5 is the x of a new curve's first seeded key.
    for (const CurveRef& ref : {untouched, unnamed}) {
        EXPECT_EQ(*ref.key_count, 2u);
        EXPECT_EQ(ref.keys[0].pos.x, 0.5f) << "seeded keys stay";
    }
}

TEST(TimelineFile, MissingFileLeavesSeededKeysAndBpm)
{
    TempDir dir;
    auto timeline = make_timeline();
    CurveRef curve = timeline->add_lane("lane")->add_curve("c");
    // A missing file is not a failure.
    EXPECT_EQ(timeline->load("absent.json", dir.path), TimelineLoad::missing);
    // path is still set, so a later save writes to the file that was missing.
    EXPECT_EQ(timeline->path, dir.path / "absent.json");
    // New curves are seeded with two keys, the second at x 10.2, and the default bpm is 60.
    EXPECT_EQ(*curve.key_count, 2u);
    EXPECT_EQ(curve.keys[1].pos.x, 10.2f);
    EXPECT_EQ(timeline->bpm, 60.0f);
}

TEST(TimelineFile, MalformedFilesAreRefusedWholeAndChangeNothing)
{
    // Each case breaks a valid file whose first lane would otherwise replace the model's keys.
    const json valid = {{"bpm", 175},
                        {"lanes", {lane_json("lane", {curve_json("c", false, {key_json(3, 0.3f)})}),
                                   lane_json("more", {curve_json("d", true, {key_json(1, 0.1f)})})}}};
    // 1001 keys, one past the 1000 a curve can hold.
    json too_many_keys = json::array();
    for (int i = 0; i < 1001; ++i)
        too_many_keys.push_back(key_json(static_cast<float>(i), 0.5f));

    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        const char* text = nullptr; // used instead of the edited file when set
    };
    const Case cases[] = {
        {"not JSON", nullptr, "{\"bpm\": 120, \"lanes\": ["},
        {"empty file", nullptr, ""},
        {"not an object", nullptr, "[1, 2]"},
        {"no bpm", [](json& j) { j.erase("bpm"); }},
        {"bpm is text", [](json& j) { j["bpm"] = "fast"; }},
        {"bpm is zero", [](json& j) { j["bpm"] = 0; }},
        {"bpm is negative", [](json& j) { j["bpm"] = -120.0; }},
        {"bpm overflows a float", nullptr, "{\"bpm\": 1e300, \"lanes\": []}"},
        {"bpm is infinite", nullptr, "{\"bpm\": 1e999, \"lanes\": []}"},
        {"no lanes", [](json& j) { j.erase("lanes"); }},
        {"lane is not an object", [](json& j) { j["lanes"].push_back(3); }},
        {"lane name is a number", [](json& j) { j["lanes"][1]["name"] = 5; }},
        {"lane without curves", [](json& j) { j["lanes"][1].erase("curves"); }},
        {"curve is not an object", [](json& j) { j["lanes"][1]["curves"].push_back("c"); }},
        {"curve name is null", [](json& j) { j["lanes"][1]["curves"][0]["name"] = nullptr; }},
        {"visible is text", [](json& j) { j["lanes"][1]["curves"][0]["visible"] = "yes"; }},
        {"keys is an object", [](json& j) { j["lanes"][1]["curves"][0]["keys"] = json::object(); }},
        {"key is not an object", [](json& j) { j["lanes"][1]["curves"][0]["keys"].push_back(1); }},
        {"pos has one number", [](json& j) { j["lanes"][1]["curves"][0]["keys"][0]["pos"] = {1}; }},
        {"pos holds text", [](json& j) { j["lanes"][1]["curves"][0]["keys"][0]["pos"] = {"a", 1}; }},
        {"handles has three numbers", [](json& j) { j["lanes"][1]["curves"][0]["keys"][0]["handles"] = {1, 2, 3}; }},
        {"key value overflows a float", nullptr,
         R"({"bpm": 120, "lanes": [{"name": "lane", "curves": [{"name": "c", "visible": true,
             "keys": [{"pos": [1e300, 0]}]}]}]})"},
        {"curve with 1001 keys", [&](json& j) { j["lanes"][1]["curves"][0]["keys"] = too_many_keys; }},
    };
    // Each case gets a fresh directory and timeline.
    for (const Case& c : cases) {
        TempDir dir;
        json file = valid;
        if (c.edit)
            c.edit(file);
        dir.write("t.json", c.text ? std::string(c.text) : file.dump());

        auto timeline = make_timeline();
        // Matches the valid file's first lane and curve, whose single key at x 3 and visible false
        // would show any change.
        CurveRef curve = timeline->add_lane("lane")->add_curve("c");
        EXPECT_EQ(timeline->load("t.json", dir.path), TimelineLoad::failed) << c.what;
        EXPECT_EQ(timeline->bpm, 60.0f) << c.what;
        EXPECT_EQ(*curve.key_count, 2u) << c.what;
        EXPECT_EQ(curve.keys[0].pos.x, 0.5f) << c.what;
        EXPECT_TRUE(*curve.visible) << c.what;
    }
}

// A file is held whole with its parsed form: one past the size or value limits, or past the memory
// there is, is refused in one line before it can take more, and the model keeps what it had.
TEST(TimelineFile, FilesPastTheLimitsOrTheMemoryAreRefusedInOneLineAndChangeNothing)
{
    // The memory case needs a failed allocation to throw std::bad_alloc so load can catch it and
    // report.
    if (!failed_new_throws)
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    // A valid file of 500 000 empty lanes: 2.5 million JSON values.
    std::string many_values = R"({"bpm": 175, "lanes": [)";
    // Each lane adds five values, giving the 2.5 million in the comment, which is more than the
    // 2097152 in the reported reason.
    for (int i = 0; i < 500'000; ++i)
        many_values += R"({"name": "x", "curves": []},)";
    // Turns the trailing comma into the array's closing bracket.
    many_values.back() = ']';
    many_values += '}';
    struct Case {
        const char* what;
        std::string text;
        uint64_t headroom; // of address space while loading
        const char* reason;
    };
    const Case cases[] = {
        {"too many values", std::move(many_values), 256u << 20, ": more than 2097152 JSON values"},
        {"too many bytes", std::string((64u << 20) + 1, ' '), 256u << 20,
         ": 67108865 bytes, more than the limit of 67108864"},
        // Within the limits, but the text alone does not fit.
        {"no memory for the text", "{}" + std::string(60u << 20, ' '), 16u << 20, ": not enough memory to read it"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("t.json", c.text);
        auto timeline = make_timeline();
        CurveRef curve = timeline->add_lane("lane")->add_curve("c");
        // Starts as loaded, so the check below passes only if load really returned failed.
        TimelineLoad load = TimelineLoad::loaded;
        std::string reported;
        {
            // The limit and the stderr capture cover only this block, so the test's own
            // allocations afterwards run without the limit.
            AddressSpaceLimit limit(c.headroom);
            testing::internal::CaptureStderr();
            load = timeline->load("t.json", dir.path);
            reported = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(load, TimelineLoad::failed) << c.what;
        // The report begins with the full path, followed by the reason.
        EXPECT_NE(reported.find((dir.path / "t.json").string() + c.reason), std::string::npos) << reported;
        // Exactly one line on stderr, whatever the failure.
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(timeline->bpm, 60.0f) << c.what;
        EXPECT_EQ(*curve.key_count, 2u) << c.what;
    }
}

// A name that stands for no regular file (a FIFO nobody writes, a link to a device without end) is
// refused at once in one line, and the model keeps what it had.
TEST(TimelineFile, NamesOfNoRegularFileAreRefusedAtOnce)
{
    TempDir dir;
    // Nothing writes to this FIFO, and /dev/zero never ends, so trying to read either file as a
    // whole would block or never finish.
    ASSERT_EQ(mkfifo((dir.path / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path / "zero.json");
    for (const char* name : {"fifo.json", "zero.json"}) {
        SCOPED_TRACE(name);
        auto timeline = make_timeline();
        CurveRef curve = timeline->add_lane("lane")->add_curve("c");
        testing::internal::CaptureStderr();
        EXPECT_EQ(timeline->load(name, dir.path), TimelineLoad::failed);
        const std::string reported = testing::internal::GetCapturedStderr();
        // Both are reported with the same "not a regular file" reason.
        EXPECT_NE(reported.find((dir.path / name).string() + ": cannot be read: not a regular file"), std::string::npos)
            << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(timeline->bpm, 60.0f);
        EXPECT_EQ(*curve.key_count, 2u);
    }
}

TEST(TimelineFile, SaveReportsFailureAndKeepsTheOldFile)
{
    TempDir dir;
    auto timeline = make_timeline();
    timeline->add_lane("lane")->add_curve("c");
    // A fresh timeline has an empty path, so save has nowhere to write.
    EXPECT_FALSE(timeline->save()) << "nothing loaded, no path";

    // The parent folder does not exist, so the write itself fails and no file appears.
    timeline->path = dir.path / "no such folder" / "t.json";
    EXPECT_FALSE(timeline->save());
    EXPECT_FALSE(std::filesystem::exists(timeline->path));

    // A folder standing where the file should go: the write succeeds, the replacement fails.
    std::filesystem::create_directories(dir.path / "taken" / "inside");
    timeline->path = dir.path / "taken";
    EXPECT_FALSE(timeline->save());
    // The folder and its contents survive the failed replacement, and the temporary file is
    // removed.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "taken" / "inside"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "taken.tmp"));

    // An existing file is replaced by the saved text.
    std::filesystem::path file = dir.write("t.json", "old");
    timeline->path = file;
    ASSERT_TRUE(timeline->save());
    EXPECT_NE(read_text(file), "old");
}

TEST(TimelineFile, BruhTimelineFillsEveryCurveOfTheTestTimeline)
{
    const std::pair<const char*, std::vector<const char*>> layout[] = {
        {"Amogus", {"asdg", "gdsfgd", "gasdgsdd", "fdddd"}},
        {"Agoomba", {"dg023512", "aaaa"}},
        {"Blorgus", {"tgdsgg"}},
        {"Blorba", {"339kfawsdthj"}},
    };
    auto timeline = make_timeline();
    std::vector<CurveRef> refs;
    for (const auto& [lane, curves] : layout) {
        TimelineLane* made = timeline->add_lane(lane);
        for (const char* curve : curves) {
            refs.push_back(made->add_curve(curve));
            *refs.back().key_count = 0;
        }
    }
    // With no directory given, load looks under src/assets/timelines relative to the working
    // directory, so the test must run from the directory that holds src.
    ASSERT_EQ(timeline->load("bruh_timeline.json"), TimelineLoad::loaded);
    EXPECT_EQ(timeline->path, std::filesystem::path("src/assets/timelines/bruh_timeline.json"));
    for (const CurveRef& ref : refs) {
        EXPECT_GE(*ref.key_count, 2u) << ref.name->data();
        EXPECT_TRUE(*ref.visible) << ref.name->data();
    }
}
