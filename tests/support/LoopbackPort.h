// Loopback ports for test and benchmark helpers that start a server needing a fixed port.
#pragma once

namespace stowra::test {

// A loopback port that was free a moment ago; 0 when none could be had.
int freeLoopbackPort();
// Whether something accepts connections on the loopback port.
bool loopbackPortAccepts(int port);

} // namespace stowra::test
