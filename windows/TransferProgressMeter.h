// The figures of the progress sheet: the overall fraction of a transfer's commands and the label
// with the percentage and the remaining time, estimated from a history of at most ten samples
// taken at least a second apart. One history serves every transfer of the process; it empties
// itself whenever the fraction is 0, as it is at the start of each transfer.
//
// Thread: the GUI thread (the sheet's updates); no lock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace stowra {

// One command's part in a transfer, read at one moment.
struct TransferShare {
    std::uint64_t totalSize = 0; // totleFileSize
    std::int32_t result = 0;     // commandRes: 0 while running
    float progress = 0;
};

class TransferProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Finished commands count whole, running ones by their progress (when in (0, 1]); 0 without
    // any size. Single precision, as the sheet shows it.
    static float overallFraction(const std::vector<TransferShare>& shares);
    // "残り時間 " and the remaining time: hours, minutes and seconds from one hour on, minutes and
    // seconds from one minute on, else seconds alone.
    static std::string remainingTimeText(double seconds);

    // Takes a sample of the fraction at `now` and returns the label text.
    std::string update(float fraction, Clock::time_point now);
    std::size_t sampleCount() const { return samples_.size(); }

    static TransferProgressMeter& shared();

private:
    struct Sample {
        Clock::time_point time;
        float progress;
    };
    std::deque<Sample> samples_;
};

} // namespace stowra
