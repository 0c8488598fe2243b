/*
 * The constructor fills the action map, opens the watched folder (a file's parent in single-file
 * mode) and starts both threads, returning once the monitor thread has begun. The monitor thread
 * blocks in directory.read with close_event as its wake. It turns each record's UTF-8 name into a
 * wide string, keeps the names that match and appends them to queue under queue_mutex. The
 * callback thread takes the whole queue at once and runs the callback outside the lock. stop sets
 * destroy, wakes both threads and joins them; it runs from the destructor or after a failed start.
 */
#include "engine/DirectoryWatcher.h"

#include "engine/Logger.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

// File names are bytes; malformed UTF-8 must not stop the monitor, so bad bytes become U+FFFD.
std::wstring widen_utf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three and 11110xxx
        // four. A continuation byte, or 0xF8 and above, gives 0, which is invalid. For C3 A9 the
        // code starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // A sequence cut off by the end of the text is invalid too.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next >> 6) == 0x2;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(L'\uFFFD');
            // Only the lead byte is replaced; the bytes after it are read again as possible lead
            // bytes.
            i += 1;
            continue;
        }
        out.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return out;
}

[[noreturn]] void throw_system_error(int error, const char* what)
{
    throw std::system_error(error, std::system_category(), what);
}

} // namespace

DirectoryWatcher::DirectoryWatcher(std::wstring path, std::wregex filter, Callback callback)
    : filter(std::move(filter)), callback(std::move(callback))
{
    event_map = {
        {platform::FileAction::added, WatchEvent::added},
        {platform::FileAction::removed, WatchEvent::removed},
        {platform::FileAction::modified, WatchEvent::modified},
        {platform::FileAction::renamed_old_name, WatchEvent::moved_from},
        {platform::FileAction::renamed_new_name, WatchEvent::moved_to},
    };
    open_directory(path);
    init();
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
}

std::pair<std::wstring, std::wstring> DirectoryWatcher::split_path(const std::wstring& path)
{
    // "shaders/a.frag" gives ("shaders/", "a.frag"), and "a.frag" gives ("./", "a.frag").
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {parent_or_current(path, separator), path};
    return {parent_or_current(path, separator), path.substr(separator + 1)};
}

std::wstring DirectoryWatcher::parent_or_current(const std::wstring& path, size_t separator)
{
    return separator == std::wstring::npos ? std::wstring(L"./") : path.substr(0, separator + 1);
}

void DirectoryWatcher::open_directory(const std::wstring& path)
{
    const std::filesystem::path fs_path(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(fs_path, ec);
    if (ec)
        throw_system_error(ec.value(), "watched path");
    if (status.type() == std::filesystem::file_type::not_found)
        throw_system_error(ENOENT, "watched path");

    std::filesystem::path folder = fs_path;
    // Anything that is not a directory, a regular file or otherwise, is watched through its parent
    // folder.
    if (status.type() != std::filesystem::file_type::directory) {
        single_file = true;
        auto [parent, name] = split_path(path);
        file_name = name;
        folder = std::filesystem::path(parent);
    }
    folder_name = folder.string();
    if (const int error = directory.open(folder_name))
        throw_system_error(error, "watched folder");
}

void DirectoryWatcher::init()
{
    if (const int error = close_event.create())
        throw_system_error(error, "watcher close event");
    // The future is taken before either thread exists, since the monitor may satisfy the promise
    // at once.
    std::future<void> ready = running.get_future();
    // A failed start leaves no thread running behind a half-built watcher.
    try {
        callback_worker = std::thread(&DirectoryWatcher::callback_thread, this);
        monitor_worker = std::thread(&DirectoryWatcher::monitor_thread, this);
        // Returns once the monitor has called set_value; a thread that cannot be started throws
        // here and lands in the catch.
        ready.get();
    } catch (...) {
        stop();
        throw;
    }
}

void DirectoryWatcher::stop()
{
    destroy = true;
    close_event.signal();
    {
        // Taken so the callback thread cannot miss the wake between its test and its wait.
        std::lock_guard lock(queue_mutex);
    }
    queue_cv.notify_all();
    if (monitor_worker.joinable())
        monitor_worker.join();
    if (callback_worker.joinable())
        callback_worker.join();
}

bool DirectoryWatcher::matches(const std::wstring& name) const
{
    // Only the last part of the changed name is compared, so a file of the same name in a
    // subfolder of the parent, such as sub/a.json, is reported too.
    if (single_file)
        return split_path(name).second == file_name;
    return std::regex_match(name, filter);
}

void DirectoryWatcher::monitor_thread()
{
    try {
        std::vector<platform::FileChange> changes;
        running.set_value();
        while (!destroy) {
            int error = 0;
            const platform::ReadResult result = directory.read(close_event, changes, error);
            if (result == platform::ReadResult::failed) {
                // After start-up nobody waits on the promise: say why changes stop arriving.
                LOG_ERROR("Watcher of {} stopped: reading folder changes failed ({})", folder_name,
                          std::system_category().message(error));
                throw_system_error(error, "reading folder changes");
            }
            std::vector<std::pair<std::wstring, WatchEvent>> batch;
            for (const platform::FileChange& change : changes) {
                std::wstring name = widen_utf8(change.name);
                // event_map.at throws for an action missing from the map, which ends this thread
                // through the catch below.
                if (matches(name))
                    batch.emplace_back(std::move(name), event_map.at(change.action));
            }
            {
                std::lock_guard lock(queue_mutex);
                queue.insert(queue.end(), std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
            }
            queue_cv.notify_all();
        }
    } catch (...) {
        try {
            // Once set_value has run, the promise is already satisfied; setting it again throws
            // future_error, which is dropped here.
            running.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
    }
}

void DirectoryWatcher::callback_thread()
{
    try {
        // Records still queued when destroy is seen after a batch are not delivered.
        while (!destroy) {
            std::vector<std::pair<std::wstring, WatchEvent>> batch;
            {
                std::unique_lock lock(queue_mutex);
                // The predicate guards against spurious wakes and lets stop end the wait while the
                // queue is empty.
                queue_cv.wait(lock, [this] { return !queue.empty() || destroy; });
                batch.swap(queue);
            }
            for (auto& [name, event] : batch) {
                if (!callback)
                    continue;
                try {
                    // Exceptions not derived from std::exception are not caught here; they end
                    // delivery through the outer catch.
                    callback(name, event);
                } catch (const std::exception&) {
                    // A failing callback must not end delivery of the changes after it.
                }
            }
        }
    } catch (...) {
        try {
            running.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
    }
}
