#include "engine/WorkerPool.h"

#include <algorithm>
#include <chrono>

TaskBatch::TaskBatch(size_t count, std::function<void(size_t)> run)
    : run(std::move(run)), count(count), states(std::make_unique<std::atomic<uint8_t>[]>(count))
{
}

bool TaskBatch::claim(size_t index)
{
    uint8_t expected = waiting;
    return states[index].compare_exchange_strong(expected, running, std::memory_order_acquire);
}

void TaskBatch::run_claimed(size_t index)
{
    run(index);
    states[index].store(done, std::memory_order_release);
    states[index].notify_all();
}

bool TaskBatch::take(size_t index)
{
    if (!claim(index))
        return states[index].load(std::memory_order_acquire) == done;
    run_claimed(index);
    return true;
}

bool TaskBatch::finish(size_t index)
{
    if (claim(index)) {
        run_claimed(index);
        return true;
    }
    uint8_t state = states[index].load(std::memory_order_acquire);
    for (; state == running; state = states[index].load(std::memory_order_acquire))
        states[index].wait(running, std::memory_order_acquire);
    return state == done;
}

void TaskBatch::abandon()
{
    for (size_t index = 0; index < count; ++index) {
        uint8_t expected = waiting;
        states[index].compare_exchange_strong(expected, abandoned, std::memory_order_relaxed);
    }
}

void TaskBatch::help()
{
    for (size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1))
        if (claim(index))
            run_claimed(index);
}

WorkerPool::WorkerPool(int32_t thread_count)
{
    for (int32_t t = 0; t < thread_count; ++t)
        threads.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void WorkerPool::share(const std::shared_ptr<TaskBatch>& batch, int32_t helpers)
{
    helpers = std::min(helpers, thread_count());
    if (helpers <= 0)
        return;
    {
        std::lock_guard lock(mutex);
        queue.insert(queue.end(), static_cast<size_t>(helpers), batch);
        queued = queue.size();
    }
    // A lingering helper takes the batch without a wake. Otherwise one wake here; each helper wakes
    // the next while work is queued, so the sharing thread pays for a single system call. (A helper
    // that stops lingering after this looks at the queue under the lock before it sleeps.)
    if (lingering.load() == 0)
        wake.notify_one();
}

void WorkerPool::linger()
{
    // Waking a sleeping helper costs the sharing thread a system call, and the helper a scheduling
    // delay that often lets the sharer do the work itself. Yielding while looking leaves the
    // processor to anyone who needs it; the bound keeps a long session from keeping helpers up.
    constexpr auto linger_time = std::chrono::milliseconds(5);
    ++lingering;
    const auto until = std::chrono::steady_clock::now() + linger_time;
    while (queued.load() == 0 && sessions.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    --lingering;
}

void WorkerPool::serve()
{
    for (bool worked = false;; worked = true) {
        if (worked)
            linger();
        std::shared_ptr<TaskBatch> batch;
        bool more = false;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            batch = std::move(queue.front());
            queue.pop_front();
            queued = queue.size();
            more = !queue.empty();
        }
        if (more)
            wake.notify_one();
        batch->help();
    }
}

WorkerPool& helper_threads()
{
    static WorkerPool pool(std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()) - 1, 1, 3));
    return pool;
}
