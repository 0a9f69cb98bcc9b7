/*
 * Keeps the waiting commands in order and decides when the runner may work on them. Adding a
 * command archives it to a file and appends a small entry; the runner reads the front entry back
 * with popCommand and removes it with delCommand once it is done. Entries are guarded by
 * batchLock_, while the force-stop flag is a separate atomic that gates startBatch.
 */
#include "CloudService/engine/BatchQueue.h"

#include <algorithm>

#include "CloudService/engine/BatchHost.h"
#include "CloudService/engine/BatchThread.h"
#include "CloudService/engine/CommandInput.h"
#include "CloudService/records/Path.h"

namespace stowra {

using commandinput::hasText;
using commandinput::text;

// batch_ is the last member declared, so the lock and the entries already exist when the runner
// receives a reference to this queue.
BatchQueue::BatchQueue(BatchHost& host) : host_(host), batch_(std::make_unique<BatchThread>(*this, host)) {}

// The runner uses the queue: end it first.
BatchQueue::~BatchQueue() { batch_.reset(); }

void BatchQueue::addCommand(const CloudServiceCommandPtr& command)
{
    if (!command)
        return;
    std::lock_guard lock(batchLock_);
    // The path is known only after this first write, so localpath is set from it before
    // write2FileLocalPath is called.
    const std::string path = command->write2File(true);
    auto entry = std::make_shared<TaskInfo>();
    entry->fileName = path;
    entry->displayName = command->inputParameter->displayName;
    command->localpath = path;
    command->write2FileLocalPath();
    const auto& input = *command->inputParameter;
    // A named local file decides the size, even if bytes are present too. With no file and 2048
    // bytes in memory the size is 2048; with neither it is 0.
    if (hasText(input.localFileName))
        entry->filesize = Path::sizeOfFile(*input.localFileName);
    else
        entry->filesize = input.memoryData ? input.memoryData->size() : 0;
    entry->progress = 0.0f;
    batchQueue_.push_back(entry);
}

// The entry stays in the queue, so a command that fails or is interrupted is still first in line
// next time. Setting task lets the runner later delete exactly this entry.
CloudServiceCommandPtr BatchQueue::popCommand()
{
    std::lock_guard lock(batchLock_);
    if (batchQueue_.empty())
        return nullptr;
    const TaskInfoPtr& entry = batchQueue_.front();
    auto command = CloudServiceCommand::read2Cmd(text(entry->fileName));
    if (command)
        command->task = entry;
    return command;
}

void BatchQueue::delCommand()
{
    std::lock_guard lock(batchLock_);
    if (batchQueue_.empty())
        return;
    TaskInfoPtr entry = batchQueue_.front();
    batchQueue_.erase(batchQueue_.begin());
    if (entry->fileName)
        Path::deleteFile(*entry->fileName);
}

void BatchQueue::delCommand(const TaskInfoPtr& entry)
{
    if (!entry)
        return;
    std::lock_guard lock(batchLock_);
    // Entries are matched by pointer, not by content. One that has already left the queue is not
    // found, and then its file is left alone as well.
    auto it = std::find(batchQueue_.begin(), batchQueue_.end(), entry);
    if (it == batchQueue_.end())
        return;
    batchQueue_.erase(it);
    if (entry->fileName)
        Path::deleteFile(*entry->fileName);
}

void BatchQueue::cancelCommand(const TaskInfoPtr& entry)
{
    // Called before batchLock_ is taken, so the two locks are not nested. It does not set
    // forceStopFlag_, so a later startBatch can run what remains.
    batch_->stopBatch();
    std::lock_guard lock(batchLock_);
    if (entry)
        std::erase(batchQueue_, entry);
    else
        batchQueue_.clear();
}

std::size_t BatchQueue::getBatchCount() const
{
    std::lock_guard lock(batchLock_);
    return batchQueue_.size();
}

std::vector<TaskInfoPtr> BatchQueue::batchEntries() const
{
    std::lock_guard lock(batchLock_);
    // The vector is a copy but its entries are shared, so they can be passed to cancelCommand or
    // delCommand.
    return batchQueue_;
}

std::vector<std::string> BatchQueue::batchResult() const
{
    std::lock_guard lock(batchLock_);
    return batchResult_;
}

bool BatchQueue::isBatchRunning() const { return batch_->batchFlag(); }

void BatchQueue::setPauses(BatchPauses pauses) { batch_->setPauses(pauses); }

void BatchQueue::startBatch()
{
    // getBatchCount releases the lock before the runner starts. Without the count test, an empty
    // queue would start a thread that waits one pause, finds nothing and ends.
    if (forceStopFlag_.load() || getBatchCount() == 0 || !host_.batchReachable())
        return;
    batch_->runBatch();
}

void BatchQueue::forceStartBatch()
{
    // Cleared first, or startBatch would return at once. It stays cleared even if nothing can
    // start now, so a later startBatch is no longer held back.
    forceStopFlag_ = false;
    startBatch();
}

void BatchQueue::stopBatch()
{
    // Raised before the runner is stopped, so a startBatch that comes in between is refused
    // instead of starting it again.
    forceStopFlag_ = true;
    batch_->stopBatch();
}

} // namespace stowra
