// How many file transfers of one set run at once (a run-only setting, 1 unless changed), and the
// runner that starts a set's transfers in their order within that many slots.
//
// Thread: count()/setCount() from any thread; run() on an operation's background thread, its
// jobs on that thread (one slot) or on threads of their own (several).
#pragma once

#include <cstddef>
#include <functional>

namespace stowra {

class TransferSlots {
public:
    static constexpr int kMaxCount = 16;

    static int count();
    // Clamped to 1..kMaxCount.
    static void setCount(int transfers);

    // Starts job(0), job(1), ... in that order with at most count() running at once; once a job
    // returns false no further one starts. Returns when every started job has ended. With one
    // slot every job runs on the calling thread, one after another.
    static void run(std::size_t jobs, const std::function<bool(std::size_t index)>& job);
};

} // namespace stowra
