/*
 * Hands out the piece asked for and starts reading the one that would follow it. ahead_ has no
 * lock: the helper fills it, and piece() touches it only after waiting for the helper.
 */
#include "CloudService/files/PieceReadAhead.h"

#include <algorithm>

namespace stowra {

PieceReadAhead::PieceReadAhead(Source source, std::int64_t total, std::int64_t chunkLimit)
    : source_(std::move(source)), total_(total), chunkLimit_(std::max<std::int64_t>(chunkLimit, 1))
{
}

PieceReadAhead::~PieceReadAhead() { helper_.waitUntilIdle(); }

std::shared_ptr<const Bytes> PieceReadAhead::piece(std::int64_t offset, std::int64_t size)
{
    std::shared_ptr<const Bytes> piece;
    bool taken = false;
    if (aheadOffset_ >= 0) {
        // Taken or dropped, the read ahead has ended before the source is used again.
        helper_.waitUntilIdle();
        taken = offset == aheadOffset_ && size == aheadSize_;
        if (taken)
            piece = std::move(ahead_);
        ahead_.reset();
        aheadOffset_ = -1;
    }
    // A read ahead that matched but failed counts as taken, so its null is returned without a
    // second read.
    if (!taken)
        piece = source_(offset, size);
    if (!piece)
        return nullptr;
    const std::int64_t next = offset + size;
    // With total 250 and limit 100, offset 0 reads ahead 100 bytes at 100, then 50 at 200.
    if (next < total_) {
        aheadOffset_ = next;
        aheadSize_ = std::min(chunkLimit_, total_ - next);
        helper_.submit([this, at = aheadOffset_, length = aheadSize_] { ahead_ = source_(at, length); });
    }
    return piece;
}

} // namespace stowra
