// Writes a download's pieces one behind: while the next piece is on its way, the one before it is
// written on a helper thread (one kept thread for every piece), so the network and the disk work
// at once. At most two pieces are in memory: the one being written and the one arriving. The
// writes run in the order they were handed over and never two at once; after a failed write
// nothing more is written.
//
// Thread: one download on one thread; the write behind runs on a helper thread that has always
// ended when write() or finish() returns false, when finish() returns, or when the object is
// destroyed.
#pragma once

#include <chrono>
#include <functional>

#include "platform/WorkerPool.h"

namespace stowra {

class PieceWriteBehind {
public:
    // One piece's write; false when it failed. It must own (or outlive) the bytes it writes.
    using Write = std::function<bool()>;

    PieceWriteBehind() = default;
    // Waits for the write in progress.
    ~PieceWriteBehind();
    PieceWriteBehind(const PieceWriteBehind&) = delete;
    PieceWriteBehind& operator=(const PieceWriteBehind&) = delete;

    // Waits for the write before; when that succeeded, starts this one and returns true. False
    // (this one is not started) when any write so far failed.
    bool write(Write write);
    // The same, but writes on the calling thread and returns when it is written: for the last
    // piece, which nothing follows to overlap with (a small file then starts no thread at all).
    bool writeHere(Write write);
    // Waits for the last write: true when every write succeeded.
    bool finish();

private:
    // Written by the write behind, read once it has ended.
    bool failed_ = false;
    // One kept thread for the transfer's pieces, one job at a time (each waits for the one before).
    WorkerPool helper_{"piece helper", 0, 1, std::chrono::hours(1)};
};

} // namespace stowra
