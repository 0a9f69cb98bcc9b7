// Whether the network is usable: some interface is up and has an address. A server on loopback
// counts, so a development server on this machine is reachable without any other network.
// Tests force the answer with setOverride().
//
// Thread: any. reachable() keeps the last answer until the system announces a change of links or
// addresses (netlink), or for a second where it cannot listen; anyInterfaceUp() asks every time.
#pragma once

#include <optional>

namespace stowra {

class CurrentNetworkStatus {
public:
    static bool reachable();
    // A fixed answer for reachable() (tests); none returns to the real test.
    static void setOverride(std::optional<bool> value);
    // The real test, whatever the override.
    static bool anyInterfaceUp();
};

} // namespace stowra
