/*
 * Executes storage commands: doCommand checks the network, runHandler picks the handler by command
 * type, and the handler calls the adaptor or hands over to an upload or download runner. A lapsed
 * login is renewed and the command repeated before the finish report goes out. Handlers share one
 * connection state, which connect, login, changePassword and logout move and which runFileRequest
 * checks before it sends anything. A refused command keeps the result code it came with. Queued
 * and batched commands come back through the same doCommand, so the rules there hold for them too.
 */
#include "CloudService/commands/CommandType.h"
#include "CloudService/engine/CloudService.h"

#include "CloudService/engine/BatchQueue.h"
#include "CloudService/engine/CachedDownload.h"
#include "CloudService/engine/CommandInput.h"
#include "CloudService/engine/CommandWorkerPool.h"
#include "CloudService/engine/DownloadRunner.h"
#include "CloudService/engine/HistoryBuffer.h"
#include "CloudService/engine/UploadHashAhead.h"
#include "CloudService/engine/UploadRunner.h"
#include "CloudService/files/UploadFileReader.h"
#include "CloudService/records/ResultCode.h"
#include "platform/CurrentNetworkStatus.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {

using commandinput::hasText;
using commandinput::text;

namespace {

constexpr std::size_t kQueueWorkers = 3;
// A renewed login repeats a command; a server that keeps answering "lapsed" must not loop.
constexpr int kMaxRenewedLogins = 3;

// Missing options and a missing key both give 0, so the adaptor cannot tell them from an explicit
// 0.
int accessFlagOf(const CommandParameter& input)
{
    if (!input.cmdOption)
        return 0;
    auto it = input.cmdOption->find(OptionKey::AccessFlag);
    return it == input.cmdOption->end() ? 0 : static_cast<int>(it->second.toInteger());
}

// Only the exact text "YES" counts; "yes" or a missing option means no overwriting.
bool overwriteFlagOf(const CommandParameter& input)
{
    return optionText(input.cmdOption, OptionKey::Overwrite) == std::string("YES");
}

} // namespace

// The state is chosen from the member storage_, not the parameter, which has been moved from by
// then. This relies on storage_ being declared before state_.
CloudService::CloudService(std::shared_ptr<StorageServiceAdaptor> storage)
    : storage_(std::move(storage)), state_(storage_ ? CloudServiceState::SignedOut : CloudServiceState::NoAdaptor),
      reachability_([] { return CurrentNetworkStatus::reachable(); })
{
    requestCancelFlag() = false;
    // Without an adaptor or a configuration the cache index starts with a budget of 0.
    std::uint64_t budget = storage_ && storage_->config() ? storage_->config()->maxCacheSize : 0;
    cache_ = std::make_unique<HistoryBuffer>(budget);
    // The callback captures its own shared pointer instead of this, so the adaptor stays alive for
    // as long as the callback exists.
    auto adaptor = storage_;
    hashAhead_ = std::make_unique<UploadHashAhead>([adaptor](const UploadHashAhead::UploadTarget& target,
                                                             std::int64_t total, const std::string& md5,
                                                             std::int64_t& held) {
        return adaptor ? adaptor->getCurrentPutStatus(target.remote, static_cast<std::uint64_t>(total), md5,
                                                      target.appType, target.postOrPut, held)
                       : ResultCode::Failure;
    });
    // The order matters: each helper receives references to those built before it. The members are
    // declared in the same order, so destruction runs backwards and a helper goes before what it
    // refers to.
    uploads_ = std::make_unique<UploadRunner>(storage_, state_, *hashAhead_);
    downloads_ = std::make_unique<DownloadRunner>(storage_, state_);
    cachedDownloads_ = std::make_unique<CachedDownload>(*cache_, *downloads_, state_);
    // BatchHost is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it.
    batch_ = std::make_unique<BatchQueue>(static_cast<BatchHost&>(*this));
    asyncQueue_ = std::make_unique<CommandWorkerPool>(kQueueWorkers);
}

CloudService::~CloudService()
{
    // The runner and the workers use the engine: end them first.
    batch_.reset();
    asyncQueue_.reset();
}

