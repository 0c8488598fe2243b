/*
 * Flushes stdout, captures it through gtest and raises logging to info. text ends the capture once
 * and silences logging again; the destructor does the same if text never ran.
 */
#include "support/LogCapture.h"

#include "engine/Logger.h"

#include <cstdio>
#include <gtest/gtest.h>

LogCapture::LogCapture()
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    spdlog::set_level(spdlog::level::info);
}

LogCapture::~LogCapture()
{
    if (capturing)
        text();
}

std::string LogCapture::text()
{
    silence_logging();
    capturing = false;
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
