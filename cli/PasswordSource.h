// Where the run's password comes from, first match deciding: standard input (--password-stdin), a
// file named by STOWRA_PASSWORD_FILE that only its owner may read, STOWRA_PASSWORD, else the terminal.
// The password is held in memory only; the caller wipes it when the run no longer needs it.
//
// Thread: main thread only (the terminal prompt changes the SIGINT disposition while it waits).
#pragma once

#include <optional>
#include <string>

namespace stowra {

class PasswordSource {
public:
    struct Answer {
        std::optional<std::string> password;
        std::string refusal; // why no password could be had, when password is none
    };

    // prompt is shown when the terminal is asked.
    static Answer read(bool fromStandardInput, const std::string& prompt);
    // The first line of the file, when the file is a regular file of this user that no one else may
    // read or write; otherwise none and the reason in refusal.
    static std::optional<std::string> fromFile(const std::string& path, std::string& refusal);
    // The first line of the descriptor's input, without its line end.
    static std::optional<std::string> fromDescriptor(int fd);
    // Overwrites the text's bytes before it is released.
    static void wipe(std::string& secret);
};

} // namespace stowra
