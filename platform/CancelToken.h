// The stop of one piece of work (a transfer and its commands), beside the process-wide
// requestCancelFlag that stops whatever request notices it first. A token stays cancelled: every
// later request of its work ends at once, and requests of other work never see it.
//
// Thread: cancel() and cancelled() from any thread; current() and Scope on the working thread.
#pragma once

#include <atomic>

namespace stowra {

class CancelToken {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

    // The token of the work the calling thread does now, or none.
    static const CancelToken* current();
    // Whether the calling thread's requests heed the process-wide flag too. Work done ahead of a
    // command (not the command itself) heeds only its own token: the flag is meant for, and
    // cleared by, the request of the command the user sees.
    static bool sharedStopHeeded();

    // Makes a token the calling thread's current one for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(const CancelToken* token, bool heedSharedStop = true);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const CancelToken* previous_;
        bool previousHeed_;
    };

private:
    std::atomic<bool> cancelled_{false};
};

} // namespace stowra
