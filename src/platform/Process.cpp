/*
 * Linux and glibc calls for ending the process, reading its memory use from /proc, and telling
 * whether a pointer lies in the executable's read-only segments. The memory readers return 0 when
 * their file cannot be opened or parsed.
 */
#include "platform/Process.h"

#include <cstdio>
#include <cstdint>
#include <link.h>
#include <malloc.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

void exit_process(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no atexit handlers or static destructors and does not flush stdio buffers, hence
    // the flushes first.
    _exit(code);
}

uint64_t resident_memory_bytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long total_pages = 0, resident_pages = 0;
    // statm gives sizes in pages: total program size first, then resident; both must parse.
    const bool read = std::fscanf(statm, "%llu %llu", &total_pages, &resident_pages) == 2;
    std::fclose(statm);
    // Example: 5000 resident pages of 4096 bytes give 20480000 bytes.
    return read ? resident_pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool reset_peak_resident_memory()
{
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear)
        return false;
    // "5" resets the kernel's high-water mark of the resident set.
    const bool written = std::fputs("5", clear) >= 0;
    // The close counts too, since the buffered write may only reach the kernel when the file is
    // closed.
    return std::fclose(clear) == 0 && written;
}

uint64_t peak_resident_memory_bytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1)
            break;
    std::fclose(status);
    return uint64_t{kib} * 1024;
}

void return_free_memory()
{
    malloc_trim(0);
}

const char* source_base_name(const char* path)
{
    const char* base = path;
    // Both separators count: "a\\b/c.cpp" gives "c.cpp", and a path ending in a separator gives an
    // empty string.
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

namespace {

struct AddressRange {
    uintptr_t begin;
    uintptr_t end;
};

// Read-only loadable segments of the main executable, where the linker places string literals.
std::vector<AddressRange> read_only_ranges()
{
    std::vector<AddressRange> ranges;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* out = static_cast<std::vector<AddressRange>*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                // Only loadable segments without write permission are kept.
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W))
                    continue;
                // dlpi_addr is the load offset, which a position-independent executable adds to
                // each segment's address.
                uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                out->push_back({begin, begin + ph.p_memsz});
            }
            return 1; // the first object reported is the executable itself
        },
        &ranges);
    return ranges;
}

} // namespace

bool is_static_literal(const void* address)
{
    // Read once, on the first call; literals inside shared libraries lie outside these ranges and
    // give false.
    static const std::vector<AddressRange> ranges = read_only_ranges();
    auto a = reinterpret_cast<uintptr_t>(address);
    for (const AddressRange& r : ranges) {
        if (a >= r.begin && a < r.end)
            return true;
    }
    return false;
}

} // namespace platform
