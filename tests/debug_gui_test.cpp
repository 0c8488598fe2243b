/*
 * Tests DebugGui's notification ring, its named watch values and its parameter registrations.
 * Notifications fill a ring of notification_count slots, apparently 20, starting at slot 1. Each
 * slot keeps its own copy of the text and an age that a post resets to 0. The show_ calls keep one
 * entry per exact name and update it in place. Each test gets a fresh heap-allocated GUI.
 */
#include "engine/sequencer/DebugGui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The timeline inside is too large for a test's stack.
std::unique_ptr<DebugGui> make_gui() { return std::make_unique<DebugGui>(); }

} // namespace

TEST(DebugGuiNotifications, RingStartsAtSlotOneAndWrapsAfterTwenty)
{
    auto gui = make_gui();
    // Unused slots start at age 100.
    for (float age : gui->notification_ages)
        EXPECT_EQ(age, 100.0f);

    struct Case {
        int post;     // 1-based number of the post
        int32_t slot; // slot it lands in
    };
    // Post n lands in slot n % 20: 1→1, 19→19, 20→0, 21→1.
    const Case cases[] = {{1, 1}, {19, 19}, {20, 0}, {21, 1}};
    int posted = 0;
    for (const Case& c : cases) {
        // posted carries over between cases, so each case only adds the posts up to its own
        // number.
        while (posted < c.post) {
            posted += 1;
            gui->notify(std::to_string(posted));
        }
        EXPECT_EQ(gui->last_notification, c.slot) << "post " << c.post;
        EXPECT_STREQ(gui->notifications[c.slot].data(), std::to_string(c.post).c_str());
        EXPECT_EQ(gui->notification_ages[c.slot], 0.0f);
    }
    // After 21 posts every slot has been posted to.
    for (float age : gui->notification_ages)
        EXPECT_EQ(age, 0.0f);
}

TEST(DebugGuiNotifications, EachPostResetsOnlyItsOwnAge)
{
    auto gui = make_gui();
    gui->notify("first");
    // Setting every age to 7 after the first post shows which slot the next post resets.
    for (float& age : gui->notification_ages)
        age = 7.0f;
    gui->notify("second");
    for (int32_t slot = 0; slot < DebugGui::notification_count; ++slot)
        EXPECT_EQ(gui->notification_ages[slot], slot == 2 ? 0.0f : 7.0f) << "slot " << slot;
}

TEST(DebugGuiNotifications, TextsAreOwnedCopies)
{
    auto gui = make_gui();

    const std::string long_text(300, 'f');
    gui->notify(long_text);
    // size counts characters without the terminator.
    EXPECT_EQ(gui->notifications[1].size, 300u);
    EXPECT_EQ(std::string(gui->notifications[1].data()), long_text);

    // An empty text still takes a slot and resets its age.
    gui->notify("");
    EXPECT_EQ(gui->notifications[2].size, 0u);
    EXPECT_STREQ(gui->notifications[2].data(), "");
    EXPECT_EQ(gui->notification_ages[2], 0.0f);

    // A view into a longer text: only the viewed characters, zero-terminated.
    std::string source = "Force - 12.5 and more";
    gui->notify(std::string_view(source).substr(0, 12));
    // Overwriting the source after the post shows the slot kept its own copy of the 12 viewed
    // characters.
    source.assign(source.size(), '#');
    EXPECT_STREQ(gui->notifications[3].data(), "Force - 12.5");

    // Slots reused with texts of other lengths: the heap slot 1 takes short texts, inline slots long ones.
    for (int i = 0; i < 19; ++i)
        gui->notify("size");
    // After the view's post in slot 3, 19 more posts advance the ring to (3 + 19) % 20 = 2.
    ASSERT_EQ(gui->last_notification, 2);
    // Slot 3 held a 12-character text and now takes a 15-character one.
    gui->notify("Shader Reloaded");
    EXPECT_STREQ(gui->notifications[3].data(), "Shader Reloaded");
    const std::string longer(600, 'g');
    gui->notify(longer);
    EXPECT_EQ(std::string(gui->notifications[4].data()), longer);
    // 17 posts from slot 4 end at (4 + 17) % 20 = 1, whose slot held 300 characters and now holds
    // "size".
    for (int i = 0; i < 17; ++i)
        gui->notify("size");
    gui->notify("short again");
    EXPECT_STREQ(gui->notifications[2].data(), "short again");
    EXPECT_STREQ(gui->notifications[1].data(), "size");
}

TEST(DebugGuiValues, ShowVec2AfterShowVec3KeepsTheThirdComponent)
{
    auto gui = make_gui();
    NamedValue& first = gui->show_vec3("vox disp sz", {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(first.kind, 3);
    // The same name reuses the entry and changes its kind to 2. Only two components are written,
    // so the third keeps 3.
    NamedValue& again = gui->show_vec2("vox disp sz", {4.0f, 5.0f});
    ASSERT_EQ(gui->values.size(), 1u);
    EXPECT_EQ(&again, &gui->values[0]);
    EXPECT_EQ(again.kind, 2);
    EXPECT_EQ(again.value[0], 4.0f);
    EXPECT_EQ(again.value[1], 5.0f);
    EXPECT_EQ(again.value[2], 3.0f);

    // show_float sets kind 0 and writes only the first component, so the second keeps 5.
    gui->show_float("vox disp sz", 9.0f);
    EXPECT_EQ(gui->values[0].kind, 0);
    EXPECT_EQ(gui->values[0].value[1], 5.0f);
}

TEST(DebugGuiValues, NamesMatchByteForByte)
{
    auto gui = make_gui();
    gui->show_float("mouse ndc", 1.0f);
    gui->show_float("Mouse ndc", 2.0f);
    gui->show_float("mouse nd", 3.0f);
    gui->show_float("mouse ndc", 4.0f);
    // Case and length both count: three distinct names give three entries in first-seen order, and
    // the repeat updates the first entry.
    ASSERT_EQ(gui->values.size(), 3u);
    EXPECT_EQ(gui->values[0].name, "mouse ndc");
    EXPECT_EQ(gui->values[0].value[0], 4.0f);
    EXPECT_EQ(gui->values[1].value[0], 2.0f);
    EXPECT_EQ(gui->values[2].value[0], 3.0f);
}

TEST(DebugGuiParams, RegistrationsNeverCallTheCallbackNorTouchTheValue)
{
    auto gui = make_gui();
    int calls = 0;
    // Builds fresh options each call, each with an on_change that counts its calls.
    auto options = [&calls] {
        ParamOptions o;
        o.min = 0.0f;
        o.max = 1.0f;
        o.on_change = [&calls] { calls += 1; };
        return o;
    };
    int32_t level = 3;
    float volume = 0.5f;
    vec2 mouse{0.25f, 0.75f};
    vec3 sun{1.0f, 0.9f, 0.8f};
    bool enable = true;
    // Registering the same parameters over several frames must not add up to any calls or writes.
    for (int frame = 0; frame < 3; ++frame) {
        gui->add_int("Level", &level, options());
        gui->add_float("master vol", &volume, options());
        gui->add_vec2("mouse", &mouse, options());
        ParamOptions colour = options();
        colour.colour = true;
        gui->add_vec3("sun colour", &sun, colour);
        gui->add_bool("enable bsm", &enable, options());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(mouse, (vec2{0.25f, 0.75f}));
    EXPECT_EQ(sun, (vec3{1.0f, 0.9f, 0.8f}));
    EXPECT_TRUE(enable);
    // Registrations create no watch values.
    EXPECT_TRUE(gui->values.empty());
}
