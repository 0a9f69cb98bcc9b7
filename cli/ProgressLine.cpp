#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "cli/TerminalText.h"

namespace stowra {

ProgressLine::ProgressLine(std::string label, bool enabled, std::FILE* stream)
    : label_(TerminalText::line(label)), enabled_(enabled), stream_(stream), started_(Clock::now())
{
}

ProgressLine::~ProgressLine()
{
    finish();
}

bool ProgressLine::stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

std::string ProgressLine::formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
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

std::string ProgressLine::format(const std::string& label, double fraction, double elapsedSeconds)
{
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    std::string line = label + "  " + std::to_string(percent) + "%";
    if (fraction >= 1.0)
        line += "  done";
    else if (fraction > 0.0 && elapsedSeconds > 0.0)
        line += "  " + formatDuration(elapsedSeconds * (1.0 - fraction) / fraction) + " left";
    else
        line += "  estimating";
    return line;
}

void ProgressLine::update(double fraction)
{
    if (!enabled_)
        return;
    const auto now = Clock::now();
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (drawn_ && percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(500))
        return;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    std::string line = format(label_, fraction, elapsed);
    // Pad over the rest of a longer previous line.
    std::string padded = line;
    if (padded.size() < lastWidth_)
        padded.append(lastWidth_ - padded.size(), ' ');
    std::fprintf(stream_, "\r%s", padded.c_str());
    std::fflush(stream_);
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
    drawn_ = false;
}

} // namespace stowra
