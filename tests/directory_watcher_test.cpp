/*
 * Exercises DirectoryWatcher against real files in a temporary folder: path splitting, a missing
 * path, single-file mode, pattern filtering of renames, folders made after start, a throwing
 * callback and a failed read. Each watcher gets a callback from Received, which records every
 * (name, event) pair under its mutex and wakes any waiter. The test thread then changes files and
 * blocks in wait_for until the expected record shows up. Delivery runs on another thread, so
 * checks on the whole record list go through snapshot, and only after a wait has confirmed the
 * last expected event.
 */
#include "engine/DirectoryWatcher.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Record = std::pair<std::wstring, WatchEvent>;

// Collects what the callback thread delivers; tests wait until an expected record arrives.
struct Received {
    // Guards records: the watcher's callback thread appends while the test thread reads.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Record> records;

    // The lambda captures this, so the Received must outlive the watcher it is handed to. Every
    // test declares it before the watcher, so it is destroyed after the watcher.
    DirectoryWatcher::Callback callback()
    {
        return [this](std::wstring name, WatchEvent event) {
            std::lock_guard lock(mutex);
            records.emplace_back(std::move(name), event);
            // Notified while the lock is held, so a waiter wakes and rechecks the predicate
            // against the new record.
            cv.notify_all();
        };
    }

    // True once `record` has arrived. The bound only ends a test that would otherwise hang.
    bool wait_for(const Record& record)
    {
        std::unique_lock lock(mutex);
        // The predicate scans every record on each wakeup, so a record that arrived before
        // wait_for was called still counts. It returns false only when the ten seconds pass.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Record& r : records)
                if (r == record)
                    return true;
            return false;
        });
    }

    std::vector<Record> snapshot()
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller can iterate without holding the lock while the callback
        // thread keeps appending.
        return records;
    }
};

void append_to(const std::filesystem::path& file, const std::string& text)
{
    // Append mode creates the file if it is missing, as for new/file.txt, or adds to its end. The
    // stream closes at the end of the function, so the write has reached the file when this
    // returns.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

std::wregex any_name()
{
    // Matches every name, for tests that are not about filtering.
    return std::wregex(L".*");
}

} // namespace

TEST(DirectoryWatcher, SplitsAfterTheLastSeparatorOfEitherKind)
{
    struct Case {
        std::wstring path, parent, name;
    };
    // With no separator the parent is "./"; with mixed backslashes and slashes the split falls
    // after the last one of either kind; a trailing separator keeps the whole path as parent and
    // leaves the name empty.
    const Case cases[] = {
        {L"scene.glb", L"./", L"scene.glb"},
        {L"/a/b/scene.glb", L"/a/b/", L"scene.glb"},
        {L"a\\b/c\\scene.glb", L"a\\b/c\\", L"scene.glb"},
        {L"folder/", L"folder/", L""},
    };
    for (const Case& c : cases) {
        auto [parent, name] = DirectoryWatcher::split_path(c.path);
        EXPECT_EQ(parent, c.parent) << std::filesystem::path(c.path);
        EXPECT_EQ(name, c.name) << std::filesystem::path(c.path);
    }
}

TEST(DirectoryWatcher, MissingPathThrowsSystemError)
{
    TempDir dir;
    // The path does not exist, so the constructor is expected to throw before it needs a callback,
    // which is why null is passed.
    EXPECT_THROW(DirectoryWatcher((dir.path / "missing.glb").wstring(), any_name(), nullptr), std::system_error);
}

TEST(DirectoryWatcher, SingleFileModeReportsOnlyThatNameInTheSubtree)
{
    TempDir dir;
    const auto watched = dir.write("scene.glb", "a");
    const auto other = dir.write("other.glb", "a");
    const auto nested = dir.write("sub/scene.glb", "a");
    Received received;
    // The pattern would reject every name: single-file mode must not consult it.
    DirectoryWatcher watcher(watched.wstring(), std::wregex(L"nothing"), received.callback());
    // Set because the path names a file rather than a folder.
    EXPECT_TRUE(watcher.single_file);

    // other.glb is written first, so if it were reported, the final loop would find it among the
    // records.
    append_to(other, "b");
    append_to(watched, "b");
    ASSERT_TRUE(received.wait_for({L"scene.glb", WatchEvent::modified}));
    append_to(nested, "b");
    // The copy in sub is also reported, with a name relative to the watched folder and joined with
    // '/'.
    ASSERT_TRUE(received.wait_for({L"sub/scene.glb", WatchEvent::modified}));

    // Both waits are done, so any record for other.glb has had time to arrive; each name must be
    // one of the two scene.glb paths.
    for (const Record& r : received.snapshot())
        EXPECT_TRUE(r.first == L"scene.glb" || r.first == L"sub/scene.glb") << std::filesystem::path(r.first);
}

