// Fetches a download's next pieces on kept helper threads while the caller stores the ones
// before, so that two ranged reads are on their way at once, each on its helper's own connection:
// the round trip of one piece and the server's cost of answering it hide behind the transfer of
// the other. Pieces are handed out strictly in the order they were asked for; a piece that is not
// taken (the download ended, or a piece before it failed) is stopped and waited for, never kept.
//
// The helpers are kept between downloads (idle ones end after a minute), and with them their warm
// connections.
//
// Thread: one download on one thread. The fetches run on the helper threads with the pieces' stop
// as the current cancel token; every fetch has ended when stop() returns or the object is
// destroyed, and nothing of it runs after take() has handed out its piece.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "CloudService/protocol/RangeAnswer.h"
#include "CloudService/records/ErrorValue.h"
#include "platform/HttpTypes.h"

namespace stowra {

class CancelToken;

class PieceFetchAhead {
public:
    struct Piece {
        std::uint64_t start = 0;
        int result = 0;
        BytesPtr bytes = makeBytes();
        RangeAnswer answer;
        // The adaptor's detail error as a failed fetch left it.
        OptionalError error;
    };
    // Fetches the piece at piece.start into piece, counting the bytes that have arrived so far in
    // arrived. A stop shows as the current cancel token being cancelled. Returns false when the
    // fetch was stopped from elsewhere (the process-wide stop): the other pieces stop as well.
    using Fetch = std::function<bool(Piece& piece, std::atomic<std::uint64_t>& arrived)>;
    // take() runs its check this often while it waits.
    static constexpr std::chrono::milliseconds kCheckInterval{50};

    explicit PieceFetchAhead(Fetch fetch);
    // Stops the pieces still in flight and waits for them.
    ~PieceFetchAhead();
    PieceFetchAhead(const PieceFetchAhead&) = delete;
    PieceFetchAhead& operator=(const PieceFetchAhead&) = delete;

    // Starts fetching the piece at start on a helper.
    void ask(std::uint64_t start);
    // Pieces asked for and not yet taken.
    std::size_t inFlight() const { return slots_.size(); }
    // Where the oldest piece in flight starts; none when nothing is in flight.
    std::optional<std::uint64_t> next() const;
    // The oldest piece in flight, once its fetch has ended. While it waits, check is called with
    // the bytes of every piece in flight that have arrived so far; when it returns false, all of
    // them are stopped (and end as their fetch ends on a stop).
    Piece take(const std::function<bool(std::uint64_t arrived)>& check);
    // Stops every piece in flight and waits until each has ended; their results are dropped.
    void stop();

private:
    struct Slot;

    std::uint64_t arrived() const;

    Fetch fetch_;
    std::deque<std::shared_ptr<Slot>> slots_;
    // The stop of the pieces in flight; a fresh one after stop().
    std::shared_ptr<CancelToken> stop_;
};

} // namespace stowra
