// A few helper threads kept for the life of the process, and batches of numbered tasks that they
// share with the thread that made the batch. Each task runs once, on whichever thread claims it
// first. A task no helper has begun runs on the maker's thread when it needs the result. One a
// helper is still running is either left to it (`take`: the maker does that work itself, so a busy
// machine that has taken the helper's processor away halfway does not hold the maker up) or waited
// for (`finish`: for work too large to do twice). Whatever the tasks use must outlive every task
// that may still run: kept alive by the batch's task function itself, or by a maker that waits for
// the running ones after abandoning the batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TaskBatch {
public:
    // Tasks 0 to `count` - 1, each run as `run(index)`.
    TaskBatch(size_t count, std::function<void(size_t)> run);
    TaskBatch(const TaskBatch&) = delete;
    TaskBatch& operator=(const TaskBatch&) = delete;

    // Runs task `index` here unless a helper has claimed it. True once it has run; false while a
    // helper is still running it, or when the batch was abandoned before it began.
    bool take(size_t index);
    // The same, but waits for a helper that is running it. False only when the batch was abandoned
    // before it began.
    bool finish(size_t index);
    // Claims every task not begun, so none starts later; those running finish on their helpers.
    void abandon();
    // A helper's share: claims and runs tasks in order until none is left.
    void help();

private:
    enum State : uint8_t { waiting, running, done, abandoned };
    std::function<void(size_t)> run;
    size_t count;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    std::atomic<size_t> next{0}; // where helpers look for the next unclaimed task

    bool claim(size_t index);
    void run_claimed(size_t index);
};

class WorkerPool {
public:
    explicit WorkerPool(int32_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int32_t thread_count() const { return static_cast<int32_t>(threads.size()); }

    // While one lives, a helper that runs out of work looks for more for a few milliseconds before it
    // sleeps: for a thread that shares batch after batch (a model load), so that a later batch is
    // taken without waking anyone. Outside one, helpers sleep as soon as the queue is empty.
    class Session {
    public:
        explicit Session(WorkerPool& pool) : pool(pool) { ++pool.sessions; }
        ~Session() { --pool.sessions; }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

    private:
        WorkerPool& pool;
    };
    // Asks up to `helpers` threads to help with `batch`; the pool keeps it alive until they have.
    void share(const std::shared_ptr<TaskBatch>& batch, int32_t helpers);

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<TaskBatch>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
    // Sessions open, helpers looking for work before they sleep, and the queue's length for them to
    // look at without the lock.
    std::atomic<int32_t> sessions{0};
    std::atomic<int32_t> lingering{0};
    std::atomic<size_t> queued{0};

    void serve();
    void linger();
};

// The process's pool: one thread fewer than the machine offers, at least one and at most three.
// Started on first use.
WorkerPool& helper_threads();
