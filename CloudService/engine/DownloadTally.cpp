#include "CloudService/engine/DownloadTally.h"

namespace stowra {

bool DownloadTally::fail(std::string reason)
{
    reason_ = std::move(reason);
    return false;
}

bool DownloadTally::add(std::uint64_t pieceLength, const RangeAnswer& answer)
{
    if (!answer.total) {
        // The whole file in one answer: only as the first piece, and as long as the listing says.
        if (received_ != 0 || total_)
            return fail("the server ignored the requested range");
        if (listedSize_ != 0 && pieceLength != listedSize_)
            return fail("the answer held " + std::to_string(pieceLength) + " bytes of " + std::to_string(listedSize_));
        total_ = pieceLength;
        received_ = pieceLength;
        return true;
    }
    if (total_ && *total_ != *answer.total) {
        sizeChanged_ = true;
        return fail("the file's size changed from " + std::to_string(*total_) + " to " + std::to_string(*answer.total) +
                    " bytes during the download");
    }
    total_ = answer.total;
    if (received_ + pieceLength > *total_)
        return fail("the answer held more bytes than the file's " + std::to_string(*total_));
    // A piece that brings nothing before the end would repeat for ever.
    if (pieceLength == 0 && received_ < *total_)
        return fail("the answer held 0 bytes of " + std::to_string(*total_ - received_));
    received_ += pieceLength;
    return true;
}

} // namespace stowra
