/*
 * Checks that SmallVector<int*, 20> keeps its first 20 appends in the inline items array, that the
 * 21st moves all 21 into spill, where indexing then looks, and that a copy keeps the spilled
 * elements.
 */
#include "engine/SmallVector.h"

#include <gtest/gtest.h>

TEST(SmallVector, ItemsStayInPlaceUpToNAndAllMoveToTheSpillListAfter)
{
    SmallVector<int*, 20> list;
    int values[21];
    for (int i = 0; i < 20; ++i)
        list.append(&values[i]);

    EXPECT_EQ(list.count, 20u);
    EXPECT_TRUE(list.spill.empty());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(&list[i], &list.items[i]);

    list.append(&values[20]);
    EXPECT_EQ(list.count, 21u);
    ASSERT_EQ(list.spill.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(&list[i], &list.spill[i]);
        EXPECT_EQ(list[i], &values[i]);
    }

    const SmallVector<int*, 20> copy = list;
    EXPECT_EQ(copy.count, 21u);
    EXPECT_EQ(copy[20], &values[20]);
}
