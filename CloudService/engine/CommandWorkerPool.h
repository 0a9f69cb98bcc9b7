// A fixed number of worker threads that run queued jobs in submission order, at most that many at
// once: the engine's queue for commands submitted in mode 2.
//
// Thread: post() may be called from any thread; jobs run on the workers. The destructor drops the
// jobs that have not started, waits for the running ones and joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stowra {

class CommandWorkerPool {
public:
    explicit CommandWorkerPool(std::size_t workers);
    ~CommandWorkerPool();
    CommandWorkerPool(const CommandWorkerPool&) = delete;
    CommandWorkerPool& operator=(const CommandWorkerPool&) = delete;

    void post(std::function<void()> job);
    // Blocks until no job is queued or running.
    void waitUntilIdle();

private:
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace stowra
