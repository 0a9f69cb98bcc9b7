// Connects the watcher of opened files to the single-file upload: a saved local copy goes back
// to its key as a replacement carrying the version stamp it was downloaded with. A failed
// upload is reported by an alert that names the file and what to do; the entry stays watched,
// so the next save tries again.
//
// Thread: uploadWatchedFile() is called on the main thread; the upload runs on the serial
// "uploadWatchFileQueue" and `done` is called on the main thread.
#pragma once

#include "app/WatchedFileUploader.h"

namespace stowra {

class WatchedFileUploadBridge : public WatchedFileUploader {
public:
    void uploadWatchedFile(const WatchEntry& entry, const std::string& changedPath,
                           std::function<void(int result)> done) override;

    // The alert for a failed re-upload of the file shown as displayName.
    static void reportFailure(int result, const std::string& displayName);
};

} // namespace stowra
