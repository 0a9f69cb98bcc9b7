#include "devserver/AdminToken.h"

#include "devserver/Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace stowra::devserver {

namespace {

constexpr std::size_t kTokenBytes = 24;

bool isToken(const std::string& text)
{
    if (text.size() != 2 * kTokenBytes)
        return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c))
            return false;
    return true;
}

} // namespace

bool AdminToken::load(std::string& error)
{
    std::lock_guard lock(mutex_);
    std::ifstream in(file_);
    std::string stored;
    if (in)
        std::getline(in, stored);
    if (isToken(stored)) {
        token_ = stored;
        return true;
    }
    std::string fresh = Crypto::randomHex(kTokenBytes);
    if (!store(fresh)) {
        error = "cannot write the admin token into " + file_;
        return false;
    }
    token_ = fresh;
    return true;
}

bool AdminToken::matches(const std::string& candidate) const
{
    std::lock_guard lock(mutex_);
    return Crypto::constantTimeEquals(candidate, token_);
}

std::string AdminToken::rotate()
{
    std::lock_guard lock(mutex_);
    std::string fresh = Crypto::randomHex(kTokenBytes);
    if (!store(fresh))
        return {};
    token_ = fresh;
    return fresh;
}

std::string AdminToken::value() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

bool AdminToken::store(const std::string& token)
{
    // Written beside the old one and renamed over it: a reader sees the old token or the new, whole.
    // The mode is given at creation (no umask change: other threads create files meanwhile) and set
    // again, since a temporary left by an earlier run keeps its own.
    std::string tmp = file_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(tmp, file_, ec);
    return ok && !ec;
}

} // namespace stowra::devserver
