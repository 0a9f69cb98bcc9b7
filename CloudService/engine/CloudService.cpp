#include "CloudService/engine/CloudService.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "CloudService/files/AtomicFile.h"
#include "CloudService/engine/BatchThread.h"
#include "CloudService/engine/CommandWorkerPool.h"
#include "CloudService/engine/DownloadTally.h"
#include "CloudService/engine/HistoryBuffer.h"
#include "CloudService/files/PartialDownload.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/files/PieceReadAhead.h"
#include "CloudService/files/UploadFileReader.h"
#include "platform/AlertView.h"
#include "platform/CryptoMd5.h"
#include "platform/CurrentNetworkStatus.h"
#include "platform/LocalizedStrings.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {

namespace {

constexpr std::size_t kQueueWorkers = 3;
constexpr std::uint64_t kFallbackChunkSize = 1048576;
// A renewed login repeats a command; a server that keeps answering "lapsed" must not loop.
constexpr int kMaxRenewedLogins = 3;
// Consecutive "position differs" answers (each after the adaptor's retry wait) before an upload
// gives up, so that a server that never accepts a piece cannot hold the thread for ever.
constexpr int kMaxPositionRetries = 16;

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

bool hasText(const std::optional<std::string>& value) { return value && !value->empty(); }

int accessFlagOf(const CommandParameter& input)
{
    if (!input.cmdOption)
        return 0;
    auto it = input.cmdOption->find(OptionKey::AccessFlag);
    return it == input.cmdOption->end() ? 0 : static_cast<int>(it->second.toInteger());
}

bool overwriteFlagOf(const CommandParameter& input)
{
    return optionText(input.cmdOption, OptionKey::Overwrite) == std::string("YES");
}

std::int64_t totalSizeOption(const CommandParameter& input)
{
    if (!input.cmdOption)
        return 0;
    auto it = input.cmdOption->find(OptionKey::TotalSize);
    return it == input.cmdOption->end() ? 0 : it->second.toInteger();
}

// The listing's size of a download, 0 when unknown. A rendition (a thumbnail, a document page)
// is not the listed file: its size is the server's alone.
std::uint64_t listedSizeOf(const CommandParameter& input, const std::string& remote)
{
    const std::int64_t size = totalSizeOption(input);
    return size > 0 && remote.find('?') == std::string::npos ? static_cast<std::uint64_t>(size) : 0;
}

// A failure after which the bytes already written are still those of the file: a later run of
// the same download may resume from them.
bool leavesPartialUsable(int result)
{
    return result == ResultCode::Cancelled || result == ResultCode::TimedOut || result == ResultCode::Failure ||
           result == ResultCode::ServerError;
}

} // namespace

CloudService::CloudService(std::shared_ptr<StorageServiceAdaptor> storage)
    : storage_(std::move(storage)), state_(storage_ ? CloudServiceState::SignedOut : CloudServiceState::NoAdaptor),
      reachability_([] { return CurrentNetworkStatus::reachable(); })
{
    requestCancelFlag() = false;
    std::uint64_t budget = storage_ && storage_->config() ? storage_->config()->maxCacheSize : 0;
    cache_ = std::make_unique<HistoryBuffer>(budget);
    batch_ = std::make_unique<BatchThread>(*this);
    asyncQueue_ = std::make_unique<CommandWorkerPool>(kQueueWorkers);
}

CloudService::~CloudService()
{
    // The runner and the workers use the engine: end them first.
    batch_.reset();
    asyncQueue_.reset();
}

void CloudService::setState(CloudServiceState state) { state_.store(state); }

bool CloudService::fileCommandAllowed() const
{
    auto s = state_.load();
    return s == CloudServiceState::SignedIn || s == CloudServiceState::Busy;
}

void CloudService::setFinishReport(FinishReport report)
{
    std::lock_guard lock(reportMutex_);
    finishReport_ = std::move(report);
}

void CloudService::setBatchFinishReport(BatchFinishReport report)
{
    std::lock_guard lock(reportMutex_);
    batchFinishReport_ = std::move(report);
}

void CloudService::setReachabilityCheck(std::function<bool()> check)
{
    std::lock_guard lock(reportMutex_);
    reachability_ = std::move(check);
}

