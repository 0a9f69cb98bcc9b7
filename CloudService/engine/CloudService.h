// The command engine: decides by its connection state whether a command may run and dispatches it
// by type to a handler. Simple requests go to the protocol adaptor from here; uploads go to the
// UploadRunner, downloads to the DownloadRunner (through CachedDownload when the configuration asks
// for the cache). The adaptor's result code and detailed error end up in the command. It also owns
// the batch queue with its runner thread and the download cache index.
//
// Thread: doCommand(command) runs the command on the calling thread, and several threads may run
// commands at once (the state is atomic; every guard accepts SignedIn and Busy alike). Mode 2
// commands run on the engine's three workers. The finish report is delivered on the main queue;
// the engine waits for it. The destructor stops the batch runner and joins all its threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/engine/BatchHost.h"
#include "CloudService/engine/BatchPauses.h"
#include "CloudService/engine/CloudServiceState.h"
#include "CloudService/engine/ConnectionState.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra {

class BatchQueue;
class CachedDownload;
class CommandWorkerPool;
class DownloadRunner;
class HistoryBuffer;
class UploadHashAhead;
class UploadRunner;

class CloudService final : private BatchHost {
public:
    using FinishReport = std::function<void(const CloudServiceCommandPtr&)>;

    // initWithStorageService: state SignedOut with an adaptor, NoAdaptor without one. Clears the
    // request cancel flag.
    explicit CloudService(std::shared_ptr<StorageServiceAdaptor> storage);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    std::shared_ptr<StorageServiceAdaptor> storage() const { return storage_; }
    CloudServiceState state() const { return state_.get(); }
    std::int32_t status() const { return static_cast<std::int32_t>(state_.get()); }

    // Mode 1 runs the command now on this thread, mode 2 queues it on the engine's workers and
    // returns at once, any other mode puts it in the batch queue.
    void doCommand(std::int32_t mode, const CloudServiceCommandPtr& command);
    // Runs the command to completion on this thread.
    void doCommand(const CloudServiceCommandPtr& command);
    // Waits until the mode-2 commands queued so far have finished.
    void waitForQueuedCommands();

    // MD5 of a file's content (32 lowercase hexadecimal digits), read in 102400-byte blocks;
    // none when it cannot be read.
    static std::optional<std::string> fileMD5(const std::string& path);
    // A failed resume-point query as a command result: 16 (with an alert), 19, otherwise 2.
    static std::int32_t checkPutFailedResult(std::int32_t code);

    // The delegate's report: given every command not run at once (ExecuteMode::Now), on the main
    // queue.
    void setFinishReport(FinishReport report);
    // Replaces the network test (tests); the default asks the operating system.
    void setReachabilityCheck(std::function<bool()> check);
    bool reachable() const;

    // A coming upload of a set: its file is hashed on a helper thread once a current file's pieces
    // begin, and the server asked where it would resume; its upload uses
    // that digest only while the file is still the very one hashed, and that answer only while it is
    // fresh. askResumePoint false: hashed only (other commands run before it, such as the creation
    // of the folder it goes into). cancelUploadAhead stops and forgets it (the set has ended).
    void hashUploadAhead(const CloudServiceCommand& next, bool askResumePoint = true);
    void cancelUploadAhead();

    // Batch queue.
    void addCommand(const CloudServiceCommandPtr& command);
    CloudServiceCommandPtr popCommand();
    void delCommand();
    // Removes that entry (wherever it stands now) and deletes its archive file.
    void delCommand(const TaskInfoPtr& entry);
    // Stops the runner and removes the entry, or every entry when none is given; the archive
    // files stay on disk.
    void cancelCommand(const TaskInfoPtr& entry);
    std::size_t getBatchCount() const;
    std::vector<TaskInfoPtr> batchEntries() const;
    void startBatch();
    void forceStartBatch();
    void stopBatch();
    bool forceStopFlag() const;
    bool isBatchRunning() const;
    // Replaces the runner's waits (tests); the defaults are the application's.
    void setBatchPauses(BatchPauses pauses);

    // Download cache index (used only when the configuration's useCache is 1).
    HistoryBuffer& cacheIndex() { return *cache_; }

private:
    // BatchHost: the batch runner's view of the engine.
    bool batchReachable() const override { return reachable(); }
    void runBatchCommand(const CloudServiceCommandPtr& command) override { doCommand(command); }
    void forceStopBatch() override { stopBatch(); }

    void runHandler(const CloudServiceCommandPtr& command);
    void finishFromAdaptor(CloudServiceCommand& command, int result);

    void connect(CloudServiceCommand& command);
    void login(CloudServiceCommand& command);
    void logout(CloudServiceCommand& command);
    void changePassword(CloudServiceCommand& command);
    // A request on the signed-in storage: busy while request() runs, then the command is finished
    // with its result; nothing happens when file commands are not allowed now.
    void runFileRequest(CloudServiceCommand& command, const std::function<int()>& request);
    void cd(CloudServiceCommand& command);
    void ls(CloudServiceCommand& command);
    void mkdir(CloudServiceCommand& command);
    void put(CloudServiceCommand& command);
    void get(CloudServiceCommand& command);
    void rm(CloudServiceCommand& command);
    void cp(CloudServiceCommand& command);
    void mv(CloudServiceCommand& command);
    void chmod(CloudServiceCommand& command);
    void publish(CloudServiceCommand& command);
    void search(CloudServiceCommand& command);
    void netPrint(CloudServiceCommand& command);

    std::shared_ptr<StorageServiceAdaptor> storage_;
    ConnectionState state_;
    std::function<bool()> reachability_;
    mutable std::mutex reportMutex_;
    FinishReport finishReport_;

    std::unique_ptr<HistoryBuffer> cache_;
    std::unique_ptr<UploadHashAhead> hashAhead_;
    std::unique_ptr<UploadRunner> uploads_;
    std::unique_ptr<DownloadRunner> downloads_;
    std::unique_ptr<CachedDownload> cachedDownloads_;
    std::unique_ptr<BatchQueue> batch_;
    std::unique_ptr<CommandWorkerPool> asyncQueue_;
};

} // namespace stowra
