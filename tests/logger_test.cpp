/*
 * Tests the logging macros and Logger::set_location. The location shown is the file's base name
 * and line, whether the path uses Unix, Windows or mixed separators. Nothing reaches standard
 * output while no LogCapture is live. A statement prints a prefix line ending in its level and
 * location, then its message line. Error statements also reach standard error as one line, whether
 * logging is on or off. Two threads logging at once never split each other's statements. Each case
 * table stores the __LINE__ of its own lambda, so the expected location is the line where that
 * macro was expanded.
 */
#include "engine/Logger.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(Logger, LocationIsBaseNameColonLine)
{
    Logger logger;
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/dev/project/src/main.cpp", "main.cpp:222"},
        {"C:\\dev\\project\\src\\main.cpp", "main.cpp:222"},
        {"src\\engine/WAlloc.h", "WAlloc.h:222"},
        {"main.cpp", "main.cpp:222"},
    };
    // Every path expects "main.cpp:222", because only the part after the last separator is kept.
    // The third path mixes '\\' and '/', so the later '/' decides.
    for (const Case& c : cases) {
        logger.set_location(c.path, 222);
        // STREQ compares the characters, so location is read as a C string rather than compared as
        // a pointer.
        EXPECT_STREQ(logger.location, c.expected) << c.path;
    }
}

