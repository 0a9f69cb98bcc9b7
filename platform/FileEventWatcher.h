// Recursive file-system watcher over inotify. Changed file paths below the root are gathered into
// batches: a batch opens with the first event and is delivered about `latency` later, each path
// once. Saves that write a new file and rename it over the old one, and saves that truncate and
// rewrite in place, are both reported as a change of the file's path. Folders created later are
// watched as they appear; the root itself may vanish (the working folder is cleared at sign-out)
// and is watched again once it exists.
//
// Thread: start/stop on the owner's thread; the watcher reads events on a thread of its own and
// hands each batch to `deliver`, which decides where the handler runs (the main queue in the
// application). The destructor stops and joins the reader thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace stowra {

class FileEventWatcher {
public:
    using BatchHandler = std::function<void(const std::vector<std::string>& changedPaths)>;
    // Runs a job where batches are to be handled; called on the reader thread.
    using Deliver = std::function<void(std::function<void()> job)>;

    FileEventWatcher(std::string root, std::chrono::milliseconds latency, BatchHandler handler, Deliver deliver);
    ~FileEventWatcher();
    FileEventWatcher(const FileEventWatcher&) = delete;
    FileEventWatcher& operator=(const FileEventWatcher&) = delete;

    // Starts watching; only events from now on are reported. False when inotify is unavailable.
    bool start();
    void stop();
    bool running() const { return thread_.joinable(); }

    const std::string& root() const { return root_; }

private:
    struct State;
    void run();

    std::string root_;
    std::chrono::milliseconds latency_;
    BatchHandler handler_;
    Deliver deliver_;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

} // namespace stowra
