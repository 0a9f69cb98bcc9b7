/*
 * Runs queued commands one by one on a background thread and decides from each result whether to
 * drop, requeue, retry or stop. Every run gets a generation number; the loop goes on only while
 * batchFlag_ is set and its number is the current one. Stopping clears the flag and wakes the
 * waits, but a command already running has to return before its thread ends. Paths of finished
 * commands are collected and posted in one notification when the loop ends.
 */
#include "CloudService/engine/BatchThread.h"

#include <string>
#include <vector>

#include "CloudService/engine/BatchHost.h"
#include "CloudService/engine/BatchQueue.h"
#include "CloudService/records/ResultCode.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {

BatchThread::BatchThread(BatchQueue& queue, BatchHost& batchService) : queue_(queue), batchService_(batchService) {}

BatchThread::~BatchThread()
{
    {
        std::lock_guard lock(mutex_);
        batchFlag_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BatchThread::runBatch()
{
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (batchFlag_)
            return;
        batchFlag_ = true;
        requestCancelFlag() = false;
        const std::uint64_t generation = ++generation_;
        // Moved out first because assigning to a std::thread that is still joinable terminates the
        // program.
        previous = std::move(thread_);
        thread_ = std::thread([this, generation] { batchThread(generation); });
    }
    // A runner that was stopped may still be finishing its command; it ends without taking
    // another one because its generation is over.
    if (previous.joinable()) {
        // A thread cannot join itself, so a restart made from the runner's own thread detaches it.
        // The join happens after mutex_ is released because the old runner needs that lock to
        // leave its pause.
        if (previous.get_id() == std::this_thread::get_id())
            previous.detach();
        else
            previous.join();
    }
}

void BatchThread::stopBatch()
{
    {
        std::lock_guard lock(mutex_);
        // Only a request of the runner that is in flight is to be stopped; a flag raised with no
        // request waiting would cancel the next unrelated request instead.
        if (commandInFlight_.load() && std::this_thread::get_id() != runnerId_.load())
            requestCancelFlag() = true;
        // Changed under mutex_ so that a runner about to sleep cannot miss the wake-up between
        // testing its condition and waiting.
        batchFlag_ = false;
    }
    wake_.notify_all();
}

// The flag alone is not enough: if run 1 is stopped and run 2 started, the flag is true again, but
// running(1) is false because generation_ is 2.
bool BatchThread::running(std::uint64_t generation) const
{
    return batchFlag_.load() && generation_.load() == generation;
}

void BatchThread::setPauses(BatchPauses pauses)
{
    std::lock_guard lock(mutex_);
    pauses_ = pauses;
}

bool BatchThread::pause(std::uint64_t generation, std::chrono::milliseconds BatchPauses::*which)
{
    std::unique_lock lock(mutex_);
    // The duration is read under the lock as the wait begins. The predicate keeps a spurious
    // wake-up from shortening the pause.
    wake_.wait_for(lock, pauses_.*which, [&] { return !running(generation); });
    return running(generation);
}

void BatchThread::batchThread(std::uint64_t generation)
{
    std::vector<std::string> completed;
    while (running(generation)) {
        if (!pause(generation, &BatchPauses::betweenCommands))
            break;
        CloudServiceCommandPtr command = queue_.popCommand();
        // Null means an empty queue or an archive that could not be read; either ends the run. The
        // flag is cleared only for the current generation, so an old runner does not switch off
        // its successor.
        if (!command) {
            if (running(generation))
                batchFlag_ = false;
            break;
        }
        // Ending here loses nothing, since popCommand left the entry in the queue.
        if (!batchService_.batchReachable()) {
            if (running(generation))
                batchFlag_ = false;
            break;
        }
        // Set before commandInFlight_, so a stopBatch that sees a command in flight compares
        // itself with the right thread.
        runnerId_ = std::this_thread::get_id();
        commandInFlight_ = true;
        batchService_.runBatchCommand(command);
        commandInFlight_ = false;
        const std::string remote = command->inputParameter->remoteFileName.value_or("");
        switch (command->commandRes) {
        case ResultCode::Success:
            completed.push_back(remote);
            // The entry the command came from: the queue may have been changed meanwhile.
            queue_.delCommand(command->task);
            break;
        // The entry stays first in the queue. If the run was stopped, the loop condition ends it;
        // otherwise the command is tried again after the usual pause.
        case ResultCode::Cancelled:
            break;
        case ResultCode::StorageFull:
        case ResultCode::TooLarge:
        case ResultCode::DeviceNotAuthorised:
        case ResultCode::ServerError:
            // Going on to the next command is not attempted for these results; the entry keeps its
            // place for a later forced start.
            batchService_.forceStopBatch();
            break;
        case ResultCode::Gone:
            // Tests for a prefix: "/SHAREFILE/a.txt" matches, "/x/SHAREFILE/a.txt" does not. A
            // match moves to the back of the queue under a new entry, so the others get their
            // turn.
            if (remote.rfind("/SHAREFILE/", 0) == 0) {
                queue_.delCommand(command->task);
                queue_.addCommand(command);
                break;
            }
            [[fallthrough]];
        default:
            // The return value can be ignored because the loop tests running again. The entry
            // stays in front, so by default its next try comes after 10 s plus the 1 s between
            // commands, and later entries wait behind it.
            pause(generation, &BatchPauses::afterFailure);
            break;
        }
    }
    // Reached however the loop ended, so commands finished before a stop are still reported, in
    // the order they completed.
    if (!completed.empty())
        NotificationCenter::defaultCenter().post("BatchCommandCompleted", completed);
}

} // namespace stowra
