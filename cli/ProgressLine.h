// One self-rewriting progress line on standard error: percentage and remaining time of a transfer.
// It draws only when standard error is a terminal, so scripts and --json runs get clean output.
//
// Thread: main thread; fed by the CLI's wait loop, which samples the commands' progress.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace stowra {

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // enabled: whether to draw at all (normally isatty(STDERR_FILENO)).
    ProgressLine(std::string label, bool enabled, std::FILE* stream = stderr);
    ~ProgressLine();  // ends the line if one was drawn
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    static bool stderrIsTerminal();

    // fraction in [0, 1]; redraws at most a few times a second and whenever the percentage moves.
    void update(double fraction);
    void finish();

    // "label  42%  0:12 left"; the remaining time is elapsed * (1 - f) / f, unknown before any progress.
    static std::string format(const std::string& label, double fraction, double elapsedSeconds);
    // m:ss below an hour, h:mm:ss above.
    static std::string formatDuration(double seconds);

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
