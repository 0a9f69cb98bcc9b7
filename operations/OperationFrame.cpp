/*
 * Carries an operation from its queue to its completion callback. Submitted work is wrapped so
 * that it starts with no recorded failure on its thread; inside it, run() sends commands through
 * the current engine and records failures, and callBack() hands the result to the main queue. The
 * engine is the override when one is set, otherwise the one held by the application data.
 */
#include "operations/OperationFrame.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CloudServiceCommand.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/FailureCause.h"
#include "platform/BackgroundQueue.h"
#include "platform/MainQueue.h"
#include "platform/OperationQueue.h"
#include "platform/SerialQueue.h"

namespace stowra {
namespace {

std::mutex overrideMutex;
std::shared_ptr<CloudService> engineOverride;

// Created on first use and never freed, like the process they serve.
SerialQueue& watchUploadQueue()
{
    static auto* queue = new SerialQueue("uploadWatchFileQueue");
    return *queue;
}

OperationQueue& thumbnailQueue()
{
    static auto* queue = new OperationQueue(30, "thumbnails");
    return *queue;
}

// Queue threads are reused: an operation's alerts must not name the failure of an earlier one.
OperationFrame::Work withOwnFailures(OperationFrame::Work work)
{
    // The clearing happens inside the wrapper because the failure record belongs to the thread
    // that executes the work, not to the one that submits it.
    return [work = std::move(work)] {
        FailureCause::beginOperation();
        work();
    };
}

} // namespace

void OperationFrame::submit(Work work) { BackgroundQueue::shared().async(withOwnFailures(std::move(work))); }

void OperationFrame::submitWatchUpload(Work work) { watchUploadQueue().async(withOwnFailures(std::move(work))); }

void OperationFrame::submitThumbnail(Work work) { thumbnailQueue().addOperation(withOwnFailures(std::move(work))); }

std::shared_ptr<CloudService> OperationFrame::engine()
{
    {
        // The caller gets its own shared pointer, so an engine in use survives a change of
        // override. The lock is released before the application data is asked.
        std::lock_guard lock(overrideMutex);
        if (engineOverride)
            return engineOverride;
    }
    return AppDataManager::shardAppDataManager().cloudSrv();
}

void OperationFrame::setEngineOverride(std::shared_ptr<CloudService> engine)
{
    std::lock_guard lock(overrideMutex);
    engineOverride = std::move(engine);
}

std::shared_ptr<ConfigInfo> OperationFrame::config() { return AppDataManager::shardAppDataManager().configDefine(); }

OperationFrame::Account OperationFrame::account()
{
    // Declared before the guard, so the record outlives the lock taken on it.
    auto record = config();
    auto guard = record->lock();
    return {record->userName.value_or(""), record->fullName.value_or("")};
}

int OperationFrame::run(const std::shared_ptr<CloudServiceCommand>& command)
{
    auto service = engine();
    // Without an engine the command keeps the result it already had, and no failure is recorded.
    if (!service)
        return command->commandRes;
    service->doCommand(ExecuteMode::Now, command);
    // Must follow doCommand(), which sets the result and error, and stay on this thread, where the
    // alert looks for them.
    FailureCause::record(*command);
    return command->commandRes;
}

void OperationFrame::callBack(const std::function<void()>& call, bool guarded)
{
    // Capturing by reference is sound because callBack() does not return before the call has
    // ended.
    auto guardedCall = [&] {
        if (!guarded) {
            call();
            return;
        }
        try {
            call();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "completion callback threw: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "completion callback threw an unknown exception\n");
        }
    };
    // Where no main queue exists, the callback runs directly on the calling thread.
    if (MainQueue::hasInstance())
        MainQueue::instance().sync(guardedCall);
    else
        guardedCall();
}

} // namespace stowra
