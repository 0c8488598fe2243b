// Switches logging on and captures standard output (where both loggers write) for one test.
// `text` switches logging off again, as the program runs it, and returns what was written.
#pragma once

#include <string>

struct LogCapture {
    bool capturing = true;

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text();
};
