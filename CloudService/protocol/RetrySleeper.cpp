#include "CloudService/protocol/RetrySleeper.h"

#include <thread>

#include "platform/CancelToken.h"

namespace stowra {
namespace {

class SteadySleeper final : public RetrySleeper {
public:
    bool sleep(std::chrono::seconds duration, std::atomic<bool>& cancelFlag, const CancelToken* token) override
    {
        // The flag is a plain shared byte that nobody signals, so it is polled; 20 ms keeps a stop
        // prompt without costing anything measurable.
        constexpr auto kPoll = std::chrono::milliseconds(20);
        const auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            if (cancelFlag.exchange(false) || (token && token->cancelled()))
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, end - now));
        }
    }
};

} // namespace

std::shared_ptr<RetrySleeper> RetrySleeper::standard()
{
    static const std::shared_ptr<RetrySleeper> sleeper = std::make_shared<SteadySleeper>();
    return sleeper;
}

} // namespace stowra
