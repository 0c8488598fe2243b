/*
 * Sets up the shared "console" logger with a bare pattern, builds the "file:line" text that each
 * statement prints, and writes error messages to standard error as single lines.
 */
#include "engine/Logger.h"

#include "platform/Process.h"

#include <cstdio>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

Logger* g_logger = nullptr;

Logger::Logger()
{
    // Reuses a "console" logger that is already registered, because spdlog refuses a second logger
    // of the same name.
    console = spdlog::get("console");
    if (!console)
        console = spdlog::stdout_color_mt("console", spdlog::color_mode::automatic);
    // "%v" prints only the message, so the statement's own prefix and newline are its whole
    // framing.
    console->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, std::string()));
}

void Logger::set_location(const char* path, int line)
{
    location_buffer.assign(path);
    location_buffer.append(":");
    location_buffer.append(std::to_string(line).c_str());
    // `location` points into location_buffer and holds only until the next set_location.
    location = platform::source_base_name(location_buffer.data());
}

void Logger::report_error(std::string_view message) const
{
    // Trailing line ends are stripped, so fprintf's newline ends exactly one line: "oops\r\n"
    // prints as "oops".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::fprintf(stderr, "[%s] %.*s\n", location, static_cast<int>(message.size()), message.data());
}

void silence_logging()
{
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->set_level(spdlog::level::off); });
    spdlog::set_level(spdlog::level::off);
}
