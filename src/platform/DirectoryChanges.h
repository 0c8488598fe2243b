// Change notifications for every file and folder below one directory, over inotify: one watch per
// folder of the subtree, and folders that appear later are watched as they appear. open() once, then
// call read() from one thread; each call blocks until changes arrive or a WakeEvent is signalled.
#pragma once

#include "platform/WakeEvent.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// Numbered as the Windows change records number their actions.
enum class FileAction : uint32_t {
    added = 1,
    removed = 2,
    modified = 3,
    renamed_old_name = 4,
    renamed_new_name = 5,
};

struct FileChange {
    std::string name; // relative to the watched directory, folders separated by "/"
    FileAction action = FileAction::modified;
};

enum class ReadResult : uint8_t {
    changes, // `changes` holds this pass's records (none when the system's queue overflowed)
    woken,   // the wake event is signalled; no records were taken
    failed,  // `error` holds the system's error number
};

class DirectoryChanges {
public:
    DirectoryChanges() = default;
    ~DirectoryChanges();
    DirectoryChanges(const DirectoryChanges&) = delete;
    DirectoryChanges& operator=(const DirectoryChanges&) = delete;

    // Starts watching `directory` and every folder below it. 0 on success, else the system's
    // error number (ENOTDIR when the path is not a directory).
    int open(const std::string& directory);

    // Waits for the next batch of changes or for `wake`; `changes` is replaced, in record order.
    ReadResult read(const WakeEvent& wake, std::vector<FileChange>& changes, int& error);

private:
    int fd = -1;
    std::string root;
    std::unordered_map<int, std::string> folders; // watch descriptor -> folder below root ("" for root)
    std::vector<char> buffer;

    void watch_tree(const std::string& folder);
    void unwatch_tree(const std::string& folder);
    std::string full_path(const std::string& folder) const;
};

} // namespace platform
