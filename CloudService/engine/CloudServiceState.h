// Connection states of the engine. The numbers are fixed: logs and callers compare against them.
#pragma once

#include <cstdint>

namespace stowra {

enum class CloudServiceState : std::int32_t {
    NoAdaptor = 101,     // created without an adaptor; every command is refused
    SignedOut = 1,       // created with an adaptor, or signed out
    Connecting = 51,     // the probe is running
    Connected = 2,       // the probe succeeded
    ConnectFailed = 102, // the probe failed; login is refused until a connect succeeds
    LoggingIn = 52,      // the login request is running
    SignedIn = 3,        // signed in and idle
    LoginFailed = 103,   // login or password change failed; file commands are refused
    Busy = 53,           // a command is running in the signed-in state
};

// Name of the state for logs.
inline const char* cloudServiceStateName(CloudServiceState state)
{
    switch (state) {
    case CloudServiceState::NoAdaptor:
        return "NoAdaptor";
    case CloudServiceState::SignedOut:
        return "SignedOut";
    case CloudServiceState::Connecting:
        return "Connecting";
    case CloudServiceState::Connected:
        return "Connected";
    case CloudServiceState::ConnectFailed:
        return "ConnectFailed";
    case CloudServiceState::LoggingIn:
        return "LoggingIn";
    case CloudServiceState::SignedIn:
        return "SignedIn";
    case CloudServiceState::LoginFailed:
        return "LoginFailed";
    case CloudServiceState::Busy:
        return "Busy";
    }
    return "Unknown";
}

} // namespace stowra
