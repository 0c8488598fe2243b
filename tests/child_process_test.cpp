#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <string>

TEST(ChildProcess, EchoesTheProgramsOutputAndWaitsForIt)
{
    testing::internal::CaptureStdout();
    const platform::ChildRunResult result = platform::run_and_echo({"/bin/sh", "-c", "echo first; echo second"});
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, platform::ChildRunResult::exited);
    EXPECT_EQ(echoed, "first\nsecond\n");
}

TEST(ChildProcess, AMissingProgramIsReportedAndTheCallerGoesOn)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/nonexistent/msdf-atlas-gen", "-font", "x.ttf"}, std::vector<std::string>{}}) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const platform::ChildRunResult result = platform::run_and_echo(arguments);
        const std::string echoed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error creating process.\n");
        EXPECT_EQ(result, platform::ChildRunResult::not_started);
        EXPECT_EQ(echoed, "");
    }
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    testing::internal::CaptureStdout();
    platform::run_and_echo({"/bin/echo", "a b", "$HOME", "\"quoted\"", ";ls"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a b $HOME \"quoted\" ;ls\n");
}