void CloudService::setFinishReport(FinishReport report)
{
    std::lock_guard lock(reportMutex_);
    finishReport_ = std::move(report);
}

void CloudService::setReachabilityCheck(std::function<bool()> check)
{
    std::lock_guard lock(reportMutex_);
    reachability_ = std::move(check);
}

bool CloudService::reachable() const
{
    // The check is copied under the lock and called after its release, so it may take long or call
    // setReachabilityCheck itself without a deadlock. An empty function counts as reachable.
    std::function<bool()> check;
    {
        std::lock_guard lock(reportMutex_);
        check = reachability_;
    }
    return check ? check() : true;
}

void CloudService::doCommand(std::int32_t mode, const CloudServiceCommandPtr& command)
{
    if (!command)
        return;
    // The mode is stored before the command is handed on, because doCommand reads it at the end to
    // decide about the finish report.
    command->executeMode = mode;
    if (mode == ExecuteMode::Queued) {
        // The lambda holds its own shared pointer, so the command lives until a worker has run it
        // even if the caller lets go of it.
        asyncQueue_->post([this, command] { doCommand(command); });
    } else if (mode == ExecuteMode::Now) {
        doCommand(command);
    } else {
        addCommand(command);
    }
}

void CloudService::waitForQueuedCommands() { asyncQueue_->waitUntilIdle(); }

void CloudService::doCommand(const CloudServiceCommandPtr& command)
{
    if (!command)
        return;
    // The requests this command makes on this thread end when its own token is cancelled.
    const CancelToken::Scope cancelScope(command->cancelToken.get());
    // With the limit of 3, a command that lapses each time runs four times: rounds 0, 1 and 2 each
    // renew the login, and round 3 stops with the lapse still recorded.
    for (int renewal = 0;; ++renewal) {
        // Tested again before each repeat, since the network can disappear between two rounds.
        if (!reachable()) {
            command->commandErr = ErrorValue{kCloudServiceErrorDomain, 1};
            command->commandRes = ResultCode::NetworkUnreachable;
            return;
        }
        // Commands of the batch runner pass through here as well, so this call also happens while
        // the batch is running.
        startBatch();
        runHandler(command);

        // Code 11 in the engine's own domain marks a lapsed login; the same number from another
        // domain does not.
        const bool lapsed = command->commandErr && command->commandErr->domain == kCloudServiceErrorDomain &&
                            command->commandErr->code == 11;
        // The tests are ordered so that relogin, which is a request of its own, runs only when a
        // repeat is still allowed. If it fails, the command keeps its lapse error as the outcome.
        if (!lapsed || renewal >= kMaxRenewedLogins || !storage_ || storage_->relogin() != ResultCode::Success)
            break;
        // Both error records are cleared before the repeat, otherwise a successful second round
        // could still look lapsed and be run again.
        storage_->setStorageDetailErr(std::nullopt);
        command->commandErr.reset();
    }

    // Copied under the lock and called outside it, so the report may call setFinishReport without
    // a deadlock.
    FinishReport report;
    {
        std::lock_guard lock(reportMutex_);
        report = finishReport_;
    }
    if (command->executeMode != 1 && report) {
        // sync returns after the report has run, which makes capturing by reference valid. A
        // caller must not hold a lock that the main thread needs. Without a main queue the report
        // runs on this thread.
        if (MainQueue::hasInstance())
            MainQueue::instance().sync([&] { report(command); });
        else
            report(command);
    }
}

// A new command type needs a case here; without one it falls to the default and its result stays
// untouched.
void CloudService::runHandler(const CloudServiceCommandPtr& commandPtr)
{
    CloudServiceCommand& command = *commandPtr;
    switch (command.commandType) {
    case CommandType::Connect:
        connect(command);
        break;
    case CommandType::Login:
        login(command);
        break;
    case CommandType::Logout:
        logout(command);
        break;
    case CommandType::Cd:
        cd(command);
        break;
    case CommandType::Ls:
        ls(command);
        break;
    case CommandType::Mkdir:
        mkdir(command);
        break;
    case CommandType::Put:
        put(command);
        break;
    case CommandType::Get:
        get(command);
        break;
    case CommandType::Rm:
        rm(command);
        break;
    case CommandType::Cp:
        cp(command);
        break;
    case CommandType::Mv:
        mv(command);
        break;
    case CommandType::Chmod:
        chmod(command);
        break;
    case CommandType::ChangePassword:
        changePassword(command);
        break;
    case CommandType::Publish:
        publish(command);
        break;
    case CommandType::Search:
        search(command);
        break;
    case CommandType::NetPrint:
        netPrint(command);
        break;
    default:
        break; // unknown types run nothing
    }
}

