/*
 * Tests the platform helpers that start another program. run_and_echo passes the child's standard
 * output straight through to this process's standard output and returns only after the child has
 * finished. When the program cannot start, it prints one line to standard error and returns
 * not_started instead of failing. run_captured keeps the child's standard output and standard
 * error as strings, along with the exit code. It also takes a list of environment changes for the
 * child.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>

TEST(ChildProcess, EchoesTheProgramsOutputAndWaitsForIt)
{
    // Capture starts before the call, and the text is read only after it returns, so the full
    // expected text is there only because the call waited for the child.
    testing::internal::CaptureStdout();
    const platform::ChildRunResult result =
        platform::run_and_echo({"/bin/sh", "-c", "echo first; echo second"}, "a test");
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, platform::ChildRunResult::exited);
    EXPECT_EQ(echoed, "first\nsecond\n");
}

// The line names the program tried, why it did not start, and what it was for.
TEST(ChildProcess, AProgramThatCannotStartIsReportedAndTheCallerGoesOn)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // Three ways to fail: a path that does not exist, an existing file that cannot be run
    // (/dev/null gives "Permission denied"), and an empty argument list that names no program.
    const Case cases[] = {
        {{"/nonexistent/msdf-atlas-gen", "-font", "x.ttf"},
         "Error creating process. Could not start /nonexistent/msdf-atlas-gen (No such file or directory) for the "
         "atlas of x.ttf.\n"},
        {{"/dev/null"},
         "Error creating process. Could not start /dev/null (Permission denied) for the atlas of x.ttf.\n"},
        {{}, "Error creating process. No program given for the atlas of x.ttf.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const platform::ChildRunResult result = platform::run_and_echo(c.arguments, "the atlas of x.ttf");
        const std::string echoed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(result, platform::ChildRunResult::not_started);
        // A child that never ran must leave nothing on standard output.
        EXPECT_EQ(echoed, "");
    }
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    testing::internal::CaptureStdout();
    // Each argument reaches /bin/echo as one argv entry, and echo joins them with single spaces.
    // So the spaces, "$HOME", the quotes and ";ls" coming back as typed shows that no shell parsed
    // them.
    platform::run_and_echo({"/bin/echo", "a b", "$HOME", "\"quoted\"", ";ls"}, "a test");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a b $HOME \"quoted\" ;ls\n");
}

TEST(ChildProcess, CapturedRunKeepsBothStreamsTheCodeAndTheChangedEnvironment)
{
    // Set in this process so the child would inherit it. The bare name "QTEST_REMOVED" in the
    // change list removes it, so ${QTEST_REMOVED:-gone} expands to "gone", while "QTEST_SET=set "
    // adds a variable.
    setenv("QTEST_REMOVED", "still here", 1);
    // More than a pipe holds on each stream, so reading one while the other fills must not stall.
    const platform::CapturedRun run = platform::run_captured(
        {"/bin/sh", "-c",
         "echo \"$QTEST_SET${QTEST_REMOVED:-gone}\"; echo err >&2; head -c 200000 /dev/zero; "
         "head -c 200000 /dev/zero >&2; exit 3"},
        {"QTEST_SET=set ", "QTEST_REMOVED"});
    // Removed again so later tests do not inherit it.
    unsetenv("QTEST_REMOVED");
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out.substr(0, 9), "set gone\n");
    // "set gone\n" is 9 bytes, followed by the 200000 zero bytes from head.
    EXPECT_EQ(run.out.size(), 9u + 200000u);
    EXPECT_EQ(run.err.substr(0, 4), "err\n");
    EXPECT_EQ(run.err.size(), 4u + 200000u);

    // A missing program gives started == false and does not throw.
    EXPECT_FALSE(platform::run_captured({"/nonexistent/program"}, {}).started);
}
