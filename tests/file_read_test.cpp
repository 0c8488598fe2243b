#include "platform/FileRead.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A name beneath a folder is read only when it is a regular file inside that folder, opened without
// blocking. Where the kernel keeps the open beneath the folder, links that stay inside are followed;
// where it cannot (tests/CMakeLists.txt runs these tests once more with openat2 refused), every link is
// refused, and so is a name that is not plain.
TEST(FileRead, OnlyRegularFilesInsideTheFolderAreRead)
{
    const std::string contents = "beside";
    const char* outside = "it leads outside its folder";
    const char* link = "it goes through a symbolic link, which this system cannot keep inside its folder";
    const char* not_plain = "its name is not a plain path inside its folder";
    struct Case {
        const char* what;
        const char* name;
        const char* link_target; // of "folder/link", none when null
        const char* error_when_followed;
        const char* error_when_refused;
    };
    const Case cases[] = {
        {"regular file", "file.bin", nullptr, "", ""},
        {"file in a subfolder", "sub/file.bin", nullptr, "", ""},
        {"link to a file in a subfolder", "link", "sub/file.bin", "", link},
        {"subfolder through a link", "link/file.bin", "sub", "", link},
        {"link out of the folder", "link", "../outside.bin", outside, link},
        {"link through a subfolder out of the folder", "link", "sub/out", outside, link},
        {"link to a device", "link", "/dev/zero", outside, link},
        {"FIFO", "fifo", nullptr, "not a regular file", "not a regular file"},
        {"folder", "sub", nullptr, "Is a directory", "Is a directory"},
        {"missing file", "missing.bin", nullptr, "No such file or directory", "No such file or directory"},
        {"parent's file", "../outside.bin", nullptr, outside, not_plain},
        {"absolute name", "/etc/passwd", nullptr, outside, not_plain},
        {"up through a subfolder", "sub/../../outside.bin", nullptr, outside, not_plain},
        {"dot part", "./file.bin", nullptr, "", not_plain},
        {"empty part", "sub//file.bin", nullptr, "", not_plain},
    };
    const bool follows = platform::read_inside_follows_links();
    SCOPED_TRACE(follows ? "links inside the folder followed" : "every link refused");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path folder = dir.path / "folder";
        dir.write("outside.bin", "outside");
        dir.write("folder/file.bin", contents);
        dir.write("folder/sub/file.bin", contents);
        std::filesystem::create_symlink("../../outside.bin", folder / "sub/out");
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
        if (c.link_target)
            std::filesystem::create_symlink(c.link_target, folder / "link");
        const platform::FileStart read = platform::read_file_start_inside(folder.string(), c.name, 64);
        const std::string error = follows ? c.error_when_followed : c.error_when_refused;
        EXPECT_EQ(read.error, error);
        const std::string expected_bytes = error.empty() ? contents : "";
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), expected_bytes);
    }
}

// Where tests/CMakeLists.txt runs these tests with openat2 refused, it says so: the tests above adapt
// to whichever opening the probe chose, so this one makes sure it chose the part-by-part opening.
TEST(FileRead, PartByPartOpeningIsUsedWhereOpenat2IsRefused)
{
    const char* refusal = std::getenv("QUORRELSTANE_OPENAT2_REFUSED");
    if (!refusal)
        GTEST_SKIP() << "openat2 is not refused in this run";
    EXPECT_FALSE(platform::read_inside_follows_links()) << "openat2 refused with " << refusal;
}