// The qualified name is needed because this member hides the free function of the same name.
// storage_ is dereferenced, so a handler must have ruled out NoAdaptor before it calls this.
void CloudService::finishFromAdaptor(CloudServiceCommand& command, int result)
{
    commandinput::finishFromAdaptor(command, *storage_, result);
}

void CloudService::connect(CloudServiceCommand& command)
{
    // From Connected onwards there is nothing to probe, and LoginFailed counts too because the
    // failure concerned the login and not the connection. ConnectFailed falls through to the
    // default, so a failed connect can be tried again.
    switch (state_.get()) {
    case CloudServiceState::NoAdaptor:
        return;
    case CloudServiceState::Connected:
    case CloudServiceState::SignedIn:
    case CloudServiceState::Busy:
    case CloudServiceState::LoginFailed:
        command.commandRes = ResultCode::Success;
        return;
    default:
        break;
    }
    // Set before the request so that other threads see the probe while it is running.
    state_.set(CloudServiceState::Connecting);
    int result = storage_->connect();
    state_.set(result == ResultCode::Success ? CloudServiceState::Connected : CloudServiceState::ConnectFailed);
    finishFromAdaptor(command, result);
}

void CloudService::login(CloudServiceCommand& command)
{
    // SignedOut is let through, so a login does not need a connect first; after a failed connect
    // it does. LoginFailed is let through as well, which allows another try with other
    // credentials.
    switch (state_.get()) {
    case CloudServiceState::NoAdaptor:
    case CloudServiceState::ConnectFailed:
        return;
    case CloudServiceState::SignedIn:
    case CloudServiceState::Busy:
        command.commandRes = ResultCode::Success;
        return;
    default:
        break;
    }
    state_.set(CloudServiceState::LoggingIn);
    // The map is created before the call so that the adaptor has somewhere to put its answers. An
    // existing map is passed on with its contents.
    if (!command.outputParameter->cmdOption)
        command.outputParameter->cmdOption = makeOptions();
    int result = storage_->login(text(command.inputParameter->authString), command.outputParameter->cmdOption,
                                 command.inputParameter->cmdOption);
    state_.set(result == ResultCode::Success ? CloudServiceState::SignedIn : CloudServiceState::LoginFailed);
    finishFromAdaptor(command, result);
}

void CloudService::changePassword(CloudServiceCommand& command)
{
    // Only these two states refuse; being signed in is not demanded here, so the adaptor decides
    // about a change from SignedOut or Connected.
    auto s = state_.get();
    if (s == CloudServiceState::NoAdaptor || s == CloudServiceState::ConnectFailed)
        return;
    state_.set(CloudServiceState::Busy);
    if (!command.outputParameter->cmdOption)
        command.outputParameter->cmdOption = makeOptions();
    int result = storage_->changePassword(text(command.inputParameter->authString), command.outputParameter->cmdOption);
    // Success leaves the engine signed in even if it was not before, and failure leads to
    // LoginFailed, the same two outcomes as in login.
    state_.set(result == ResultCode::Success ? CloudServiceState::SignedIn : CloudServiceState::LoginFailed);
    finishFromAdaptor(command, result);
}

void CloudService::logout(CloudServiceCommand& command)
{
    auto s = state_.get();
    if (s == CloudServiceState::NoAdaptor || s == CloudServiceState::ConnectFailed)
        return;
    // The state changes before the request and does not depend on its result: the engine counts as
    // signed out even when the adaptor reports a failure. The code goes straight into the command,
    // without finishFromAdaptor.
    state_.set(CloudServiceState::SignedOut);
    command.commandRes = storage_->logout();
}