bool CloudService::reachable() const
{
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
    command->executeMode = mode;
    if (mode == 2) {
        asyncQueue_->post([this, command] { doCommand(command); });
    } else if (mode == 1) {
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
    for (int renewal = 0;; ++renewal) {
        if (!reachable()) {
            command->commandErr = ErrorValue{kCloudServiceErrorDomain, 1};
            command->commandRes = ResultCode::NetworkUnreachable;
            return;
        }
        startBatch();
        runHandler(command);

        const bool lapsed = command->commandErr && command->commandErr->domain == kCloudServiceErrorDomain &&
                            command->commandErr->code == 11;
        if (!lapsed || renewal >= kMaxRenewedLogins || !storage_ || storage_->relogin() != ResultCode::Success)
            break;
        storage_->setStorageDetailErr(std::nullopt);
        command->commandErr.reset();
    }

    FinishReport report;
    {
        std::lock_guard lock(reportMutex_);
        report = finishReport_;
    }
    if (command->executeMode != 1 && report) {
        if (MainQueue::hasInstance())
            MainQueue::instance().sync([&] { report(command); });
        else
            report(command);
    }
}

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
        if (hasText(command.inputParameter->localFileName)) {
            putByFile(command);
        } else {
            putByMemory(command);
            if (command.commandRes == ResultCode::Gone) {
                repeatPutAsCreation(command);
                putByMemory(command);
            }
        }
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

void CloudService::finishFromAdaptor(CloudServiceCommand& command, int result)
{
    command.commandErr = storage_->storageDetailErr();
    command.commandRes = result;
}

void CloudService::connect(CloudServiceCommand& command)
{
    switch (state_.load()) {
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
    setState(CloudServiceState::Connecting);
    int result = storage_->connect();
    setState(result == ResultCode::Success ? CloudServiceState::Connected : CloudServiceState::ConnectFailed);
    finishFromAdaptor(command, result);
}

void CloudService::login(CloudServiceCommand& command)
{
    switch (state_.load()) {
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
    setState(CloudServiceState::LoggingIn);
    if (!command.outputParameter->cmdOption)
        command.outputParameter->cmdOption = makeOptions();
    int result = storage_->login(text(command.inputParameter->authString), command.outputParameter->cmdOption,
                                 command.inputParameter->cmdOption);
    setState(result == ResultCode::Success ? CloudServiceState::SignedIn : CloudServiceState::LoginFailed);
    finishFromAdaptor(command, result);
}

void CloudService::changePassword(CloudServiceCommand& command)
{
    auto s = state_.load();
    if (s == CloudServiceState::NoAdaptor || s == CloudServiceState::ConnectFailed)
        return;
    setState(CloudServiceState::Busy);
    if (!command.outputParameter->cmdOption)
        command.outputParameter->cmdOption = makeOptions();
    int result = storage_->changePassword(text(command.inputParameter->authString), command.outputParameter->cmdOption);
    setState(result == ResultCode::Success ? CloudServiceState::SignedIn : CloudServiceState::LoginFailed);
    finishFromAdaptor(command, result);
}

void CloudService::logout(CloudServiceCommand& command)
{
    auto s = state_.load();
    if (s == CloudServiceState::NoAdaptor || s == CloudServiceState::ConnectFailed)
        return;
    setState(CloudServiceState::SignedOut);
    command.commandRes = storage_->logout();
}

void CloudService::runFileRequest(CloudServiceCommand& command, const std::function<int()>& request)
{
    if (!fileCommandAllowed())
        return;
    setState(CloudServiceState::Busy);
    const int result = request();
    setState(CloudServiceState::SignedIn);
    finishFromAdaptor(command, result);
}

void CloudService::cd(CloudServiceCommand& command)
{
    runFileRequest(command, [&] { return storage_->cd(text(command.inputParameter->pathName)); });
}

void CloudService::ls(CloudServiceCommand& command)
{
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
    runFileRequest(command, [&] {
        const auto& input = *command.inputParameter;
        return storage_->chmod(text(input.remoteFileName), text(command.applicationType), command.postOrPut,
                               accessFlagOf(input));
    });
}

void CloudService::publish(CloudServiceCommand& command)
{
    runFileRequest(command, [&] {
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

std::uint64_t CloudService::uploadChunkSize() const
{
    auto config = storage_->config();
    return config && config->maxUploadSize > 0 ? config->maxUploadSize : kFallbackChunkSize;
}

std::uint64_t CloudService::downloadChunkSize() const
{
    auto config = storage_->config();
    return config && config->maxDownloadSize > 0 ? config->maxDownloadSize : kFallbackChunkSize;
}

void CloudService::showUploadAlert(int result, bool folderCreation) const
{
    if (result == ResultCode::TooLarge)
        AlertView::alertWithTitle(L("message_upload_size_too_big"));
    else if (result == ResultCode::StorageFull && !folderCreation)
        AlertView::alertWithTitle(L("message_space_not_enough"));
}

std::int32_t CloudService::checkPutFailedResult(std::int32_t code)
{
    if (code == ResultCode::DeviceNotAuthorised) {
        AlertView::alertWithMessage(L("message_device_failed"));
        return ResultCode::DeviceNotAuthorised;
    }
    if (code == ResultCode::ServerError)
        return ResultCode::ServerError;
    return ResultCode::Failure;
}

std::optional<std::string> CloudService::fileMD5(const std::string& path)
{
    UploadFileReader reader;
    if (!reader.open(path))
        return std::nullopt;
    return reader.md5();
}

bool CloudService::startPut(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
                            const std::string& md5, const std::string& appType, bool askServer)
{
    std::int64_t uploaded = command.uploadedSize;
    if (askServer) {
        std::int64_t held = uploaded;
        int status = storage_->getCurrentPutStatus(remote, static_cast<std::uint64_t>(total), md5, appType,
                                                   command.postOrPut, held);
        if (status != ResultCode::Success) {
            command.commandRes = checkPutFailedResult(status);
            return false;
        }
        uploaded = held;
    }
    // An offset outside the content cannot be resumed from: send everything.
    if (uploaded < 0 || uploaded > total)
        uploaded = 0;
    command.uploadedSize = uploaded;
    return true;
}

int CloudService::putPieces(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
                            const std::string& md5, const std::string& appType, std::int64_t chunkLimit,
                            const UploadPieceSource& pieceAt, bool& confirmed)
{
    const auto& input = *command.inputParameter;
    std::int64_t uploaded = command.uploadedSize;
    int result = ResultCode::Success;
    confirmed = false;
    int positionRetries = 0;
    bool first = true;
    // An empty content still goes out as one empty piece (folder creation is such an upload).
    while (uploaded < total || (first && total == 0)) {
        first = false;
        const std::int64_t chunk = std::min<std::int64_t>(total - uploaded, chunkLimit);
        std::shared_ptr<const Bytes> piece = pieceAt(uploaded, chunk);
        if (!piece) {
            result = ResultCode::Failure;
            break;
        }
        std::int64_t position = uploaded;
        result = storage_->put(remote, position, static_cast<std::uint64_t>(total), md5, piece, appType,
                               command.postOrPut, &command, input.cmdOption);
        if (result == ResultCode::Success) {
            uploaded += chunk;
            command.uploadedSize = uploaded;
            positionRetries = 0;
            // The answer to the piece that reaches the end is the server's word that it stored the file.
            confirmed = uploaded == total;
            continue;
        }
        if (result == ResultCode::UploadPositionDiffers) {
            // The server answered with its own count; resume there unless it makes no sense.
            if (position < 0 || position > total || ++positionRetries > kMaxPositionRetries)
                break;
            uploaded = position;
            command.uploadedSize = uploaded;
            result = ResultCode::Success;
            continue;
        }
        if (result == ResultCode::Cancelled) {
            // Only what the server confirmed counts; a later run asks it for its position.
            command.uploadedSize = uploaded;
            command.write2FileLocalPath();
        }
        break;
    }
    return result;
}

int CloudService::sendUpload(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
                             const std::string& md5, const std::string& appType, std::int64_t chunkLimit,
                             const UploadPieceSource& pieceAt, OptionalError& cause)
{
    for (bool restarted = false;; restarted = true) {
        bool confirmed = false;
        const int result = putPieces(command, remote, total, md5, appType, chunkLimit, pieceAt, confirmed);
        if (result != ResultCode::Success || confirmed)
            return result;
        // Nothing this run sent reached the end: the server says it holds everything already. A
        // stored part that never became the file looks the same, so believe it only when the file
        // is there at its full size.
        std::int64_t stored = -1;
        const int checked = storage_->getStoredFileSize(remote, stored);
        if (checked == ResultCode::Success && stored == total)
            return ResultCode::Success;
        if (checked == ResultCode::Cancelled)
            return ResultCode::Cancelled;
        if (restarted) {
            cause = ErrorValue{kCloudServiceErrorDomain, 12,
                               "the server reported the whole file received, but the file is not there"};
            return ResultCode::Failure;
        }
        command.uploadedSize = 0;
    }
}

void CloudService::putByMemory(CloudServiceCommand& command)
{
    if (!fileCommandAllowed())
        return;
    setState(CloudServiceState::Busy);
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);
    const BytesPtr data = input.memoryData ? input.memoryData : makeBytes();
    const std::int64_t total = static_cast<std::int64_t>(data->size());
    CryptoMd5 digest;
    digest.update(data->data(), data->size());
    const std::string md5 = digest.hexDigest();
    const bool singleRequest = command.userInfo == 8 || command.userInfo == 10;
    if (!startPut(command, remote, total, md5, appType, !singleRequest))
        return;

    const std::int64_t chunkLimit = singleRequest ? total : static_cast<std::int64_t>(uploadChunkSize());
    const auto slice = [&data, total](std::int64_t offset, std::int64_t size) -> std::shared_ptr<const Bytes> {
        if (offset == 0 && size == total)
            return data;
        return std::make_shared<const Bytes>(data->begin() + offset, data->begin() + offset + size);
    };
    OptionalError cause;
    const int result = sendUpload(command, remote, total, md5, appType, chunkLimit, slice, cause);

    setState(CloudServiceState::SignedIn);
    command.commandRestringWhenErr = storage_->errResponseString();
    finishFromAdaptor(command, result);
    if (cause)
        command.commandErr = cause;
    showUploadAlert(result, optionText(input.cmdOption, OptionKey::CmdType) == std::string("makeFolder"));
}

void CloudService::repeatPutAsCreation(CloudServiceCommand& command)
{
    auto& input = *command.inputParameter;
    if (!input.cmdOption)
        input.cmdOption = makeOptions();
    auto& options = *input.cmdOption;
    if (auto remote = optionText(input.cmdOption, OptionKey::ForPostRemoteFileName))
        input.remoteFileName = *remote;
    const std::pair<const char*, const char*> replaced[] = {{"creationdate", OptionKey::ForPostCreationdate},
                                                            {"owner", OptionKey::ForPostOwner},
                                                            {"ownername", OptionKey::ForPostOwnername}};
    for (const auto& [key, source] : replaced) {
        auto it = options.find(source);
        if (it != options.end())
            options[key] = it->second;
        else
            options.erase(key);
    }
    options.erase(OptionKey::Timestamp);
    command.postOrPut = 1;
    // A creation sends the content from its start.
    command.uploadedSize = 0;
}

void CloudService::putByFile(CloudServiceCommand& command)
{
    if (!fileCommandAllowed())
        return;
    setState(CloudServiceState::Busy);
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);

    // The digest and every piece come from one open file, which must stay as it was hashed.
    UploadFileReader reader;
    const std::optional<std::string> md5 = reader.open(text(input.localFileName)) ? reader.md5() : std::nullopt;
    if (!md5) {
        command.commandErr = reader.error();
        command.commandRes = ResultCode::Failure;
        return;
    }
    const std::int64_t total = reader.size();
    if (!startPut(command, remote, total, *md5, appType, true))
        return;

    OptionalError cause;
    const auto chunkLimit = static_cast<std::int64_t>(uploadChunkSize());
    int result = ResultCode::Failure;
    {
        // The next piece is read from disk while the current one is on its way; the read ahead has
        // ended when this block does, so the reader's error is settled below.
        PieceReadAhead readAhead(
            [&reader](std::int64_t offset, std::int64_t size) { return reader.piece(offset, size); }, total,
            chunkLimit);
        const auto read = [&readAhead](std::int64_t offset, std::int64_t size) {
            return readAhead.piece(offset, size);
        };
        result = sendUpload(command, remote, total, *md5, appType, chunkLimit, read, cause);
    }

    setState(CloudServiceState::SignedIn);
    if (result == ResultCode::Success) {
        command.commandRes = ResultCode::Success;
    } else {
        command.commandErr = reader.error() ? reader.error() : cause ? cause : storage_->storageDetailErr();
        command.commandRes = result;
    }
    showUploadAlert(result, false);
}

int CloudService::fetchPieces(CloudServiceCommand& command, DownloadTally& tally,
                              const std::function<bool(const Bytes&)>& store)
{
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);
    const std::int64_t chunkSize = static_cast<std::int64_t>(downloadChunkSize());
    const std::int64_t expected = totalSizeOption(input);
    const std::uint64_t progressTotal = expected > 0 ? static_cast<std::uint64_t>(expected) : 0;
    while (!tally.complete()) {
        auto buffer = makeBytes();
        RangeAnswer answer;
        const std::uint64_t start = tally.received();
        const int result = storage_->get(remote, buffer, appType, static_cast<std::int64_t>(start), chunkSize, &command,
                                         progressTotal, start, input.cmdOption, command.lastExecuteTime, &answer);
        if (result != ResultCode::Success)
            return result;
        if (!tally.add(buffer->size(), answer)) {
            storage_->setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, ResultCode::Failure, tally.reason()});
            return ResultCode::Failure;
        }
        if (!store(*buffer))
            return ResultCode::Failure;
    }
    return ResultCode::Success;
}

void CloudService::getToFile(CloudServiceCommand& command)
{
    if (!fileCommandAllowed())
        return;
    setState(CloudServiceState::Busy);
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::uint64_t listedSize = listedSizeOf(input, remote);

    PartialDownload partial(text(input.localFileName));
    int result = ResultCode::Success;
    OptionalError fileError;
    const auto fileFailed = [&] {
        const int code = partial.error();
        fileError = ErrorValue{kFileSystemErrorDomain, code,
                               code == EWOULDBLOCK ? "another download to this file is running" : std::strerror(code)};
        return false;
    };
    const auto held = partial.open(optionText(input.cmdOption, OptionKey::Timestamp), listedSize);
    if (!held) {
        fileFailed();
        result = ResultCode::Failure;
    }
    bool resumed = held && *held > 0;
    while (held) {
        DownloadTally tally(resumed ? *held : 0, listedSize, resumed ? partial.notedSize() : std::nullopt);
        result = fetchPieces(command, tally, [&](const Bytes& piece) {
            if (!partial.noteSize(*tally.total()) || !partial.append(piece))
                return fileFailed();
            return true;
        });
        if (!resumed || !tally.sizeChanged())
            break;
        // The file is no longer the one whose beginning the partial file holds: start over.
        resumed = false;
        if (!partial.restart()) {
            fileFailed();
            result = ResultCode::Failure;
            break;
        }
    }
    if (result == ResultCode::Success && !partial.commit()) {
        fileFailed();
        result = ResultCode::Failure;
    }
    if (result != ResultCode::Success && !fileError && leavesPartialUsable(result))
        partial.keep();
    else
        partial.discard();

    setState(CloudServiceState::SignedIn);
    finishFromAdaptor(command, result);
    if (fileError)
        command.commandErr = fileError;
}

void CloudService::getToMemory(CloudServiceCommand& command)
{
    if (!fileCommandAllowed())
        return;
    setState(CloudServiceState::Busy);
    const auto& input = *command.inputParameter;
    if (!command.outputParameter->memoryData)
        command.outputParameter->memoryData = makeBytes();
    Bytes& output = *command.outputParameter->memoryData;

    DownloadTally tally(0, listedSizeOf(input, text(input.remoteFileName)));
    const int result = fetchPieces(command, tally, [&](const Bytes& piece) {
        output.insert(output.end(), piece.begin(), piece.end());
        return true;
    });

    setState(CloudServiceState::SignedIn);
    finishFromAdaptor(command, result);
}

void CloudService::get(CloudServiceCommand& command)
{
    const bool toFile = hasText(command.inputParameter->localFileName);
    auto config = storage_ ? storage_->config() : nullptr;
    const bool useCache = config && config->useCache == 1 && command.isCanUseCache &&
                          command.applicationType == std::string("file");
    if (!useCache) {
        toFile ? getToFile(command) : getToMemory(command);
        return;
    }
    getWithCache(command, toFile);
}

} // namespace stowra

