#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

// Whichever thread claims a task runs it, exactly once: the maker's claims race the helpers', and
// after `settle` no task starts any more (what has run by then is all that ever runs).
TEST(WorkerPool, EveryTaskRunsOnceAndNoneStartsAfterSettle)
{
    constexpr size_t count = 500;
    std::vector<std::atomic<int>> runs(count);
    std::vector<int> settled(count);
    for (int round = 0; round < 20; ++round) {
        for (auto& r : runs)
            r = 0;
        {
            WorkerPool pool(3);
            auto batch = std::make_shared<TaskBatch>(count, [&](size_t index) { ++runs[index]; });
            pool.share(batch, 3);
            // The maker needs every third task, from the last back, then gives up on the rest.
            for (size_t index = count; index-- > 0;)
                if (index % 3 == 0) {
                    batch->finish(index);
                    ASSERT_EQ(runs[index], 1) << index;
                }
            batch->settle();
            for (size_t index = 0; index < count; ++index)
                settled[index] = runs[index];
        } // the pool's threads have ended: a helper that started late found nothing to run
        for (size_t index = 0; index < count; ++index) {
            ASSERT_LE(settled[index], 1) << index;
            ASSERT_EQ(runs[index], settled[index]) << index;
        }
    }
}

// Without helpers every task runs on the maker's thread when it asks for it.
TEST(WorkerPool, MakerRunsWhatNoHelperTook)
{
    std::vector<int> runs(4);
    TaskBatch batch(runs.size(), [&](size_t index) { ++runs[index]; });
    batch.finish(2);
    batch.finish(2);
    batch.settle();
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1, 0}));
}
