/*
 * Runs a program through posix_spawn, without a shell, in two ways. run_and_echo gives the child
 * /dev/null as standard input and error and a pipe as standard output, copies that pipe to our
 * stdout until the child closes it, then reaps the child. run_captured gives the child separate
 * pipes for output and error, reads both with poll into a CapturedRun, and passes an environment
 * built from ours plus the requested changes. Both block until the child exits, and every pipe is
 * made with O_CLOEXEC, so the child keeps only the ends its file actions assign.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to posix_spawn by run_and_echo and copied by
// changed_environment.
extern char** environ;

namespace platform {
namespace {

// Copies until end of file or a read error, retrying on EINTR and flushing after each chunk so the
// child's output shows as it arrives.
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

// Retries waitpid when a signal interrupts it and returns the raw status for the W* macros.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Our environment with the changes applied: "NAME=value" replaces or adds, "NAME" removes.
std::vector<std::string> changed_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    // The text before the first '='; a bare "HOME" has no '=', so substr keeps the whole name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || name_of(change) == name_of(text);
        // An entry is dropped when any change names it, whether that change sets or removes the
        // variable.
        if (!changed)
            result.push_back(text);
    }
    // Only the "NAME=value" changes are appended; with {"LANG=C", "HOME"}, both LANG and HOME are
    // dropped from the copy and only "LANG=C" is added.
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// The pointers point into `texts`, which must stay alive and unchanged while they are used; the
// trailing null ends the array, as argv and envp require.
std::vector<char*> pointers_to(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes until the program has closed them, so neither can fill up and stall it.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* targets[2] = {&out, &err};
    int open_count = 2;
    char chunk[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe that has ended has fd -1, which poll ignores and reports with no events.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file, or a read error, takes the pipe out of the loop; the loop ends when
            // both are out.
            if (n <= 0) {
                fds[i].fd = -1;
                --open_count;
            } else {
                targets[i]->append(chunk, static_cast<size_t>(n));
            }
        }
    }
}

void report_not_started(std::string_view program, int error, std::string_view purpose)
{
    std::fprintf(stderr, "Error creating process. Could not start %.*s (%s) for %.*s.\n",
                 static_cast<int>(program.size()), program.data(), std::strerror(error),
                 static_cast<int>(purpose.size()), purpose.data());
}

} // namespace

ChildRunResult run_and_echo(const std::vector<std::string>& arguments, std::string_view purpose)
{
    if (arguments.empty()) {
        std::fprintf(stderr, "Error creating process. No program given for %.*s.\n", static_cast<int>(purpose.size()),
                     purpose.data());
        return ChildRunResult::not_started;
    }
    int pipe_ends[2] = {-1, -1};
    // Without a pipe the child still runs, writing straight to our standard output.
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

    // Output we have buffered is written first, so it comes before anything the child writes to
    // the same stream.
    std::fflush(stdout);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must be closed, or the pipe would always have a writer and
    // echo_until_end would never reach end of file.
    if (piped)
        close(pipe_ends[1]);
    if (spawned != 0) {
        report_not_started(arguments[0], spawned, purpose);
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


CapturedRun run_captured(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment_changes)
{
    CapturedRun run;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // When there are no arguments or a pipe cannot be made, the result has started false and
    // nothing is run.
    if (arguments.empty() || pipe2(out_pipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<char*> argv = pointers_to(arguments);
    const std::vector<std::string> environment = changed_environment(environment_changes);
    std::vector<char*> envp = pointers_to(environment);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The write ends close here for the same reason as in run_and_echo: read_both stops only once
    // every writer is gone.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned == 0) {
        run.started = true;
        read_both(out_pipe[0], err_pipe[0], run.out, run.err);
        const int status = wait_for(pid);
        // A child killed by a signal gets -1, as CapturedRun documents.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    return run;
}

} // namespace platform
