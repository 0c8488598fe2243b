// The program's log front end over spdlog. Every statement prints "[file:line] " on the default
// logger, then its message and a newline on the "console" logger. Levels start off (see main), so
// error statements also write "[file:line] message" to standard error, whatever the level: a
// failure must reach the user even while logging is off.
// Use the LOG_INFO / LOG_WARN / LOG_ERROR macros; they name the calling source file and line.
// Any thread may log: a statement holds the logger for its whole output, so statements of two
// threads never mix (a statement's arguments must not log).
#pragma once

#include "engine/InlineString.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <spdlog/spdlog.h>

struct Logger {
    InlineString<1024> location_buffer;
    const char* location = "";
    std::shared_ptr<spdlog::logger> console;
    // Held for one statement: it guards the location and keeps the statement's lines together.
    std::mutex statement_mutex;

    Logger();

    // Builds "path:line" in the location buffer; `location` points past the path's last separator.
    // Statements call it holding `statement_mutex`.
    void set_location(const char* path, int line);
    // One line on standard error: the current location and the message without its trailing line ends.
    void report_error(std::string_view message) const;

    template <typename... Args>
    void log(spdlog::level::level_enum level, int line, const char* path, fmt::format_string<Args...> format,
             Args&&... args)
    {
        std::lock_guard guard(statement_mutex);
        set_location(path, line);
        spdlog::default_logger_raw()->log(level, "[{}] ", location);
        if (level >= spdlog::level::err) {
            const std::string message = fmt::format(format, std::forward<Args>(args)...);
            report_error(message);
            console->info("{}", message);
        } else {
            console->info(format, std::forward<Args>(args)...);
        }
        console->info("{}", '\n');
    }

    template <typename... Args>
    void info(int line, const char* path, fmt::format_string<Args...> format, Args&&... args)
    {
        log(spdlog::level::info, line, path, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(int line, const char* path, fmt::format_string<Args...> format, Args&&... args)
    {
        log(spdlog::level::warn, line, path, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(int line, const char* path, fmt::format_string<Args...> format, Args&&... args)
    {
        log(spdlog::level::err, line, path, format, std::forward<Args>(args)...);
    }
};

extern Logger* g_logger;

// Switches every registered logger, and those made later, off.
void silence_logging();

#define LOG_INFO(...) g_logger->info(__LINE__, __FILE__, __VA_ARGS__)
#define LOG_WARN(...) g_logger->warn(__LINE__, __FILE__, __VA_ARGS__)
#define LOG_ERROR(...) g_logger->error(__LINE__, __FILE__, __VA_ARGS__)
