#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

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

// Reads at most `limit` bytes from the opened `fd`, nothing when it holds more than `largest`, or says
// why it could not be opened.
FileStart read_opened(int fd, uint64_t limit, uint64_t largest)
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
    if (read.size > largest)
        return read;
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

} // namespace

FileStart read_whole_file(const std::string& path, uint64_t largest)
{
    return read_opened(open(path.c_str(), read_flags), largest, largest);
}

FileStart read_file_start_inside(const std::string& folder, const std::string& name, uint64_t limit)
{
    const Descriptor directory{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd < 0)
        return {errno_text(errno), 0, {}};
    // The kernel resolves the name, links included, and refuses any step out of the folder; nothing
    // outside it is opened at all.
    open_how how{};
    how.flags = read_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return read_opened(static_cast<int>(syscall(SYS_openat2, directory.fd, name.c_str(), &how, sizeof how)), limit,
                       UINT64_MAX);
}

} // namespace platform
