// An advisory lock (flock) on a lock file that stays in place: the lock belongs to this open file,
// so two holders in one process exclude each other just as two processes do. Closing releases it.
//
// Thread: one owner at a time; the owner may be any thread.
#pragma once

#include <string>

namespace stowra {

class AdvisoryFileLock {
public:
    enum class Mode { Shared, Exclusive };

    // Opens the file, creating it (and its folder) when needed; see isOpen().
    explicit AdvisoryFileLock(std::string path);
    ~AdvisoryFileLock();
    AdvisoryFileLock(const AdvisoryFileLock&) = delete;
    AdvisoryFileLock& operator=(const AdvisoryFileLock&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Takes the lock in the mode, waiting for holders of a conflicting one.
    bool lock(Mode mode);
    // Takes it only when no one holds a conflicting lock. Changing a held lock's mode is not atomic:
    // when this fails, the lock held before is gone too.
    bool tryLock(Mode mode);
    void unlock();

    // The system's words for the last failure ("Permission denied"); its errno in failureCode().
    const std::string& failure() const { return failure_; }
    int failureCode() const { return failureCode_; }
    const std::string& path() const { return path_; }

private:
    bool apply(int operation);

    std::string path_;
    int fd_ = -1;
    std::string failure_;
    int failureCode_ = 0;
};

} // namespace stowra
