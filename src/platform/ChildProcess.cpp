#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

void echo_until_end(int fd)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::fwrite(chunk, 1, static_cast<size_t>(n), stdout);
        std::fflush(stdout);
    }
}

void wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildRunResult run_and_echo(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        std::fprintf(stderr, "Error creating process.\n");
        return ChildRunResult::not_started;
    }
    int pipe_ends[2] = {-1, -1};
    const bool piped = pipe2(pipe_ends, O_CLOEXEC) == 0;
    if (!piped)
        std::fprintf(stderr, "Error creating pipe.\n");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (piped)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::fflush(stdout);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (piped)
        close(pipe_ends[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "Error creating process.\n");
        if (piped)
            close(pipe_ends[0]);
        return ChildRunResult::not_started;
    }
    if (piped) {
        echo_until_end(pipe_ends[0]);
        close(pipe_ends[0]);
    }
    wait_for(pid);
    return piped ? ChildRunResult::exited : ChildRunResult::no_pipe;
}

} // namespace platform
