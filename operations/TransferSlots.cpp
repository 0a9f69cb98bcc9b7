/*
 * Runs a set's jobs in order, on the calling thread for one slot or on a group of threads that
 * draw indices from a shared counter. run returns only after joining them, so the job and the
 * counters they hold by reference outlive the threads.
 */
#include "operations/TransferSlots.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "operations/FailureCause.h"

namespace stowra {
namespace {
std::atomic<int> slots{1};
}

int TransferSlots::count() { return slots.load(); }

void TransferSlots::setCount(int transfers) { slots = std::clamp(transfers, 1, kMaxCount); }

void TransferSlots::run(std::size_t jobs, const std::function<bool(std::size_t index)>& job)
{
    // The count is read once, so a change made during a run applies to the next; zero jobs take
    // the serial path and do nothing.
    const auto workers = std::min<std::size_t>(static_cast<std::size_t>(count()), jobs);
    if (workers <= 1) {
        for (std::size_t i = 0; i < jobs; ++i)
            if (!job(i))
                return;
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Each slot is an operation thread of its own: no earlier failure is its own.
            FailureCause::beginOperation();
            while (!stopped) {
                const std::size_t i = next.fetch_add(1);
                if (i >= jobs)
                    return;
                if (!job(i))
                    stopped = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}

} // namespace stowra
