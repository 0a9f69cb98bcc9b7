/*
 * Connects the folder's file events to the upload. FileEventWatcher delivers batches of paths to
 * handleBatch(), which asks the watch list whether each is a real change and passes it to the
 * uploader; a successful result is posted as a notification.
 */
#include "app/WatchedFileWatcher.h"

#include <iostream>

namespace stowra {

WatchedFileWatcher::WatchedFileWatcher(WatchList& list, std::string folder, NotificationCenter& center,
                                       FileEventWatcher::Deliver deliver, std::chrono::milliseconds latency)
    : list_(list), center_(center)
{
    // The callback holds a weak reference, as a shared one would keep the token alive and the test
    // would always pass.
    std::weak_ptr<int> alive = alive_;
    watcher_ = std::make_unique<FileEventWatcher>(
        std::move(folder), latency,
        [this, alive](const std::vector<std::string>& paths) {
            if (alive.lock())
                handleBatch(paths);
        },
        std::move(deliver));
}

WatchedFileWatcher::~WatchedFileWatcher()
{
    stop();
    alive_.reset();
}

void WatchedFileWatcher::setUploader(std::shared_ptr<WatchedFileUploader> uploader)
{
    std::lock_guard lock(uploaderMutex_);
    uploader_ = std::move(uploader);
}

bool WatchedFileWatcher::start() { return watcher_->start(); }

void WatchedFileWatcher::stop() { watcher_->stop(); }

void WatchedFileWatcher::handleBatch(const std::vector<std::string>& changedPaths)
{
    std::shared_ptr<WatchedFileUploader> uploader;
    {
        // Copying the pointer lets uploads start without the lock held and keeps this uploader
        // alive for the whole batch.
        std::lock_guard lock(uploaderMutex_);
        uploader = uploader_;
    }
    for (const std::string& path : changedPaths) {
        auto entry = list_.takeChange(path);
        if (!entry)
            continue;
        if (!uploader) {
            std::clog << "No upload is connected for the edited file " << entry->uk << std::endl;
            continue;
        }
        // The completion captures no `this`, so it may arrive after the watcher is gone; the
        // notification center must still exist then.
        NotificationCenter* center = &center_;
        WatchEntry uploaded = *entry;
        uploader->uploadWatchedFile(*entry, path, [center, uploaded](int result) {
            if (result == 1)
                center->post(kWatchFileUploaded, std::any(uploaded), OptionDictionary{{"watchInfo", uploaded.uk}});
        });
    }
}

} // namespace stowra
