// Reports changes to one file, or to any file of a directory tree, by calling a callback with the
// changed name (relative to the watched folder) and a WatchEvent. A monitor thread waits for the
// system's notifications and queues the matching names; a callback thread delivers them in order.
// Construction throws std::system_error when the path cannot be watched. The program keeps its
// watchers until the process ends; destroying one stops and joins both threads.
#pragma once

#include "platform/DirectoryChanges.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

enum class WatchEvent : uint8_t {
    added = 0,
    removed = 1,
    modified = 2,
    moved_from = 3,
    moved_to = 4,
};

struct DirectoryWatcher {
    using Callback = std::function<void(std::wstring, WatchEvent)>;

    std::wregex filter;       // a changed name must match it whole, in directory mode
    std::wstring file_name;   // the watched file's name in single-file mode, else empty
    std::string folder_name;  // the watched folder, for messages
    Callback callback;
    std::thread monitor_worker;
    std::condition_variable queue_cv;
    std::mutex queue_mutex;
    std::vector<std::pair<std::wstring, WatchEvent>> queue;
    std::thread callback_worker;
    std::promise<void> running; // satisfied by the monitor thread when it is ready to read
    std::atomic<bool> destroy = false;
    bool single_file = false;
    platform::DirectoryChanges directory;
    platform::WakeEvent close_event;
    std::unordered_map<platform::FileAction, WatchEvent> event_map;

    // A path that is a directory is watched with its subtree; any other path is watched as a single
    // file: its parent folder's subtree is watched and only records whose last name part equals the
    // file's name are delivered, whatever `filter` says.
    DirectoryWatcher(std::wstring path, std::wregex filter, Callback callback);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // (parent, name), split after the last "\" or "/"; the parent keeps the separator and is "./"
    // when there is none.
    static std::pair<std::wstring, std::wstring> split_path(const std::wstring& path);
    static std::wstring parent_or_current(const std::wstring& path, size_t separator);

private:
    void open_directory(const std::wstring& path);
    void init();
    void monitor_thread();
    void callback_thread();
    bool matches(const std::wstring& name) const;
    void stop();
};