TEST(DirectoryWatcher, RenameIsMovedFromThenMovedTo)
{
    TempDir dir;
    const auto old_name = dir.write("a.txt", "a");
    dir.write("ignored.bin", "a");
    Received received;
    DirectoryWatcher watcher(dir.path.wstring(), std::wregex(L".*\\.txt"), received.callback());
    EXPECT_FALSE(watcher.single_file);

    // Neither ignored.bin nor ignored2.bin matches the .txt pattern, so this rename must leave no
    // record.
    std::filesystem::rename(dir.path / "ignored.bin", dir.path / "ignored2.bin");
    std::filesystem::rename(old_name, dir.path / "b.txt");
    ASSERT_TRUE(received.wait_for({L"b.txt", WatchEvent::moved_to}));

    const std::vector<Record> expected = {{L"a.txt", WatchEvent::moved_from}, {L"b.txt", WatchEvent::moved_to}};
    // Exact equality also shows that the files written before the watcher started produced no
    // events, and that the rename gives exactly two records, old name first.
    EXPECT_EQ(received.snapshot(), expected);
}

TEST(DirectoryWatcher, FoldersCreatedAfterStartAreWatched)
{
    TempDir dir;
    Received received;
    DirectoryWatcher watcher(dir.path.wstring(), any_name(), received.callback());

    std::filesystem::create_directories(dir.path / "new");
    // The wait must come before the file is written: otherwise the file could appear before the
    // new folder is being watched.
    ASSERT_TRUE(received.wait_for({L"new", WatchEvent::added}));
    append_to(dir.path / "new" / "file.txt", "a");
    ASSERT_TRUE(received.wait_for({L"new/file.txt", WatchEvent::added}));
    std::filesystem::remove(dir.path / "new" / "file.txt");
    // Deleting the file inside the later folder is reported as removed under the same relative
    // name.
    EXPECT_TRUE(received.wait_for({L"new/file.txt", WatchEvent::removed}));
}

TEST(DirectoryWatcher, DeliveryGoesOnAfterTheCallbackThrows)
{
    TempDir dir;
    const auto first = dir.write("first.txt", "a");
    const auto second = dir.write("second.txt", "a");
    Received received;
    auto record = received.callback();
    // The callback records first and then throws for first.txt, so the first wait succeeds even
    // though delivery failed.
    DirectoryWatcher watcher(dir.path.wstring(), any_name(), [&](std::wstring name, WatchEvent event) {
        record(name, event);
        if (name == L"first.txt")
            throw std::runtime_error("callback failure");
    });

    append_to(first, "b");
    ASSERT_TRUE(received.wait_for({L"first.txt", WatchEvent::modified}));
    append_to(second, "b");
    // second.txt arriving shows the watcher thread kept delivering after the exception.
    EXPECT_TRUE(received.wait_for({L"second.txt", WatchEvent::modified}));
}

TEST(DirectoryWatcher, AFailedReadIsReportedBeforeTheWatcherStops)
{
    TempDir dir;
    // Lists the descriptors whose /proc/self/fd link reads as an inotify instance. read_symlink
    // errors are caught through the error_code; a failed read gives an empty path that matches
    // nothing.
    auto inotify_descriptors = [] {
        std::vector<int> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
                found.push_back(std::stoi(entry.path().filename().string()));
        }
        return found;
    };
    // Taken before the watcher exists, so its own descriptor is the one missing from this list; if
    // several are new, the last one found wins.
    const std::vector<int> before = inotify_descriptors();
    LogCapture log;
    {
        Received received;
        DirectoryWatcher watcher(dir.path.wstring(), any_name(), received.callback());
        int watched = -1;
        for (int fd : inotify_descriptors())
            if (std::find(before.begin(), before.end(), fd) == before.end())
                watched = fd;
        ASSERT_GE(watched, 0);
        // The watcher's descriptor now names a folder, which cannot be read: the next change wakes
        // the watcher and its read fails.
        const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        // dup2 puts the folder in place of the inotify descriptor under the same number, and the
        // extra descriptor is then closed.
        ASSERT_EQ(dup2(folder, watched), watched);
        close(folder);
        append_to(dir.path / "change.txt", "x");
    }
    // The log is read after the block has closed, so the watcher has been destroyed; the log must
    // mention "stopped" and the watched folder's path.
    const std::string logged = log.text();
    EXPECT_NE(logged.find("stopped"), std::string::npos) << logged;
    EXPECT_NE(logged.find(dir.path.string()), std::string::npos) << logged;
}
