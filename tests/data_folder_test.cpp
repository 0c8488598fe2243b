/*
 * Tests how the program finds its data folder. holds_program_data needs both src/shaders and
 * src/assets under a folder. enter_data_folder keeps the working folder if it holds the data,
 * otherwise moves into the given root if that holds it, and returns whether data was found. Each
 * case builds fresh temporary folders and puts the working folder back afterwards.
 */
#include "engine/DataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Puts the working folder back for the tests that follow, which read from the repository root.
struct WorkingFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    ~WorkingFolder() { std::filesystem::current_path(saved); }
};

void make_data(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "src" / "shaders");
    std::filesystem::create_directories(folder / "src" / "assets");
}

} // namespace

TEST(DataFolder, StartedElsewhereTheProgramMovesIntoItsSourceTree)
{
    struct Case {
        const char* name;
        bool start_has_data;
        bool root_has_data;
        bool found;
        bool moved;
    };
    const Case cases[] = {
        {"started in a folder with the data", true, true, true, false},
        {"started elsewhere", false, true, true, true},
        {"started in the data folder, source tree gone", true, false, true, false},
        {"data nowhere", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Declared first, so it is destroyed last and restores the working folder after the
        // temporary folders are gone.
        WorkingFolder restore;
        TempDir start;
        TempDir root;
        if (c.start_has_data)
            make_data(start.path);
        if (c.root_has_data)
            make_data(root.path);
        // enter_data_folder judges the current folder, so the start folder must be entered before
        // the call.
        std::filesystem::current_path(start.path);

        EXPECT_EQ(enter_data_folder(root.path), c.found) << c.name;
        const std::filesystem::path now = std::filesystem::current_path();
        // equivalent compares the resolved folders, so different spellings of one path still
        // match.
        EXPECT_EQ(std::filesystem::equivalent(now, root.path), c.moved) << c.name;
        EXPECT_EQ(std::filesystem::equivalent(now, start.path), !c.moved) << c.name;
    }
}

TEST(DataFolder, HalfTheDataIsNoData)
{
    TempDir folder;
    std::filesystem::create_directories(folder.path / "src" / "shaders");
    // With only src/shaders, the folder does not count.
    EXPECT_FALSE(holds_program_data(folder.path));
    std::filesystem::create_directories(folder.path / "src" / "assets");
    EXPECT_TRUE(holds_program_data(folder.path));
}
