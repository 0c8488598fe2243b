#include "engine/Logger.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstdio>
#include <optional>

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
    for (const Case& c : cases) {
        logger.set_location(c.path, 222);
        EXPECT_STREQ(logger.location, c.expected) << c.path;
    }
}

TEST(Logger, NothingIsPrintedWhileLoggingIsOff)
{
    testing::internal::CaptureStdout();
    LOG_INFO("hidden {}", 1);
    LOG_WARN("hidden");
    LOG_ERROR("hidden");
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
        ASSERT_GE(out.size(), tail.size()) << out;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
        EXPECT_EQ(out.front(), '[');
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
    const Case cases[] = {
        {[] { LOG_INFO("slot {} of {}", 3, 10); }, __LINE__, ""},
        {[] { LOG_WARN("slot {} of {}", 3, 10); }, __LINE__, ""},
        {[] { LOG_ERROR("Cannot decode audio file {}", "music.mp3"); }, __LINE__,
         "[logger_test.cpp:{}] Cannot decode audio file music.mp3\n"},
        {[] { LOG_ERROR("{}\n\n", "0:1(1): error: syntax error"); }, __LINE__,
         "[logger_test.cpp:{}] 0:1(1): error: syntax error\n"},
    };
    for (bool logging_on : {false, true}) {
        for (const Case& c : cases) {
            std::optional<LogCapture> capture;
            if (logging_on)
                capture.emplace();
            testing::internal::CaptureStderr();
            c.emit();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, fmt::format(fmt::runtime(c.expected), c.line)) << "logging on: " << logging_on;
        }
    }
}
