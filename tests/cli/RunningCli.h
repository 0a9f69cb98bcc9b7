// A stowra-cli run of a test seen from outside while it runs: found by a marker on its command
// line (a folder of the test's own), looked at through /proc.
#pragma once

#include <sys/types.h>

#include <string>

namespace stowra::test {

class RunningCli {
public:
    // The process id of a running stowra-cli whose command line holds marker, or -1.
    static pid_t find(const std::string& marker);
    // Whether the process holds a socket of any kind.
    static bool holdsASocket(pid_t pid);
};

} // namespace stowra::test
