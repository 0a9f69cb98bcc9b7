/*
 * Draws a transfer's progress by returning to the start of the line and writing over it. update()
 * decides whether a redraw is due, has format() build the text and remembers what it drew;
 * finish() ends the line. The formatting functions are static and keep no state, so they can be
 * used without a drawn line.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unistd.h>

#include "cli/TerminalText.h"

namespace stowra {

// The label is escaped once here; format() puts the label it is given into the line as it stands.
// The clock for the average rate starts here too.
ProgressLine::ProgressLine(std::string label, bool enabled, std::FILE* stream)
    : label_(TerminalText::line(label)), enabled_(enabled), stream_(stream), started_(Clock::now())
{
}

ProgressLine::~ProgressLine() { finish(); }

bool ProgressLine::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ProgressLine::formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounding comes before the split into fields, so 59.6 seconds become 60 and show as 1:00, not
    // 0:60.
    auto total = static_cast<long long>(std::llround(seconds));
    long long hours = total / 3600;
    long long minutes = (total / 60) % 60;
    long long secs = total % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    return text;
}

std::string ProgressLine::formatBytes(double bytes)
{
    if (!std::isfinite(bytes) || bytes < 0)
        bytes = 0;
    char text[48];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
        return text;
    }
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    bytes /= 1024;
    // Stops at the last unit, so larger amounts simply grow in TiB. 1536 bytes pass through one
    // division and show as 1.5 KiB.
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string ProgressLine::format(const std::string& label, const TransferAmount& amount, double elapsedSeconds)
{
    // Non-finite or negative amounts count as 0 and done is capped at total, so the percentage
    // stays within 0 to 100.
    const double total = std::isfinite(amount.total) ? std::max(amount.total, 0.0) : 0.0;
    const double done = std::isfinite(amount.done) ? std::clamp(amount.done, 0.0, total) : 0.0;
    const double fraction = total > 0 ? done / total : 0.0;
    // Rounded down, so 99.9% shows as 99% while bytes are still to come.
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    std::string line = label + "  " + std::to_string(percent) + "%  " + formatBytes(done) + " of " + formatBytes(total);
    if (done > 0 && elapsedSeconds > 0)
        line += "  " + formatBytes(done / elapsedSeconds) + "/s";
    // After 10 s at a fraction of 0.25, the remaining time is 10 * 0.75 / 0.25 = 30 s. The test
    // for done > 0 also keeps the fraction off zero in that division.
    if (total > 0 && done >= total)
        line += "  done";
    else if (done > 0 && elapsedSeconds > 0)
        line += "  " + formatDuration(elapsedSeconds * (1.0 - fraction) / fraction) + " left";
    else
        line += "  estimating";
    return line;
}

void ProgressLine::update(const TransferAmount& amount)
{
    if (!enabled_)
        return;
    const auto now = Clock::now();
    const int percent = static_cast<int>(std::floor(std::clamp(amount.fraction(), 0.0, 1.0) * 100.0));
    // drawn_ lets the first call through. A skipped update is dropped, not drawn later.
    if (drawn_ && percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(500))
        return;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    std::string line = format(label_, amount, elapsed);
    // Pad over the rest of a longer previous line.
    std::string padded = line;
    if (padded.size() < lastWidth_)
        padded.append(lastWidth_ - padded.size(), ' ');
    std::fprintf(stream_, "\r%s", padded.c_str());
    std::fflush(stream_);
    // The width without padding is kept, so the spaces added for one redraw are not carried into
    // the next.
    lastWidth_ = line.size();
    lastPercent_ = percent;
    lastDraw_ = now;
    drawn_ = true;
}

void ProgressLine::finish()
{
    if (!drawn_)
        return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    // Makes a second call, or the destructor after an explicit finish(), write no further line
    // break.
    drawn_ = false;
}

} // namespace stowra
