// Running another program to completion: started with an argument vector (no shell), its standard
// output relayed to ours as it arrives, then waited for. Blocks the calling thread until the
// program exits; nothing is kept afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ChildRunResult {
    exited,        // the program ran; its output was echoed and it has ended
    no_pipe,       // "Error creating pipe." was printed; the program ran with our standard output
    not_started,   // a line starting "Error creating process." was printed; nothing was echoed
};

// `arguments[0]` is the program's path. Standard input and error are not given to the program.
// When it cannot be started, the line printed names the path tried, why, and `purpose` (what the
// program was run for).
ChildRunResult run_and_echo(const std::vector<std::string>& arguments, std::string_view purpose);

// What a program run to completion by `run_captured` wrote and how it ended.
struct CapturedRun {
    bool started = false;
    int exit_code = -1; // -1 when it did not end by exiting (a signal)
    std::string out;
    std::string err;
};

// Runs `arguments[0]` with our environment changed by `environment_changes` ("NAME=value" sets a
// variable, a bare "NAME" removes it), keeping its standard output and error apart.
CapturedRun run_captured(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment_changes);

} // namespace platform