namespace stowra {

// Download cache around get.

namespace {

// The cache name of a rendered document page: its path without "/PDF" or "/SHAREPDF", cut before
// "?pageno=", followed by "_p" and the zero-based page number.
std::string pageCacheName(const std::string& remote)
{
    const auto mark = remote.find("?pageno=");
    std::string base = remote.substr(0, mark);
    if (base.rfind("/SHAREPDF", 0) == 0)
        base = base.substr(9);
    else if (base.rfind("/PDF", 0) == 0)
        base = base.substr(4);
    long page = std::strtol(remote.c_str() + mark + 8, nullptr, 10);
    return base + "_p" + std::to_string(page - 1);
}

} // namespace

TimePoint CloudService::accessTime(const CloudServiceCommand& command)
{
    auto stamp = optionText(command.inputParameter->cmdOption, OptionKey::Timestamp);
    if (!stamp || stamp->empty())
        return std::chrono::system_clock::now();
    const long long millis = std::strtoll(stamp->c_str(), nullptr, 10);
    return TimePoint(std::chrono::seconds(millis / 1000));
}

void CloudService::getWithCache(CloudServiceCommand& command, bool toFile)
{
    if (!fileCommandAllowed())
        return;
    auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string local = text(input.localFileName);

    CmdCachePtr entry;
    {
        std::lock_guard lock(cache_->lock());
        entry = cache_->searchByRemoteFileName(remote);
        if (entry) {
            command.lastExecuteTime = entry->date;
            entry->isUsing = true;
        }
    }

    toFile ? getToFile(command) : getToMemory(command);

    auto& output = *command.outputParameter;
    if (command.commandRes == ResultCode::NotModified) {
        auto cached = entry ? CloudServiceCommand::read2Cmd(entry->fileName) : nullptr;
        if (!cached) {
            command.commandRes = ResultCode::CachedCopyMissing;
        } else if (toFile) {
            const BytesPtr cachedData = cached->outputParameter->memoryData;
            if (cachedData && !cachedData->empty()) {
                if (!output.memoryData)
                    output.memoryData = makeBytes();
                output.memoryData->insert(output.memoryData->end(), cachedData->begin(), cachedData->end());
            }
            const auto& cachedOptions = cached->outputParameter->cmdOption;
            if (Path::isPdfPath(remote) && remote.size() >= 8 && remote.ends_with("pageno=1") && cachedOptions)
                NotificationCenter::defaultCenter().post("NOTIFICATION_PDF_IMAGE_VIEWER_PAGE_COUNT", {},
                                                         *cachedOptions);
            if (entry->attachFileName && !entry->attachFileName->empty()) {
                if (!output.cmdOption)
                    output.cmdOption = makeOptions();
                (*output.cmdOption)[OptionKey::LocalFileMoved] = *entry->attachFileName;
            } else {
                AtomicFile::write(local, cachedData ? *cachedData : Bytes());
            }
            command.commandRes = ResultCode::Success;
        } else {
            const BytesPtr cachedData = cached->outputParameter->memoryData;
            if (!output.memoryData)
                output.memoryData = makeBytes();
            if (cachedData && !cachedData->empty()) {
                output.memoryData->insert(output.memoryData->end(), cachedData->begin(), cachedData->end());
            } else if (entry->attachFileName) {
                if (auto content = AtomicFile::read(*entry->attachFileName))
                    output.memoryData->insert(output.memoryData->end(), content->begin(), content->end());
            }
            command.commandRes = ResultCode::Success;
        }
    } else if (command.commandRes == ResultCode::Success) {
        const std::uint64_t needed = toFile ? Path::sizeOfFile(local)
                                            : (output.memoryData ? output.memoryData->size() : 0);
        {
            std::lock_guard lock(cache_->lock());
            cache_->clearBufferSize(needed, entry);
        }
        // The renewed entry's old files are replaced by the new ones below.
        std::optional<std::string> oldArchive, oldCopy;
        if (entry) {
            oldArchive = entry->fileName;
            oldCopy = entry->attachFileName;
        }
        const std::string archivePath = command.write2File(false);
        const std::uint64_t archiveSize = Path::sizeOfFile(archivePath);
        auto fresh = entry ? entry : std::make_shared<CmdCache>();
        fresh->url = remote;
        fresh->date = accessTime(command);
        fresh->fileName = archivePath;
        fresh->size = archiveSize;
        fresh->attachFileName.reset();
        bool keep = true;
        if (toFile) {
            const std::string copyPath = Path::isPdfPagePath(remote)
                                             ? Path::pdf2JPGFileNameBasedOnInCacheFolder(pageCacheName(remote),
                                                                                         Path::pathExtension(local))
                                             : Path::randomFileNameBasedOnInCacheFolder(local);
            if (copyPath != local && Path::move(local, copyPath)) {
                if (!output.cmdOption)
                    output.cmdOption = makeOptions();
                (*output.cmdOption)[OptionKey::LocalFileMoved] = copyPath;
                fresh->attachFileName = copyPath;
                fresh->size = archiveSize + Path::sizeOfFile(copyPath);
            } else {
                // The copy stays where the caller asked for it; an entry without it is useless.
                keep = false;
                Path::deleteFile(archivePath);
            }
        }
        if (oldArchive && *oldArchive != archivePath)
            Path::deleteFile(*oldArchive);
        if (oldCopy && !oldCopy->empty() && oldCopy != fresh->attachFileName)
            Path::deleteFile(*oldCopy);
        if (keep) {
            std::lock_guard lock(cache_->lock());
            cache_->addCmdCache(fresh);
        }
    }

    if (entry) {
        std::lock_guard lock(cache_->lock());
        entry->isUsing = false;
    }
}

// Batch queue.

void CloudService::addCommand(const CloudServiceCommandPtr& command)
{
    if (!command)
        return;
    std::lock_guard lock(batchLock_);
    const std::string path = command->write2File(true);
    auto entry = std::make_shared<TaskInfo>();
    entry->fileName = path;
    entry->displayName = command->inputParameter->displayName;
    command->localpath = path;
    command->write2FileLocalPath();
    const auto& input = *command->inputParameter;
    if (hasText(input.localFileName))
        entry->filesize = Path::sizeOfFile(*input.localFileName);
    else
        entry->filesize = input.memoryData ? input.memoryData->size() : 0;
    entry->progress = 0.0f;
    batchQueue_.push_back(entry);
}

CloudServiceCommandPtr CloudService::popCommand()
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

void CloudService::delCommand()
{
    std::lock_guard lock(batchLock_);
    if (batchQueue_.empty())
        return;
    TaskInfoPtr entry = batchQueue_.front();
    batchQueue_.erase(batchQueue_.begin());
    if (entry->fileName)
        Path::deleteFile(*entry->fileName);
}

void CloudService::delCommand(const TaskInfoPtr& entry)
{
    if (!entry)
        return;
    std::lock_guard lock(batchLock_);
    auto it = std::find(batchQueue_.begin(), batchQueue_.end(), entry);
    if (it == batchQueue_.end())
        return;
    batchQueue_.erase(it);
    if (entry->fileName)
        Path::deleteFile(*entry->fileName);
}

void CloudService::cancelCommand(const TaskInfoPtr& entry)
{
    batch_->stopBatch();
    std::lock_guard lock(batchLock_);
    if (entry)
        std::erase(batchQueue_, entry);
    else
        batchQueue_.clear();
}

std::size_t CloudService::getBatchCount() const
{
    std::lock_guard lock(batchLock_);
    return batchQueue_.size();
}

std::vector<TaskInfoPtr> CloudService::batchEntries() const
{
    std::lock_guard lock(batchLock_);
    return batchQueue_;
}

bool CloudService::isBatchRunning() const { return batch_->batchFlag(); }

void CloudService::startBatch()
{
    if (forceStopFlag_.load() || getBatchCount() == 0 || !reachable())
        return;
    batch_->runBatch();
}

void CloudService::forceStartBatch()
{
    forceStopFlag_ = false;
    startBatch();
    NotificationCenter::defaultCenter().post("BATCH_STARTED", this);
}

void CloudService::stopBatch()
{
    forceStopFlag_ = true;
    batch_->stopBatch();
    NotificationCenter::defaultCenter().post("BATCH_STOPED", this);
}

void CloudService::deliverBatchReport(const std::vector<std::string>& completed)
{
    BatchFinishReport report;
    {
        std::lock_guard lock(reportMutex_);
        report = batchFinishReport_;
    }
    if (!report)
        return;
    if (MainQueue::hasInstance())
        MainQueue::instance().async([report, completed] { report(completed); });
    else
        report(completed);
}

} // namespace stowra
