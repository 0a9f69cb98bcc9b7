// The batch queue: commands waiting to run one after another on the runner's thread, oldest first.
// Each waiting command is archived in a file of its own, so an entry holds only its path, name,
// size and progress. The queue owns its runner (BatchThread).
//
// Thread: any; every change and read of the entries takes the queue's lock. The destructor stops
// the runner and joins it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/engine/BatchPauses.h"

namespace stowra {

class BatchHost;
class BatchThread;

class BatchQueue {
public:
    // The host is the engine; it outlives the queue.
    explicit BatchQueue(BatchHost& host);
    ~BatchQueue();
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    void addCommand(const CloudServiceCommandPtr& command);
    // The oldest entry's command read from its archive, with its task set; none when the queue is
    // empty or the archive cannot be read.
    CloudServiceCommandPtr popCommand();
    void delCommand();
    // Removes that entry (wherever it stands now) and deletes its archive file.
    void delCommand(const TaskInfoPtr& entry);
    // Stops the runner and removes the entry, or every entry when none is given; the archive
    // files stay on disk.
    void cancelCommand(const TaskInfoPtr& entry);
    std::size_t getBatchCount() const;
    std::vector<TaskInfoPtr> batchEntries() const;
    // The remote paths handed to the end-of-batch report.
    std::vector<std::string> batchResult() const;

    // Starts the runner unless the batch is force-stopped, the network is down or nothing waits.
    void startBatch();
    void forceStartBatch();
    // Force-stops the batch and its runner.
    void stopBatch();
    bool forceStopFlag() const { return forceStopFlag_.load(); }
    bool isBatchRunning() const;
    void setPauses(BatchPauses pauses);

private:
    BatchHost& host_;
    mutable std::mutex batchLock_;
    std::vector<TaskInfoPtr> batchQueue_;
    std::vector<std::string> batchResult_;
    std::atomic<bool> forceStopFlag_{false};
    std::unique_ptr<BatchThread> batch_;
};

} // namespace stowra
