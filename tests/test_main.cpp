// Test entry: the log front end exists, switched off, exactly as in the program.
#include "engine/Logger.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    g_logger = new Logger();
    silence_logging();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
