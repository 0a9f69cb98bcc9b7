// One self-rewriting progress line on standard error: percentage, bytes done of the total, the
// average rate and the remaining time of a transfer. It draws only when standard error is a
// terminal (and not with -q), so scripts and --json runs get clean output.
//
// Thread: main thread; fed by the CLI's wait loop, which samples the commands' progress.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace stowra {

// Bytes moved of a transfer's total.
struct TransferAmount {
    double done = 0;
    double total = 0;
    double fraction() const { return total > 0 ? done / total : 0.0; }
};

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // enabled: whether to draw at all (normally isatty(STDERR_FILENO)).
    ProgressLine(std::string label, bool enabled, std::FILE* stream = stderr);
    ~ProgressLine(); // ends the line if one was drawn
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    static bool stderrIsTerminal();

    // Redraws at most twice a second, and whenever the percentage moves.
    void update(const TransferAmount& amount);
    void finish();

    // "label  42%  4.2 MiB of 10.0 MiB  1.1 MiB/s  0:05 left": the rate is the average since the
    // start, the remaining time elapsed * (1 - f) / f; both unknown before any byte moved.
    static std::string format(const std::string& label, const TransferAmount& amount, double elapsedSeconds);
    // m:ss below an hour, h:mm:ss above.
    static std::string formatDuration(double seconds);
    // "512 B", "1.5 KiB", "10.0 MiB", "2.3 GiB".
    static std::string formatBytes(double bytes);

private:
    std::string label_;
    bool enabled_;
    std::FILE* stream_;
    Clock::time_point started_;
    Clock::time_point lastDraw_{};
    int lastPercent_ = -1;
    std::size_t lastWidth_ = 0;
    bool drawn_ = false;
};

} // namespace stowra
