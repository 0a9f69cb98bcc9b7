// One request of the application to the storage service: what to do (commandType), its input and
// output parameters, and the result code and error the engine stored after running it. Also the
// unit that is archived to disk by the batch queue and the download cache.
//
// Thread: the caller builds the command, the engine runs it on one thread at a time, the caller
// reads the results after the run. progress is atomic and may be read from any thread; progress
// observers are called on the thread that reports the progress (the one waiting for the request).
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloudService/commands/CommandParameter.h"
#include "CloudService/commands/CommandType.h"
#include "CloudService/records/ErrorValue.h"
#include "CloudService/commands/TaskInfo.h"
#include "platform/CancelToken.h"
#include "platform/OptionValue.h"
#include "platform/ProgressReceiver.h"

namespace stowra {

using TimePoint = std::chrono::system_clock::time_point;

class CloudServiceCommand;
using CloudServiceCommandPtr = std::shared_ptr<CloudServiceCommand>;

class CloudServiceCommand : public ProgressReceiver {
public:
    using ProgressObserver = std::function<void(float)>;
    using ObserverId = std::uint64_t;

    std::uint64_t commandId = 0;
    std::int32_t commandType = 0;               // CommandType
    std::optional<std::string> applicationType; // "file" or "folder"
    std::int32_t retryCnt = 0;
    CommandParameterPtr inputParameter = std::make_shared<CommandParameter>();
    CommandParameterPtr outputParameter = std::make_shared<CommandParameter>();
    OptionalError commandErr;
    std::int32_t commandRes = 0; // ResultCode; 0 = not run
    // Caller's tag (UploadTag): the whole-upload tags send an upload in one request without
    // asking for the resume point.
    std::int32_t userInfo = UploadTag::Ordinary;
    std::optional<OptionValue> userInfoObj;  // caller's attachment, carried only
    std::int32_t postOrPut = PostOrPut::Put; // PostOrPut::Post creates anew, anything else replaces
    // ExecuteMode: Now on the caller's thread, Queued on the engine's queue, otherwise batch queue.
    std::int32_t executeMode = ExecuteMode::Batch;
    std::optional<TimePoint> lastExecuteTime; // date of the cached copy, sent as If-Modified-Since
    TaskInfoPtr task;                         // batch entry the command was loaded from
    std::int64_t uploadedSize = 0;            // bytes of the upload the server holds
    std::optional<std::string> localpath;     // own archive file while queued
    bool isCanUseCache = true;
    std::optional<std::string> commandRestringWhenErr; // body of a refused upload answer
    std::uint64_t totleFileSize = 0;
    // Stops this command alone (its transfer's cancel); never archived, a copy has its own.
    const std::shared_ptr<CancelToken> cancelToken = std::make_shared<CancelToken>();

    CloudServiceCommand() = default;
    CloudServiceCommand(const CloudServiceCommand&) = delete;
    CloudServiceCommand& operator=(const CloudServiceCommand&) = delete;

    // A new command with every archived field of this one; it shares the parameter records and
    // starts with isCanUseCache true, no observers and progress 0.
    CloudServiceCommandPtr copy() const;

    // Transfer progress from 0.0 to 1.0.
    float progress() const { return progress_.load(); }
    void setProgress(float fraction) override;
    ObserverId addProgressObserver(ProgressObserver observer);
    void removeProgressObserver(ObserverId id);

    // Keyed archive of the archived fields; progress, lastExecuteTime, task, isCanUseCache and
    // totleFileSize are not stored. uploadedSize keeps its low 32 bits.
    nlohmann::json toArchive() const;
    static CloudServiceCommandPtr fromArchive(const nlohmann::json& archive);

    // Command archive files: a CBOR map whose key "Data" holds the command.
    std::vector<std::uint8_t> archiveBytes() const;
    // Archives into a fresh file (folder category cmd, or do_not_delete_command/cmd when keep is
    // true) and returns its path. The write is atomic; a failed write is not reported.
    std::string write2File(bool keep) const;
    // Archives again into localpath when it is present and not "".
    void write2FileLocalPath() const;
    // The command stored in an archive file; none when the file is missing, empty or damaged.
    static CloudServiceCommandPtr read2Cmd(const std::string& path);

private:
    std::atomic<float> progress_{0.0f};
    std::mutex observersMutex_;
    std::vector<std::pair<ObserverId, std::shared_ptr<ProgressObserver>>> observers_;
    ObserverId nextObserverId_ = 1;
};

} // namespace stowra
