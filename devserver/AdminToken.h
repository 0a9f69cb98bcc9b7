// The secret of the admin interface, kept in the data folder (owner-only) so that it survives restarts;
// a rotation replaces it at once, in the file as well. Any thread.
#pragma once

#include <mutex>
#include <string>

namespace stowra::devserver {

class AdminToken {
public:
    explicit AdminToken(std::string file) : file_(std::move(file)) {}

    // Reads the stored token, or makes and stores one when there is none.
    bool load(std::string& error);
    bool matches(const std::string& candidate) const;
    // A fresh token replaces the old one; empty when it cannot be stored (the old one stays).
    std::string rotate();
    std::string value() const;

private:
    bool store(const std::string& token);

    std::string file_;
    mutable std::mutex mutex_;
    std::string token_;
};

} // namespace stowra::devserver
