#include "engine/Logger.h"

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