TEST(Logger, NothingIsPrintedWhileLoggingIsOff)
{
    testing::internal::CaptureStdout();
    LOG_INFO("hidden {}", 1);
    LOG_WARN("hidden");
    LOG_ERROR("hidden");
    // Flushing before reading makes sure anything still buffered in stdout lands in the capture
    // and fails the check.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Logger, StatementPrintsPrefixLineThenMessageAndNewline)
{
    struct Case {
        void (*emit)();
        int line;
        const char* level_name;
    };
    // Each case sits on one line, so the __LINE__ stored beside the lambda equals the line the
    // macro inside it expands on.
    const Case cases[] = {
        {[] { LOG_INFO("slot {} of {}", 3, 10); }, __LINE__, "info"},
        {[] { LOG_WARN("slot {} of {}", 3, 10); }, __LINE__, "warning"},
        {[] { LOG_ERROR("slot {} of {}", 3, 10); }, __LINE__, "error"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        c.emit();
        const std::string out = capture.text();

        // The default logger's stock pattern "[date time] [level] " comes before the location.
        const std::string tail = fmt::format("] [{}] [logger_test.cpp:{}] \nslot 3 of 10\n", c.level_name, c.line);
        // The assertion stops the case before the substr below, because out.size() - tail.size()
        // would wrap around for an output shorter than the tail.
        ASSERT_GE(out.size(), tail.size()) << out;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
        EXPECT_EQ(out.front(), '[');
        // Exactly two line ends are expected: one after the prefix and one after the message. For
        // example, "[date time] [info] [logger_test.cpp:53] \nslot 3 of 10\n" has two.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    }
}

TEST(Logger, ErrorStatementsReachStandardErrorOnceWhateverTheLevel)
{
    struct Case {
        void (*emit)();
        int line;
        const char* expected;
    };
    // Info and warning expect nothing on standard error. The last case's message ends in two extra
    // line ends, yet the expected line ends in just one.
    const Case cases[] = {
        {[] { LOG_INFO("slot {} of {}", 3, 10); }, __LINE__, ""},
        {[] { LOG_WARN("slot {} of {}", 3, 10); }, __LINE__, ""},
        {[] { LOG_ERROR("Cannot decode audio file {}", "music.mp3"); }, __LINE__,
         "[logger_test.cpp:{}] Cannot decode audio file music.mp3\n"},
        {[] { LOG_ERROR("{}\n\n", "0:1(1): error: syntax error"); }, __LINE__,
         "[logger_test.cpp:{}] 0:1(1): error: syntax error\n"},
    };
    // Each case runs with logging off and then on, so standard error must come out the same
    // whether or not a LogCapture is live.
    for (bool logging_on : {false, true}) {
        for (const Case& c : cases) {
            std::optional<LogCapture> capture;
            if (logging_on)
                capture.emplace();
            testing::internal::CaptureStderr();
            c.emit();
            const std::string err = testing::internal::GetCapturedStderr();
            // The expected texts are not compile-time literals, so fmt::runtime is needed to fill
            // their "{}" with the case's line. The empty texts have no placeholder and stay empty.
            EXPECT_EQ(err, fmt::format(fmt::runtime(c.expected), c.line)) << "logging on: " << logging_on;
        }
    }
}

// The directory watcher reports from its own thread while the main thread logs. Every statement must
// come out whole, its prefix line naming its own place and level, whichever thread made it.
TEST(Logger, StatementsFromTwoThreadsAtOnceComeOutWholeWithTheirOwnPlace)
{
    constexpr int statements = 400;
    struct Source {
        void (*emit)(int);
        int line;
        const char* level_name;
        const char* text;
    };
    const Source sources[] = {
        {[](int i) { LOG_INFO("main thread {}", i); }, __LINE__, "info", "main thread"},
        {[](int i) { LOG_ERROR("watcher thread {}", i); }, __LINE__, "error", "watcher thread"},
    };

    LogCapture capture;
    testing::internal::CaptureStderr();
    // waiting counts the threads that have not yet started. Each thread decrements it and then
    // spins until it reaches 0, so neither begins logging before the other is ready.
    std::atomic<int> waiting = 2;
    std::vector<std::thread> threads;
    // emit is captured by value, so the threads do not depend on the loop's reference to source.
    for (const Source& source : sources)
        threads.emplace_back([&waiting, emit = source.emit] {
            // Both start together, so their statements overlap.
            --waiting;
            while (waiting.load() > 0) {
            }
            for (int i = 0; i < statements; ++i)
                emit(i);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = capture.text();

    // Standard output: a prefix line, then the message line, for every statement.
    std::istringstream out_lines(out);
    std::string prefix, message;
    int next[2] = {0, 0};
    int read = 0;
    // Lines are read in pairs. A statement torn by the other thread would pair the wrong lines and
    // fail the source lookup or the checks below.
    while (std::getline(out_lines, prefix) && std::getline(out_lines, message)) {
        ++read;
        const auto from = std::find_if(std::begin(sources), std::end(sources), [&](const Source& s) {
            // rfind with position 0 only matches at the start, so this tests whether the message
            // line begins with the source's text.
            return message.rfind(s.text, 0) == 0;
        });
        ASSERT_NE(from, std::end(sources)) << "statement " << read << " message line: " << message;
        const size_t k = static_cast<size_t>(from - std::begin(sources));
        // next[k] is the number the source should send next, so each thread's messages must arrive
        // in order 0 to 399.
        EXPECT_EQ(message, fmt::format("{} {}", from->text, next[k])) << "statement " << read;
        const std::string tail = fmt::format("] [{}] [logger_test.cpp:{}] ", from->level_name, from->line);
        ASSERT_GE(prefix.size(), tail.size()) << "statement " << read << " prefix line: " << prefix;
        EXPECT_EQ(prefix.substr(prefix.size() - tail.size()), tail) << "statement " << read << ": " << message;
        ++next[k];
    }
    // Two sources of 400 statements each make 800 prefix-and-message pairs.
    EXPECT_EQ(read, 2 * statements);
    EXPECT_EQ(next[0], statements);
    EXPECT_EQ(next[1], statements);

    // Standard error: one line for each error statement, naming its place.
    std::string expected_err;
    // Only the watcher's LOG_ERROR statements go to standard error, each as one line, in the order
    // the watcher sent them.
    for (int i = 0; i < statements; ++i)
        expected_err += fmt::format("[logger_test.cpp:{}] watcher thread {}\n", sources[1].line, i);
    EXPECT_EQ(err, expected_err);
}
