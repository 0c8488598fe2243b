// Reading files that come from outside: each is opened once, without blocking, and only a regular
// file is read, its size taken from what was opened, so a name swapped for a FIFO or a device in the
// meantime cannot stall or flood the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What was read: why the file could not be read (empty when it could), its size when it was opened,
// and at most the bytes asked for, from its start.
struct FileStart {
    std::string error;
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
};

// At most `limit` bytes from the start of the regular file at `path`, whatever its size.
FileStart read_file_start(const std::string& path, uint64_t limit);

// At most `limit` bytes from the start of the regular file `name`, a path relative to `folder` that may
// not lead out of it, through a symbolic link or otherwise. Where the kernel cannot keep an open beneath
// the folder, `name` is opened one part at a time: every symbolic link on the way is refused, and so is
// a name that is absolute or has an empty, "." or ".." part.
FileStart read_file_start_inside(const std::string& folder, const std::string& name, uint64_t limit);

// Whether read_file_start_inside follows symbolic links that stay inside the folder: the kernel keeps
// such an open beneath the folder unless it lacks openat2 (older kernels, gVisor) or a seccomp profile
// refuses it (older container runtimes). Asked once.
bool read_inside_follows_links();

} // namespace platform
