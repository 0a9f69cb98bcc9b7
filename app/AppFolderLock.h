// Marks the application folder as in use by this process: a shared lock on a file in the folder,
// held for the holder's life. Work that only one user of the folder may do (emptying tmp/) runs
// under whileAlone(), which takes the lock exclusively without waiting and skips the work when
// another process (a second window, a command-line run) holds the folder.
//
// Changing a flock's mode lets go of it for a moment, so every change of mode happens under a
// second, guard lock: no other process can find the folder free in that moment.
//
// Thread: any, one call at a time.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/AdvisoryFileLock.h"

namespace stowra {

class AppFolderLock {
public:
    // Takes the shared lock, waiting while another process works alone in the folder.
    explicit AppFolderLock(const std::string& folder);

    // Runs job while holding the folder alone; false (job not run) when another holder is there.
    bool whileAlone(const std::function<void()>& job);
    // Whether no other process holds the folder at this moment.
    bool isAlone()
    {
        return whileAlone([] {});
    }

private:
    std::mutex mutex_;
    AdvisoryFileLock guard_;
    AdvisoryFileLock inUse_;
};

} // namespace stowra
