// The command engine: decides by its connection state whether a command may run, dispatches it by
// type to a handler, and drives the protocol adaptor (chunked, resumable uploads; ranged downloads
// into memory or into a file). The adaptor's result code and detailed error end up in the command.
// It also owns the batch queue with its runner thread and the download cache index.
//
// Thread: doCommand(command) runs the command on the calling thread, and several threads may run
// commands at once (the state is atomic; every guard accepts SignedIn and Busy alike). Mode 2
// commands run on the engine's three workers. The finish report is delivered on the main queue;
// the engine waits for it. The destructor stops the batch runner and joins all its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/engine/CloudServiceState.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra {

class BatchThread;
class DownloadTally;
class CommandWorkerPool;
class HistoryBuffer;

class CloudService {
public:
    using FinishReport = std::function<void(const CloudServiceCommandPtr&)>;
    using BatchFinishReport = std::function<void(const std::vector<std::string>& batchResult)>;

    // initWithStorageService: state SignedOut with an adaptor, NoAdaptor without one. Clears the
    // request cancel flag.
    explicit CloudService(std::shared_ptr<StorageServiceAdaptor> storage);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    std::shared_ptr<StorageServiceAdaptor> storage() const { return storage_; }
    CloudServiceState state() const { return state_.load(); }
    std::int32_t status() const { return static_cast<std::int32_t>(state_.load()); }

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

    // The delegate's reports. The finish report is given every command not run in mode 1; the
    // batch report the remote paths the batch completed. Both run on the main queue.
    void setFinishReport(FinishReport report);
    void setBatchFinishReport(BatchFinishReport report);
    // Replaces the network test (tests); the default asks the operating system.
    void setReachabilityCheck(std::function<bool()> check);
    bool reachable() const;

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
    bool forceStopFlag() const { return forceStopFlag_.load(); }
    bool isBatchRunning() const;

    // Download cache index (used only when the configuration's useCache is 1).
    HistoryBuffer& cacheIndex() { return *cache_; }

private:
    friend class BatchThread;

    void setState(CloudServiceState state);
    bool fileCommandAllowed() const;
    void runHandler(const CloudServiceCommandPtr& command);
    void finishFromAdaptor(CloudServiceCommand& command, int result);
    void deliverBatchReport(const std::vector<std::string>& completed);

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
    void putByFile(CloudServiceCommand& command);
    void putByMemory(CloudServiceCommand& command);
    void repeatPutAsCreation(CloudServiceCommand& command);
    // Sets command.uploadedSize to where the upload resumes: the server's count when askServer, else
    // the command's own, and 0 when that lies outside the content. False (commandRes set) when the
    // server could not be asked.
    bool startPut(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                  const std::string& appType, bool askServer);
    // The piece of an upload at offset with size bytes; none when it cannot be read.
    using UploadPieceSource = std::function<std::shared_ptr<const Bytes>(std::int64_t offset, std::int64_t size)>;
    // Sends the content from command.uploadedSize on in pieces of at most chunkLimit bytes, following
    // the server when it answers with its own offset. Returns the last answer; confirmed tells
    // whether that was the server storing the piece that ends the file.
    int putPieces(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                  const std::string& appType, std::int64_t chunkLimit, const UploadPieceSource& pieceAt,
                  bool& confirmed);
    // putPieces until the server has confirmed the file, or a check finds it stored at its full size;
    // a server that claims the whole file without holding it gets one more upload from the start.
    // cause: the engine's own account of a failure that no answer explains.
    int sendUpload(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                   const std::string& appType, std::int64_t chunkLimit, const UploadPieceSource& pieceAt,
                   OptionalError& cause);
    void get(CloudServiceCommand& command);
    void getWithCache(CloudServiceCommand& command, bool toFile);
    // Date of a cache entry: the input option "timestamp" (milliseconds since 1970), else now.
    static TimePoint accessTime(const CloudServiceCommand& command);
    // Asks the adaptor for the pieces of the command's remote file from tally.received() on until
    // the tally is complete, handing each to store (false: stop, a local failure). Returns the
    // result; a piece the tally refuses is a failure with its reason in storageDetailErr.
    int fetchPieces(CloudServiceCommand& command, DownloadTally& tally, const std::function<bool(const Bytes&)>& store);
    void getToFile(CloudServiceCommand& command);
    void getToMemory(CloudServiceCommand& command);
    void rm(CloudServiceCommand& command);
    void cp(CloudServiceCommand& command);
    void mv(CloudServiceCommand& command);
    void chmod(CloudServiceCommand& command);
    void publish(CloudServiceCommand& command);
    void search(CloudServiceCommand& command);
    void netPrint(CloudServiceCommand& command);

    std::uint64_t uploadChunkSize() const;
    std::uint64_t downloadChunkSize() const;
    void showUploadAlert(int result, bool folderCreation) const;

    std::shared_ptr<StorageServiceAdaptor> storage_;
    std::atomic<CloudServiceState> state_;
    std::function<bool()> reachability_;
    mutable std::mutex reportMutex_;
    FinishReport finishReport_;
    BatchFinishReport batchFinishReport_;

    mutable std::mutex batchLock_;
    std::vector<TaskInfoPtr> batchQueue_;
    std::vector<std::string> batchResult_;
    std::atomic<bool> forceStopFlag_{false};

    std::unique_ptr<HistoryBuffer> cache_;
    std::unique_ptr<BatchThread> batch_;
    std::unique_ptr<CommandWorkerPool> asyncQueue_;
};

} // namespace stowra
