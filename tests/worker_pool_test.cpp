#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Whichever thread claims a task runs it, exactly once: the maker's claims race the helpers'. A
// task the maker takes has run when `take` says so; one a helper is running is left to it. After
// `abandon` no task starts any more. Each helper is held inside the first task it claims until the
// maker has abandoned the batch, so at most one task per helper may run on a helper: any more would
// have started after `abandon`.
TEST(WorkerPool, EveryTaskRunsOnceAndNoneStartsAfterAbandon)
{
    constexpr size_t count = 500;
    constexpr int32_t helpers = 3;
    const std::thread::id maker = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> helper_runs{0};
        std::atomic<bool> gate{false};
        {
            WorkerPool pool(helpers);
            auto batch = std::make_shared<TaskBatch>(count, [&](size_t index) {
                ++runs[index];
                if (std::this_thread::get_id() == maker)
                    return;
                ++helper_runs;
                while (!gate.load())
                    std::this_thread::yield();
            });
            pool.share(batch, helpers);
            // The maker needs every third task, from the last back, then gives up on the rest.
            for (size_t index = count; index-- > 0;) {
                if (index % 3 == 0 && batch->take(index)) {
                    EXPECT_EQ(runs[index], 1) << index;
                }
            }
            batch->abandon();
            gate = true;
        } // the pool's threads have ended
        EXPECT_LE(helper_runs, helpers);
        for (size_t index = 0; index < count; ++index) {
            EXPECT_LE(runs[index], 1) << index;
            if (index % 3 == 0) {
                EXPECT_EQ(runs[index], 1) << index;
            }
        }
    }
}

// Without helpers every task runs on the maker's thread when it takes or finishes it, and only once.
TEST(WorkerPool, MakerRunsWhatNoHelperTook)
{
    std::vector<int> runs(4);
    TaskBatch batch(runs.size(), [&](size_t index) { ++runs[index]; });
    EXPECT_TRUE(batch.take(2));
    EXPECT_TRUE(batch.take(2));
    EXPECT_TRUE(batch.finish(3));
    EXPECT_TRUE(batch.finish(3));
    EXPECT_TRUE(batch.take(3));
    batch.abandon();
    EXPECT_FALSE(batch.take(1));
    EXPECT_FALSE(batch.finish(0));
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1, 1}));
}

// `finish` on a task a helper is running waits until the helper is done with it, where `take` leaves
// it to the helper at once.
TEST(WorkerPool, FinishWaitsForTheHelperRunningTheTask)
{
    std::atomic<bool> started{false}, may_end{false}, ended{false};
    std::atomic<int> runs{0};
    WorkerPool pool(1);
    auto batch = std::make_shared<TaskBatch>(1, [&](size_t) {
        ++runs;
        started = true;
        while (!may_end)
            std::this_thread::yield();
        ended = true;
    });
    pool.share(batch, 1);
    // The bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_TRUE(started);
    EXPECT_FALSE(batch->take(0));
    // Lets the helper end a while after the maker has begun waiting for it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        may_end = true;
    });
    EXPECT_TRUE(batch->finish(0));
    EXPECT_TRUE(ended);
    release.join();
    EXPECT_EQ(runs, 1);
}

// A helper that is about to sleep when a batch is shared must still take it up: the sharer wakes
// nobody while a helper is looking for work, in a session or after one. Batches shared at moments
// around the end of a helper's looking, and of the session, are all run by helpers alone.
TEST(WorkerPool, EveryBatchIsTakenUpAroundASession)
{
    static constexpr size_t count = 8;
    const auto run_by_helpers = [](WorkerPool& pool) {
        std::vector<std::atomic<int>> runs(count);
        auto batch = std::make_shared<TaskBatch>(count, [&runs](size_t index) { ++runs[index]; });
        pool.share(batch, pool.thread_count());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t index = 0; index < count; ++index)
            while (runs[index] == 0 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
        for (size_t index = 0; index < count; ++index)
            EXPECT_EQ(runs[index], 1) << index;
    };
    for (const int pause_us : {0, 50, 1000, 4900, 5000, 5100, 8000}) {
        SCOPED_TRACE(pause_us);
        WorkerPool pool(2);
        {
            const WorkerPool::Session session(pool);
            run_by_helpers(pool);
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
            run_by_helpers(pool);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        run_by_helpers(pool);
        std::optional<WorkerPool::Session> session(pool);
        run_by_helpers(pool);
        session.reset();
        run_by_helpers(pool);
    }
}
