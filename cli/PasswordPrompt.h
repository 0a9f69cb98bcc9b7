// Asks for a secret on the terminal with echo off. The terminal's settings are restored on every
// way out, also when Ctrl-C interrupts the prompt. The secret is never echoed, logged or kept.
//
// Thread: main thread only (it changes the process's SIGINT disposition while it waits).
#pragma once

#include <optional>
#include <string>

namespace stowra {

class PasswordPrompt {
public:
    // Uses the controlling terminal (/dev/tty); none when there is none or the input ended.
    static std::optional<std::string> ask(const std::string& prompt);
    // The same on given descriptors: the prompt goes to outFd, the answer is read from inFd, which
    // must be a terminal. Exposed for tests that drive a pseudo terminal.
    static std::optional<std::string> ask(const std::string& prompt, int inFd, int outFd);
};

} // namespace stowra
