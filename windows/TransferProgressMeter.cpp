/*
 * Turns the state of a transfer's commands into one fraction, and a series of such fractions into
 * a label. Callers pass the result of overallFraction to update, which keeps the sample history
 * and words its estimate through remainingTimeText. The rate is the average over the history, so
 * the estimate follows the recent samples rather than the whole transfer.
 */
#include "windows/TransferProgressMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/LocalizedStrings.h"
#include "windows/LocalizedFormat.h"

namespace stowra {
namespace {

std::string format(const char* pattern, auto... values)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

} // namespace

float TransferProgressMeter::overallFraction(const std::vector<TransferShare>& shares)
{
    float total = 0;
    float done = 0;
    for (const TransferShare& share : shares) {
        const float size = static_cast<float>(share.totalSize);
        total += size;
        // Any non-zero result counts as whole, whatever its outcome, so the fraction can still
        // reach 1. With 100 bytes finished and 300 bytes at 0.5, it is 250 / 400 = 0.625.
        if (share.result != 0)
            done += size;
        else if (share.progress > 0 && share.progress <= 1)
            done += share.progress * size;
    }
    return total == 0 ? 0.0f : done / total;
}

std::string TransferProgressMeter::remainingTimeText(double seconds)
{
    // Written as a negation so that NaN is caught along with negative estimates, which arise when
    // the fraction has fallen.
    if (!(seconds >= 0))
        seconds = 0;
    // A stall estimate can be astronomically large; keep the hours within their counter.
    seconds = std::min(seconds, 3600.0 * 4294967295.0);
    const auto hours = static_cast<unsigned>(std::floor(seconds / 3600));
    // 3725 seconds give 1 hour, 2 minutes and 5 seconds.
    const auto minutes = static_cast<unsigned>(std::floor((seconds - hours * 3600.0) / 60));
    const auto rest = static_cast<unsigned>(std::floor(seconds - hours * 3600.0 - minutes * 60.0));
    // The Japanese texts are the keys; the user reads them in the table's language.
    const std::string text = L("残り時間") + " ";
    const auto n = [](unsigned value) { return std::to_string(value); };
    if (hours != 0)
        return text + LocalizedFormat::fill(L("%02u時間%02u分%02u秒"), {n(hours), n(minutes), n(rest)});
    if (minutes != 0)
        return text + LocalizedFormat::fill(L("%02u分%02u秒"), {n(minutes), n(rest)});
    return text + LocalizedFormat::fill(L("%02u秒"), {n(rest)});
}

std::string TransferProgressMeter::update(float fraction, Clock::time_point now)
{
    if (fraction == 0) {
        samples_.clear();
    } else {
        // Calls within a second of the last sample add nothing, but their fraction still sets the
        // percentage and the remaining part.
        if (samples_.empty() || now - samples_.back().time >= std::chrono::seconds(1))
            samples_.push_back({now, fraction});
        if (samples_.size() > 10)
            samples_.pop_front();
    }
    const double percent = 100.0 * fraction;
    if (samples_.size() < 2)
        return format("%3.1f%%", percent);
    const double elapsed = std::chrono::duration<double>(samples_.back().time - samples_.front().time).count();
    const float gained = samples_.back().progress - samples_.front().progress;
    // No gain over the whole history would mean dividing by zero, so a stall shows as 99:59:59.
    if (gained == 0)
        return format("%3.1f%%  ", percent) + remainingTimeText(3600.0 * 99 + 59 * 60 + 59);
    // Going from 0.2 to 0.4 in 10 seconds leaves 10 * 0.6 / 0.2 = 30 seconds.
    const double remaining = elapsed * (1 - fraction) / gained;
    return format("%3.1f%%  ", percent) + remainingTimeText(remaining);
}

TransferProgressMeter& TransferProgressMeter::shared()
{
    static TransferProgressMeter meter;
    return meter;
}

} // namespace stowra
