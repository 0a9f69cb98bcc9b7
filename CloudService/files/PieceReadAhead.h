// Reads an upload's pieces one ahead: while the piece just handed out is being sent, the next one
// (where the sending will go on if the server takes this one) is read on a helper thread (one kept
// thread for every piece), so the disk and the network work at once. At most two pieces are in
// memory: the one in flight and the one read ahead. A guess that misses (the server asked to
// resume elsewhere) is dropped and the piece asked for is read there and then.
//
// Thread: one upload on one thread; the read ahead runs on a helper thread that has always ended
// when piece() returns the piece it read or when the object is destroyed.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/WorkerPool.h"
#include "platform/HttpTypes.h"

namespace stowra {

class PieceReadAhead {
public:
    using Source = std::function<std::shared_ptr<const Bytes>(std::int64_t offset, std::int64_t size)>;

    // pieces of at most chunkLimit bytes of a content of total bytes, read through source (which
    // is called on one thread at a time, never on two at once).
    PieceReadAhead(Source source, std::int64_t total, std::int64_t chunkLimit);
    ~PieceReadAhead();
    PieceReadAhead(const PieceReadAhead&) = delete;
    PieceReadAhead& operator=(const PieceReadAhead&) = delete;

    // The piece at offset, as the source gives it (none when it cannot be read); the next one
    // starts reading before this returns.
    std::shared_ptr<const Bytes> piece(std::int64_t offset, std::int64_t size);

private:
    Source source_;
    std::int64_t total_;
    std::int64_t chunkLimit_;
    // The read ahead's piece, where it starts and how long it is; an offset of -1: none started.
    std::int64_t aheadOffset_ = -1;
    std::int64_t aheadSize_ = -1;
    std::shared_ptr<const Bytes> ahead_;
    // Declared last: ended (and its read with it) before the members above go.
    // One kept thread for the transfer's pieces, one job at a time (each waits for the one before).
    WorkerPool helper_{"piece helper", 0, 1, std::chrono::hours(1)};
};

} // namespace stowra
