#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

// Whichever thread claims a task runs it, exactly once: the maker's claims race the helpers'. A
// task the maker takes has run when `take` says so; one a helper is running is left to it. After
// `abandon` no task starts any more: the ones begun by then are all that ever run.
TEST(WorkerPool, EveryTaskRunsOnceAndNoneStartsAfterAbandon)
{
    constexpr size_t count = 500;
    std::vector<std::atomic<int>> starts(count), runs(count);
    std::vector<int> begun(count);
    for (int round = 0; round < 20; ++round) {
        for (size_t index = 0; index < count; ++index)
            starts[index] = runs[index] = 0;
        {
            WorkerPool pool(3);
            auto batch = std::make_shared<TaskBatch>(count, [&](size_t index) {
                ++starts[index];
                ++runs[index];
            });
            pool.share(batch, 3);
            // The maker needs every third task, from the last back, then gives up on the rest.
            for (size_t index = count; index-- > 0;) {
                if (index % 3 == 0 && batch->take(index)) {
                    ASSERT_EQ(runs[index], 1) << index;
                }
            }
            batch->abandon();
            for (size_t index = 0; index < count; ++index)
                begun[index] = starts[index];
        } // the pool's threads have ended
        for (size_t index = 0; index < count; ++index) {
            ASSERT_LE(begun[index], 1) << index;
            ASSERT_EQ(runs[index], begun[index]) << index;
        }
    }
}

// Without helpers every task runs on the maker's thread when it takes it, and only once.
TEST(WorkerPool, MakerRunsWhatNoHelperTook)
{
    std::vector<int> runs(4);
    TaskBatch batch(runs.size(), [&](size_t index) { ++runs[index]; });
    EXPECT_TRUE(batch.take(2));
    EXPECT_TRUE(batch.take(2));
    batch.abandon();
    EXPECT_FALSE(batch.take(1));
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1, 0}));
}
