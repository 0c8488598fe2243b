// Ending the process without running destructors, and facts about the running executable.
#pragma once

#include <cstdint>

namespace platform {

// Flushes standard output and error, then ends the process at once with `code`.
[[noreturn]] void exit_process(int code);

// The part of a source path after its last '/' or '\\'; the whole path when it has neither.
const char* source_base_name(const char* path);

// Bytes of the process's memory that are in RAM now (its resident set); 0 when it cannot be read.
uint64_t resident_memory_bytes();

// Sets the process's highest resident set so far to what it is now; false when the system cannot.
bool reset_peak_resident_memory();

// The process's highest resident set since it started or since `reset_peak_resident_memory`, in
// bytes; 0 when it cannot be read.
uint64_t peak_resident_memory_bytes();

// Hands the memory the allocator holds free back to the system: what a step freed in the middle of
// the heap stays in RAM otherwise, where allocations of other sizes may never use it again.
void return_free_memory();

// True when `address` lies in the executable's read-only data, where string literals live.
// Heap, stack and writable static text is never taken for a literal.
bool is_static_literal(const void* address);

} // namespace platform
