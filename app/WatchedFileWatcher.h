// Watches the folder of opened files (tmp/file_cache) and hands each changed local copy that
// belongs to a watch entry to the upload. The entry is found by the copy's own path; each copy
// lies in a folder named after the record's folder id, so nothing else identifies it reliably.
// After a successful upload "NOTIFICATION_WATCH_FILE_UPLOADED" is posted with the entry as the
// object and {"watchInfo": the entry's key} as the user information.
//
// Thread: owned by AppDataManager on the main thread; event batches are handled on the thread
// that `deliver` runs them on (the main queue), uploads are started there and their completion
// arrives there. A failed upload is not retried: the next save starts the next one.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/WatchList.h"
#include "app/WatchedFileUploader.h"
#include "platform/FileEventWatcher.h"
#include "platform/NotificationCenter.h"

namespace stowra {

class WatchedFileWatcher {
public:
    static constexpr const char* kWatchFileUploaded = "NOTIFICATION_WATCH_FILE_UPLOADED";

    WatchedFileWatcher(WatchList& list, std::string folder, NotificationCenter& center,
                       FileEventWatcher::Deliver deliver, std::chrono::milliseconds latency = std::chrono::seconds(1));
    ~WatchedFileWatcher();

    void setUploader(std::shared_ptr<WatchedFileUploader> uploader);
    bool start();
    void stop();

    // One batch of changed paths (called by the file watcher; public so that a caller that
    // knows of a change can hand it over as well).
    void handleBatch(const std::vector<std::string>& changedPaths);

private:
    WatchList& list_;
    NotificationCenter& center_;
    std::mutex uploaderMutex_;
    std::shared_ptr<WatchedFileUploader> uploader_;
    std::unique_ptr<FileEventWatcher> watcher_;
    // A batch already queued for the main thread may arrive after this object is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace stowra
