// The seam between the watcher of opened files and the single-file upload of the operations
// layer. The operations layer implements it: it uploads `changedPath` to the entry's key as a
// replacement (upload type 0, display name = last component of serverPath, the entry's version
// stamp and edit permission, creation date now) on its serial upload queue.
//
// Thread: called on the main thread; `done` must be called once, on the main thread, with the
// upload's result code (1 is success).
#pragma once

#include <functional>
#include <string>

#include "app/WatchEntry.h"

namespace stowra {

class WatchedFileUploader {
public:
    virtual ~WatchedFileUploader() = default;
    virtual void uploadWatchedFile(const WatchEntry& entry, const std::string& changedPath,
                                   std::function<void(int result)> done) = 0;
};

} // namespace stowra
