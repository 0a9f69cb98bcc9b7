// The engine's connection state, shared by the dispatcher and the transfer runners. Several
// commands may run at once: each sets Busy and then SignedIn again, which is harmless because every
// file-command guard accepts both.
//
// Thread: any; the value is atomic.
#pragma once

#include <atomic>

#include "CloudService/engine/CloudServiceState.h"

namespace stowra {

class ConnectionState {
public:
    explicit ConnectionState(CloudServiceState initial) : state_(initial) {}

    CloudServiceState get() const { return state_.load(); }
    void set(CloudServiceState state) { state_.store(state); }
    // File commands run only when signed in (idle or busy with another command).
    bool fileCommandAllowed() const
    {
        const auto s = state_.load();
        return s == CloudServiceState::SignedIn || s == CloudServiceState::Busy;
    }
    // Sets Busy for a file command that may run now; false, with nothing changed, when it may not.
    bool beginFileCommand()
    {
        if (!fileCommandAllowed())
            return false;
        set(CloudServiceState::Busy);
        return true;
    }

private:
    std::atomic<CloudServiceState> state_;
};

} // namespace stowra