void CloudService::runFileRequest(CloudServiceCommand& command, const std::function<int()>& request)
{
    // A refusal returns before request() runs, so neither the adaptor nor the command's output is
    // touched.
    if (!state_.beginFileCommand())
        return;
    const int result = request();
    // Set whatever the result was: a failed file request, such as a missing folder, does not end
    // the session.
    state_.set(CloudServiceState::SignedIn);
    finishFromAdaptor(command, result);
}

void CloudService::cd(CloudServiceCommand& command)
{
    runFileRequest(command, [&] { return storage_->cd(text(command.inputParameter->pathName)); });
}

void CloudService::ls(CloudServiceCommand& command)
{
    // The lambda runs before runFileRequest returns, so capturing by reference is valid here and
    // in the handlers below. Creating the list inside it means a refused command gets no empty
    // list that could pass for an empty folder.
    runFileRequest(command, [&] {
        if (!command.outputParameter->fileInfo)
            command.outputParameter->fileInfo = makeFileInfoList();
        return storage_->ls(text(command.inputParameter->pathName), command.outputParameter->fileInfo,
                            command.inputParameter->cmdOption);
    });
}

void CloudService::search(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
        if (!command.outputParameter->fileInfo)
            command.outputParameter->fileInfo = makeFileInfoList();
        return storage_->search(text(command.inputParameter->pathName), command.outputParameter->fileInfo);
    });
}

void CloudService::mkdir(CloudServiceCommand& command)
{
    runFileRequest(command, [&] { return storage_->mkdir(text(command.inputParameter->pathName)); });
}

void CloudService::rm(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
        return storage_->rm(text(command.inputParameter->remoteFileName), text(command.applicationType));
    });
}

void CloudService::cp(CloudServiceCommand& command)
{
    // The adaptor's second name comes from localFileName, which names no upload source here. mv
    // builds the same arguments, so a change to one usually belongs in both.
    runFileRequest(command, [&] {
        const auto& input = *command.inputParameter;
        return storage_->cp(text(input.remoteFileName), text(input.localFileName), text(command.applicationType),
                            command.postOrPut, accessFlagOf(input), overwriteFlagOf(input), input.cmdOption);
    });
}

void CloudService::mv(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
        const auto& input = *command.inputParameter;
        return storage_->mv(text(input.remoteFileName), text(input.localFileName), text(command.applicationType),
                            command.postOrPut, accessFlagOf(input), overwriteFlagOf(input), input.cmdOption);
    });
}

void CloudService::chmod(CloudServiceCommand& command)
{
    // An absent access flag is sent as 0 instead of being rejected.
    runFileRequest(command, [&] {
        const auto& input = *command.inputParameter;
        return storage_->chmod(text(input.remoteFileName), text(command.applicationType), command.postOrPut,
                               accessFlagOf(input));
    });
}

void CloudService::publish(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
        // The buffer must exist before the call because the adaptor receives the pointer; one
        // supplied by the caller is reused.
        if (!command.outputParameter->memoryData)
            command.outputParameter->memoryData = makeBytes();
        return storage_->publish(text(command.inputParameter->remoteFileName), text(command.applicationType),
                                 command.inputParameter->cmdOption, command.outputParameter->memoryData);
    });
}

void CloudService::netPrint(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
        const auto& input = *command.inputParameter;
        std::optional<std::string> message, message2;
        const int result = storage_->netPrint(text(input.pathName),
                                              text(optionText(input.cmdOption, OptionKey::Password)),
                                              text(optionText(input.cmdOption, OptionKey::Day)), message, message2);
        // The messages are copied whatever the result, so a text that comes with a failure reaches
        // the caller too. The option map is created only when there is text to put in it.
        if (hasText(message) || hasText(message2)) {
            if (!command.outputParameter->cmdOption)
                command.outputParameter->cmdOption = makeOptions();
            if (hasText(message))
                (*command.outputParameter->cmdOption)[OptionKey::OutputMessage] = *message;
            if (hasText(message2))
                (*command.outputParameter->cmdOption)[OptionKey::OutputMessage2] = *message2;
        }
        return result;
    });
}

