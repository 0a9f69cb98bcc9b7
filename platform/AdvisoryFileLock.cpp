/*
 * Wraps one flock descriptor: the constructor opens it, each lock call goes through apply(), and
 * the destructor closes it. Failures of open and flock are kept as errno and text.
 */
#include "platform/AdvisoryFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace stowra {

AdvisoryFileLock::AdvisoryFileLock(std::string path) : path_(std::move(path))
{
    std::error_code ec;
    std::filesystem::path file(path_);
    // The error is ignored: if the folder is still missing, open below fails and records why.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        failureCode_ = errno;
        failure_ = std::strerror(failureCode_);
    }
}

AdvisoryFileLock::~AdvisoryFileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool AdvisoryFileLock::apply(int operation)
{
    if (fd_ < 0)
        return false;
    int rc;
    // A signal can interrupt a waiting flock, which is no refusal, so the call is repeated.
    do
        rc = ::flock(fd_, operation);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    failureCode_ = errno;
    failure_ = std::strerror(failureCode_);
    return false;
}

bool AdvisoryFileLock::lock(Mode mode) { return apply(mode == Mode::Shared ? LOCK_SH : LOCK_EX); }

bool AdvisoryFileLock::tryLock(Mode mode) { return apply((mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB); }

void AdvisoryFileLock::unlock() { apply(LOCK_UN); }

} // namespace stowra
