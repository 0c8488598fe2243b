#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int folder_step_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr const char* link_refused =
    "it goes through a symbolic link, which this system cannot keep inside its folder";

std::string errno_text(int error)
{
    return std::generic_category().message(error);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Reads at most `limit` bytes from the opened `fd`, or says why it could not be opened.
FileStart read_opened(int fd, uint64_t limit)
{
    if (fd < 0)
        return {errno == EXDEV ? "it leads outside its folder" : errno_text(errno), 0, {}};
    const Descriptor file{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return {errno_text(errno), 0, {}};
    if (S_ISDIR(status.st_mode))
        return {errno_text(EISDIR), 0, {}};
    if (!S_ISREG(status.st_mode))
        return {"not a regular file", 0, {}};
    FileStart read;
    read.size = static_cast<uint64_t>(status.st_size);
    read.bytes.resize(static_cast<size_t>(std::min(read.size, limit)));
    // A file cut short meanwhile gives fewer bytes: what was read is what the caller gets.
    size_t done = 0;
    while (done < read.bytes.size()) {
        const ssize_t got = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {errno_text(errno), 0, {}};
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    read.bytes.resize(done);
    return read;
}

// Whether openat2 may be used: with O_PATH, opening the root fails with ENOSYS or EPERM only where the
// call itself is refused.
bool openat2_works()
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const Descriptor root{static_cast<int>(syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how))};
    return root.fd >= 0 || (errno != ENOSYS && errno != EPERM);
}

// The parts of `name` between slashes, or none when it is absolute or a part is empty, "." or "..":
// opened one by one, only plain parts are sure to stay beneath the folder.
std::vector<std::string> plain_parts(const std::string& name)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return {};
        parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Why `part` could not be opened beneath `at`, where it failed with `error`. O_NOFOLLOW refuses a
// link as the last part with ELOOP, as a folder on the way with ENOTDIR, like a file there.
std::string part_error(int at, const std::string& part, int error)
{
    struct stat status {};
    const bool link = error == ELOOP || (error == ENOTDIR &&
                                         fstatat(at, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                         S_ISLNK(status.st_mode));
    return link ? link_refused : errno_text(error);
}

// Opens `name` beneath the folder `at` one part at a time, following no symbolic link: without openat2
// nothing keeps a link from leading out of the folder.
FileStart read_start_part_by_part(int at, const std::string& name, uint64_t limit)
{
    const std::vector<std::string> parts = plain_parts(name);
    if (parts.empty())
        return {"its name is not a plain path inside its folder", 0, {}};
    Descriptor folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Descriptor inner{openat(at, parts[i].c_str(), folder_step_flags)};
        if (inner.fd < 0)
            return {part_error(at, parts[i], errno), 0, {}};
        // The folder above closes as `inner` goes.
        std::swap(folder.fd, inner.fd);
        at = folder.fd;
    }
    const int fd = openat(at, parts.back().c_str(), read_flags | O_NOFOLLOW);
    if (fd < 0)
        return {part_error(at, parts.back(), errno), 0, {}};
    return read_opened(fd, limit);
}

} // namespace

FileStart read_file_start(const std::string& path, uint64_t limit)
{
    return read_opened(open(path.c_str(), read_flags), limit);
}

FileStart read_file_start_inside(const std::string& folder, const std::string& name, uint64_t limit)
{
    const Descriptor directory{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd < 0)
        return {errno_text(errno), 0, {}};
    if (!read_inside_follows_links())
        return read_start_part_by_part(directory.fd, name, limit);
    // The kernel resolves the name, links included, and refuses any step out of the folder; nothing
    // outside it is opened at all.
    open_how how{};
    how.flags = read_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return read_opened(static_cast<int>(syscall(SYS_openat2, directory.fd, name.c_str(), &how, sizeof how)), limit);
}

bool read_inside_follows_links()
{
    static const bool follows = openat2_works();
    return follows;
}

} // namespace platform
