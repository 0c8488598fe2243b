#include "engine/ShaderDefines.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>

TEST(ShaderDefines, AddReplacesAnExistingNameAndAppendsANewOne)
{
    const char* shadow = "SHADOW_MAP";
    ShaderDefines defines;
    ASSERT_TRUE(defines.add(shadow, ""));
    ASSERT_TRUE(defines.add("SAMPLES", "4"));
    EXPECT_EQ(defines.count, 2);
    EXPECT_EQ(defines.keys[0].data(), shadow); // a literal name is kept by address

    // The same name built at run time matches by length and bytes.
    const std::string same_name = "SHADOW_MAP";
    ASSERT_TRUE(defines.add(same_name.c_str(), "1"));
    EXPECT_EQ(defines.count, 2);
    EXPECT_STREQ(defines.value_at(0).data(), "1");
    EXPECT_STREQ(defines.value_at(1).data(), "4");

    // A prefix of a stored name is a different name.
    ASSERT_TRUE(defines.add("SHADOW", "2"));
    EXPECT_EQ(defines.count, 3);
    EXPECT_EQ(defines.index_of("SHADOW"), 2);
    EXPECT_EQ(defines.last().first - defines.first().first, 3);
}

TEST(ShaderDefines, ThirtyThirdDefineIsRefusedWithAnErrorLog)
{
    // A guard word right after the block shows any write past the table.
    struct Guarded {
        ShaderDefines defines;
        uint64_t guard = 0x5AFE5AFE5AFE5AFEull;
    } g;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(g.defines.add(("NAME_" + std::to_string(i)).c_str(), "v"));

    LogCapture capture;
    EXPECT_FALSE(g.defines.add("ONE_TOO_MANY", "v"));
    const std::string log = capture.text();

    EXPECT_EQ(g.defines.count, 32);
    EXPECT_FALSE(g.defines.contains("ONE_TOO_MANY"));
    EXPECT_STREQ(g.defines.keys[31].data(), "NAME_31");
    EXPECT_EQ(g.guard, 0x5AFE5AFE5AFE5AFEull);
    EXPECT_NE(log.find("[error] [FixedMap.h:"), std::string::npos) << log;
    EXPECT_NE(log.find("ONE_TOO_MANY"), std::string::npos) << log;

    // Replacing an existing define still works in a full block.
    EXPECT_TRUE(g.defines.add("NAME_3", "w"));
    EXPECT_STREQ(g.defines.value_at(3).data(), "w");
}

TEST(ShaderDefines, CopyOwnsItsOwnTexts)
{
    const std::string long_value(100, 'v');
    ShaderDefines original;
    original.add(std::string("RUNTIME_NAME").c_str(), long_value.c_str());

    ShaderDefines copy = original;
    original.add("RUNTIME_NAME", "changed");

    EXPECT_EQ(copy.count, 1);
    EXPECT_NE(copy.keys[0].data(), original.keys[0].data());
    EXPECT_NE(copy.values[0].data(), original.values[0].data());
    EXPECT_EQ(copy.value_at(0).data(), long_value);
}
