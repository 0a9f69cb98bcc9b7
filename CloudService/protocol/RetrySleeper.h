// The wait between upload retries after the server reports a different stored length. It may last
// many minutes, so it ends as soon as the request cancel flag is set or the upload's own token is
// cancelled. Tests install their own
// sleeper to record the waits without sleeping.
//
// Thread: sleep() runs on the uploading thread; one sleeper may serve several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace stowra {

class CancelToken;

class RetrySleeper {
public:
    virtual ~RetrySleeper() = default;
    // Waits for the duration; returns false when the cancel flag was seen (the flag is then
    // cleared) or the token, when given, is cancelled (it stays so).
    virtual bool sleep(std::chrono::seconds duration, std::atomic<bool>& cancelFlag, const CancelToken* token) = 0;

    // Waits on the steady clock, testing the flag and the token every 20 milliseconds.
    static std::shared_ptr<RetrySleeper> standard();
};

} // namespace stowra
