// The number of seconds an upload waits before it resends after the server reported a different
// stored length. It starts at 3; every answered piece doubles it (a doubled 12 becomes 60, the
// value is capped at 1920) and any answer other than 416 starts the series again, so consecutive
// 416 answers wait 6, 60, 120, 240, 480, 960, 1920, 1920 ... seconds.
//
// Thread: any; the value is shared by all uploads of the process without further coordination.
#pragma once

#include <atomic>
#include <memory>

namespace stowra {

class UploadRetryWait {
public:
    static constexpr int kInitialSeconds = 3;
    static constexpr int kMaximumSeconds = 1920;

    // Advances the series for an answered piece and returns the wait that now applies.
    int afterAnswer(long httpStatus);
    int seconds() const { return seconds_.load(); }
    void reset() { seconds_.store(kInitialSeconds); }

    static std::shared_ptr<UploadRetryWait> processWide();

private:
    std::atomic<int> seconds_{kInitialSeconds};
};

} // namespace stowra
