/*
 * Checks that platform::exit_process flushes buffered stderr and exits with the code given, and
 * that a failing engine run asks to quit with exit code 1.
 */
#include "platform/Process.h"
#include "support/HeadlessEngine.h"
#include "engine/sequencer/DebugGui.h"

#include <cstdio>
#include <gtest/gtest.h>

TEST(ProcessExit, FlushesBufferedOutputAndKeepsTheCode)
{
    auto buffered_exit = [](int code) {
        static char buffer[256];
        // Fully buffered stderr holds "last words" until a flush, so the death test finds it only
        // if exit_process flushes.
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::fputs("last words", stderr);
        platform::exit_process(code);
    };
    EXPECT_EXIT(buffered_exit(0), testing::ExitedWithCode(0), "last words");
    EXPECT_EXIT(buffered_exit(3), testing::ExitedWithCode(3), "last words");
}

TEST_F(EngineTest, FailureEndsTheRunWithANonZeroCode)
{
    EXPECT_EQ(engine->exit_code, 0);
    engine->fail();
    EXPECT_EQ(engine->gui->quit, 1);
    EXPECT_EQ(engine->exit_code, 1);
}
