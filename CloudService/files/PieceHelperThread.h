// One kept thread that runs a transfer's piece jobs one at a time: a read ahead or a write behind
// hands each piece's job to it instead of starting a thread for every piece. The thread starts
// with the first job and ends with the object.
//
// Thread: run() and wait() from the owner's thread; the jobs run on the helper thread, one after
// the other and never two at once. A job has ended when wait() returns.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace stowra {

class PieceHelperThread {
public:
    PieceHelperThread() = default;
    // Waits for the job in progress, then ends the thread.
    ~PieceHelperThread();
    PieceHelperThread(const PieceHelperThread&) = delete;
    PieceHelperThread& operator=(const PieceHelperThread&) = delete;

    // Waits for the job before, then starts this one and returns at once.
    void run(std::function<void()> job);
    // Waits for the job in progress; returns at once when there is none.
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false; // job_ handed over and not yet ended
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace stowra
