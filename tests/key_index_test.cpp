#include "engine/KeyIndex.h"

#include <gtest/gtest.h>

#include <cstdint>

// Keys that share their low bits collide in a small table, so probing and growth both run.
uint64_t spread_key(uint64_t i)
{
    return (i + 1) << 40 | 7;
}

TEST(KeyIndex, KeepsTheFirstValueOfEachKeyThroughGrowthAndResets)
{
    KeyIndex index;
    EXPECT_FALSE(index.contains(5));
    // Told of 4 keys, given 1000: the table grows and keeps every key.
    index.reset(4);
    for (uint64_t i = 0; i < 1000; ++i) {
        const KeyIndex::Found found = index.find_or_insert(spread_key(i), static_cast<uint32_t>(i));
        EXPECT_TRUE(found.inserted);
        EXPECT_EQ(found.value, i);
    }
    EXPECT_EQ(index.size(), 1000u);
    for (uint64_t i = 0; i < 1000; ++i) {
        const KeyIndex::Found again = index.find_or_insert(spread_key(i), 99999);
        EXPECT_FALSE(again.inserted);
        EXPECT_EQ(again.value, i);
        EXPECT_TRUE(index.contains(spread_key(i)));
    }
    EXPECT_FALSE(index.contains(spread_key(1000)));

    // A reset to fewer keys forgets the old ones, though it keeps the larger storage.
    index.reset(2);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.contains(spread_key(3)));
    EXPECT_TRUE(index.find_or_insert(spread_key(3), 1).inserted);
    EXPECT_TRUE(index.contains(spread_key(3)));
}
