/*
 * Watches a directory tree with one inotify watch per folder, recorded in `folders` as a map from
 * watch descriptor to the folder's path below the root. open() adds the root and then each
 * subfolder in turn, skipping symbolic links. read() waits on both the inotify descriptor and the
 * wake event, then turns one buffer of records into FileChange entries. Folders that are created
 * or moved in gain watches, folders moved out lose theirs, and an IN_IGNORED record removes a
 * descriptor the kernel has dropped.
 */
#include "platform/DirectoryChanges.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads are never attempted on access, which would report every read of the file as a change.
constexpr uint32_t watch_mask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// One read takes as many whole records as fit in 256 KiB; each record is an inotify_event header
// followed by its name.
constexpr size_t buffer_bytes = 262144;

// The first matching bit in this order decides the action; a record with none of these bits, such
// as IN_IGNORED or IN_Q_OVERFLOW, gives false and is not reported.
bool action_of(uint32_t mask, FileAction& action)
{
    if (mask & IN_CREATE)
        action = FileAction::added;
    else if (mask & IN_DELETE)
        action = FileAction::removed;
    else if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB))
        action = FileAction::modified;
    else if (mask & IN_MOVED_FROM)
        action = FileAction::renamed_old_name;
    else if (mask & IN_MOVED_TO)
        action = FileAction::renamed_new_name;
    else
        return false;
    return true;
}

// The root is stored as "", so "a.txt" in the root stays "a.txt" and in "src" becomes "src/a.txt".
std::string join(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// "a/b" lies within "a", but "ab" does not, because of the '/' check.
bool is_within(const std::string& folder, const std::string& tree)
{
    return folder == tree || (folder.size() > tree.size() && folder.compare(0, tree.size(), tree) == 0 &&
                              folder[tree.size()] == '/');
}

} // namespace

DirectoryChanges::~DirectoryChanges()
{
    if (fd >= 0)
        close(fd);
}

int DirectoryChanges::open(const std::string& directory)
{
    // Nonblocking, so a read after poll returns EAGAIN instead of waiting.
    fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return errno;
    root = directory;
    const int wd = inotify_add_watch(fd, root.c_str(), watch_mask);
    if (wd < 0)
        return errno;
    folders[wd] = "";
    std::error_code ec;
    // The error_code overloads make a folder that cannot be listed end the walk instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            watch_tree(it->path().filename().string());
    }
    buffer.assign(buffer_bytes, 0);
    return 0;
}

std::string DirectoryChanges::full_path(const std::string& folder) const
{
    return root + "/" + folder;
}

// Folders that cannot be watched (no permission, already gone) are left out; their changes are
// not reported.
void DirectoryChanges::watch_tree(const std::string& folder)
{
    // IN_DONT_FOLLOW keeps the watch off a folder that has been replaced by a link.
    const int wd = inotify_add_watch(fd, full_path(folder).c_str(), watch_mask | IN_DONT_FOLLOW);
    if (wd < 0)
        return;
    folders[wd] = folder;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(full_path(folder), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            watch_tree(folder + "/" + it->path().filename().string());
    }
}

// A folder renamed away keeps its watches (they follow the folder), so they are dropped here; if
// the folder reappears under the tree it is watched again under its new name.
void DirectoryChanges::unwatch_tree(const std::string& folder)
{
    for (auto it = folders.begin(); it != folders.end();) {
        // The root, stored as "", is never dropped.
        if (!it->second.empty() && is_within(it->second, folder)) {
            inotify_rm_watch(fd, it->first);
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

ReadResult DirectoryChanges::read(const WakeEvent& wake, std::vector<FileChange>& changes, int& error)
{
    changes.clear();
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake.descriptor(), POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
        // An interrupted wait returns an empty batch; the caller simply calls again.
        if (errno == EINTR)
            return ReadResult::changes;
        error = errno;
        return ReadResult::failed;
    }
    // When inotify has no data, the wake event must have ended the wait; queued records stay for a
    // later call.
    if (!(waits[0].revents & POLLIN))
        return ReadResult::woken;

    const ssize_t bytes = ::read(fd, buffer.data(), buffer.size());
    if (bytes < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return ReadResult::changes;
        error = errno;
        return ReadResult::failed;
    }
    bool overflowed = false;
    for (ssize_t offset = 0; offset < bytes;) {
        inotify_event event;
        // Copied out because the record may not be aligned inside the char buffer.
        std::memcpy(&event, buffer.data() + offset, sizeof(event));
        const char* name = buffer.data() + offset + sizeof(inotify_event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);

        if (event.mask & IN_Q_OVERFLOW)
            overflowed = true;
        // Erased before the lookup, so the record for a removed watch finds nothing and is
        // skipped.
        if (event.mask & IN_IGNORED)
            folders.erase(event.wd);
        auto folder = folders.find(event.wd);
        // A record with no name concerns the watched folder itself rather than an entry inside it,
        // and is not reported.
        if (folder == folders.end() || event.len == 0)
            continue;
        const std::string relative = join(folder->second, name);
        if (event.mask & IN_ISDIR) {
            // A new folder is watched together with every folder already inside it, and its own
            // record is still reported.
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                watch_tree(relative);
            else if (event.mask & IN_MOVED_FROM)
                unwatch_tree(relative);
        }
        FileChange change;
        change.name = relative;
        if (action_of(event.mask, change.action))
            changes.push_back(std::move(change));
    }
    // The system dropped records: what is left of this pass cannot be trusted to be complete.
    if (overflowed)
        changes.clear();
    return ReadResult::changes;
}

} // namespace platform