void CloudService::put(CloudServiceCommand& command)
{
    // A local file name alone decides the route; a command without one uploads the bytes it
    // carries.
    if (hasText(command.inputParameter->localFileName)) {
        uploads_->putByFile(command);
        return;
    }
    uploads_->putByMemory(command);
    // Gone on an upload from memory is answered by turning the command into a creation and sending
    // it once more. There is no loop, so a second Gone stands as the result.
    if (command.commandRes == ResultCode::Gone) {
        UploadRunner::repeatPutAsCreation(command);
        uploads_->putByMemory(command);
    }
}

void CloudService::get(CloudServiceCommand& command)
{
    // As in put, the local file name chooses between disk and memory.
    const bool toFile = hasText(command.inputParameter->localFileName);
    auto config = storage_ ? storage_->config() : nullptr;
    // All four conditions must hold: a configuration, caching switched on there, permission from
    // the command, and the application type "file". Without an adaptor config is null, so the
    // request goes directly to the runner.
    const bool useCache = config && config->useCache == 1 && command.isCanUseCache &&
                          command.applicationType == std::string("file");
    if (useCache)
        cachedDownloads_->get(command, toFile);
    else if (toFile)
        downloads_->getToFile(command);
    else
        downloads_->getToMemory(command);
}

std::int32_t CloudService::checkPutFailedResult(std::int32_t code) { return UploadRunner::checkPutFailedResult(code); }

std::optional<std::string> CloudService::fileMD5(const std::string& path)
{
    UploadFileReader reader;
    if (!reader.open(path))
        return std::nullopt;
    return reader.md5();
}

void CloudService::hashUploadAhead(const CloudServiceCommand& next, bool askResumePoint)
{
    // Without a local file the next upload comes from memory, and there is no file to hash in
    // advance.
    const auto& input = *next.inputParameter;
    if (!input.localFileName)
        return;
    // Leaving out the target is what suppresses the server query: this overload gets the path and
    // nothing to ask about.
    if (!askResumePoint) {
        hashAhead_->expect(*input.localFileName);
        return;
    }
    hashAhead_->expect(*input.localFileName,
                       UploadHashAhead::UploadTarget{input.remoteFileName.value_or(""),
                                                     next.applicationType.value_or(""), next.postOrPut});
}

void CloudService::cancelUploadAhead() { hashAhead_->cancel(); }

// Batch queue.

void CloudService::addCommand(const CloudServiceCommandPtr& command) { batch_->addCommand(command); }

CloudServiceCommandPtr CloudService::popCommand() { return batch_->popCommand(); }

void CloudService::delCommand() { batch_->delCommand(); }

void CloudService::delCommand(const TaskInfoPtr& entry) { batch_->delCommand(entry); }

void CloudService::cancelCommand(const TaskInfoPtr& entry) { batch_->cancelCommand(entry); }

std::size_t CloudService::getBatchCount() const { return batch_->getBatchCount(); }

std::vector<TaskInfoPtr> CloudService::batchEntries() const { return batch_->batchEntries(); }

bool CloudService::forceStopFlag() const { return batch_->forceStopFlag(); }

bool CloudService::isBatchRunning() const { return batch_->isBatchRunning(); }

void CloudService::setBatchPauses(BatchPauses pauses) { batch_->setPauses(pauses); }

void CloudService::startBatch() { batch_->startBatch(); }

void CloudService::forceStartBatch()
{
    // The notification follows the start, so an observer that asks the engine about the batch does
    // so after forceStartBatch has been applied.
    batch_->forceStartBatch();
    NotificationCenter::defaultCenter().post("BATCH_STARTED", this);
}

void CloudService::stopBatch()
{
    // The batch runner's own forced stop arrives here through forceStopBatch, so observers are
    // told of it just as of a stop by the user.
    batch_->stopBatch();
    NotificationCenter::defaultCenter().post("BATCH_STOPED", this);
}

} // namespace stowra
