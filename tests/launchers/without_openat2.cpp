// Runs a program where openat2 fails with the error given, as an older kernel or gVisor (ENOSYS) or an
// older container seccomp profile (EPERM) refuse it: to try the loaders as they run there.
//
//   without_openat2 ENOSYS|EPERM /path/to/program [arguments...]

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

#if defined(__x86_64__)
constexpr uint32_t own_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t own_architecture = AUDIT_ARCH_AARCH64;
#else
#error "the audit architecture of this processor is not known here"
#endif

// The errno named `name`, or 0 for a name not offered.
uint32_t error_named(std::string_view name)
{
    if (name == "ENOSYS")
        return ENOSYS;
    if (name == "EPERM")
        return EPERM;
    return 0;
}

// Makes openat2 fail with `error` in this process and all it runs; every other call, and calls of
// another architecture (numbered otherwise), go through.
bool refuse_openat2(uint32_t error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, own_architecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges, a filter may only be installed by a process that cannot gain any.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const uint32_t error = argc >= 3 ? error_named(argv[1]) : 0;
    if (error == 0) {
        std::fprintf(stderr, "usage: %s ENOSYS|EPERM /path/to/program [arguments...]\n", argv[0]);
        return 2;
    }
    if (!refuse_openat2(error)) {
        std::fprintf(stderr, "%s: cannot install the seccomp filter: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[2], std::strerror(errno));
    return 1;
}
