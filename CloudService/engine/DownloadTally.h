// Counts the pieces of one download against the size of the file as the server announces it, so
// that a download is done only when every byte of the file has arrived and a short piece is a
// failure rather than the end.
//
// Thread: a plain value, used by the thread that runs the download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CloudService/protocol/RangeAnswer.h"

namespace stowra {

class DownloadTally {
public:
    // received: bytes already held (a resumed partial file) of a file of knownTotal bytes.
    // listedSize: the file's size from its listing, 0 when unknown; it decides whether a whole-file
    // answer is complete.
    DownloadTally(std::uint64_t received, std::uint64_t listedSize, std::optional<std::uint64_t> knownTotal = {})
        : received_(received), listedSize_(listedSize), total_(knownTotal)
    {
    }

    // Counts a piece the adaptor accepted; false, with reason(), when it cannot continue this file.
    bool add(std::uint64_t pieceLength, const RangeAnswer& answer);
    // Every byte of the announced size has arrived.
    bool complete() const { return total_ && received_ == *total_; }
    std::uint64_t received() const { return received_; }
    std::optional<std::uint64_t> total() const { return total_; }
    const std::string& reason() const { return reason_; }
    // The last piece announced another size than the pieces before it (or the resumed partial).
    bool sizeChanged() const { return sizeChanged_; }

private:
    bool fail(std::string reason);

    std::uint64_t received_;
    std::uint64_t listedSize_;
    std::optional<std::uint64_t> total_;
    std::string reason_;
    bool sizeChanged_ = false;
};

} // namespace stowra
