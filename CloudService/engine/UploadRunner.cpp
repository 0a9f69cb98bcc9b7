#include "CloudService/commands/CommandType.h"
#include "CloudService/engine/UploadRunner.h"

#include <algorithm>

#include "CloudService/engine/CommandInput.h"
#include "CloudService/engine/ConnectionState.h"
#include "CloudService/engine/UploadHashAhead.h"
#include "CloudService/files/PieceReadAhead.h"
#include "CloudService/files/UploadFileReader.h"
#include "CloudService/records/ResultCode.h"
#include "platform/AlertView.h"
#include "platform/CryptoMd5.h"
#include "platform/LocalizedStrings.h"

namespace stowra {

using commandinput::finishFromAdaptor;
using commandinput::text;

namespace {

constexpr std::uint64_t kFallbackChunkSize = 1048576;
// Consecutive "position differs" answers (each after the adaptor's retry wait) before an upload
// gives up, so that a server that never accepts a piece cannot hold the thread for ever.
constexpr int kMaxPositionRetries = 16;

} // namespace

UploadRunner::UploadRunner(std::shared_ptr<StorageServiceAdaptor> storage, ConnectionState& state,
                           UploadHashAhead& hashAhead)
    : storage_(std::move(storage)), state_(state), hashAhead_(hashAhead)
{
}

std::uint64_t UploadRunner::uploadChunkSize() const
{
    auto config = storage_->config();
    return config && config->maxUploadSize > 0 ? config->maxUploadSize : kFallbackChunkSize;
}

void UploadRunner::showUploadAlert(int result, bool folderCreation)
{
    if (result == ResultCode::TooLarge)
        AlertView::alertWithTitle(L("message_upload_size_too_big"));
    else if (result == ResultCode::StorageFull && !folderCreation)
        AlertView::alertWithTitle(L("message_space_not_enough"));
}

std::int32_t UploadRunner::checkPutFailedResult(std::int32_t code)
{
    if (code == ResultCode::DeviceNotAuthorised) {
        AlertView::alertWithMessage(L("message_device_failed"));
        return ResultCode::DeviceNotAuthorised;
    }
    if (code == ResultCode::ServerError)
        return ResultCode::ServerError;
    return ResultCode::Failure;
}

bool UploadRunner::startPut(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
                            const std::string& md5, const std::string& appType, bool askServer,
                            std::optional<std::int64_t> answeredAhead)
{
    std::int64_t uploaded = command.uploadedSize;
    if (askServer && answeredAhead) {
        uploaded = *answeredAhead;
    } else if (askServer) {
        std::int64_t held = uploaded;
        int status = storage_->getCurrentPutStatus(remote, static_cast<std::uint64_t>(total), md5, appType,
                                                   command.postOrPut, held);
        if (status != ResultCode::Success) {
            // A stop during the question is the user's cancel, not a failure of the upload.
            command.commandRes = status == ResultCode::Cancelled ? ResultCode::Cancelled : checkPutFailedResult(status);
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

int UploadRunner::putPieces(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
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
        // Between pieces as well as in flight: a stop of this upload alone ends it here.
        result = command.cancelToken->cancelled()
                     ? ResultCode::Cancelled
                     : storage_->put(remote, position, static_cast<std::uint64_t>(total), md5, piece, appType,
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

int UploadRunner::sendUpload(CloudServiceCommand& command, const std::string& remote, std::int64_t total,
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

void UploadRunner::putByMemory(CloudServiceCommand& command)
{
    if (!state_.beginFileCommand())
        return;
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);
    const BytesPtr data = input.memoryData ? input.memoryData : makeBytes();
    const std::int64_t total = static_cast<std::int64_t>(data->size());
    CryptoMd5 digest;
    digest.update(data->data(), data->size());
    const std::string md5 = digest.hexDigest();
    const bool singleRequest = UploadTag::isSentWhole(command.userInfo);
    // A refused start ends the command: the engine is free for the next one.
    if (!startPut(command, remote, total, md5, appType, !singleRequest)) {
        state_.set(CloudServiceState::SignedIn);
        return;
    }

    const std::int64_t chunkLimit = singleRequest ? total : static_cast<std::int64_t>(uploadChunkSize());
    const auto slice = [&data, total](std::int64_t offset, std::int64_t size) -> std::shared_ptr<const Bytes> {
        if (offset == 0 && size == total)
            return data;
        return std::make_shared<const Bytes>(data->begin() + offset, data->begin() + offset + size);
    };
    OptionalError cause;
    const int result = sendUpload(command, remote, total, md5, appType, chunkLimit, slice, cause);

    state_.set(CloudServiceState::SignedIn);
    command.commandRestringWhenErr = storage_->errResponseString();
    finishFromAdaptor(command, *storage_, result);
    if (cause)
        command.commandErr = cause;
    showUploadAlert(result, optionText(input.cmdOption, OptionKey::CmdType) == std::string("makeFolder"));
}

void UploadRunner::repeatPutAsCreation(CloudServiceCommand& command)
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

void UploadRunner::putByFile(CloudServiceCommand& command)
{
    if (!state_.beginFileCommand())
        return;
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);

    // The digest and every piece come from one open file, which must stay as it was hashed. The
    // file may have been opened and hashed ahead while the one before it in its set was sent.
    const std::string local = text(input.localFileName);
    auto hashed = hashAhead_.take(local);
    const auto opened = hashed ? std::move(hashed->reader) : std::make_unique<UploadFileReader>();
    UploadFileReader& reader = *opened;
    const std::optional<std::string> md5 = hashed               ? std::optional<std::string>(hashed->md5)
                                           : reader.open(local) ? reader.md5()
                                                                : std::nullopt;
    if (!md5) {
        state_.set(CloudServiceState::SignedIn);
        command.commandErr = reader.error();
        command.commandRes = ResultCode::Failure;
        return;
    }
    const std::int64_t total = reader.size();
    // The server may have been asked already, right after the file was hashed ahead.
    const auto answeredAhead = hashed ? hashed->resumePointFor({remote, appType, command.postOrPut},
                                                               UploadHashAhead::Clock::now())
                                      : std::nullopt;
    if (!startPut(command, remote, total, *md5, appType, true, answeredAhead)) {
        state_.set(CloudServiceState::SignedIn);
        return;
    }
    // This file's pieces begin: the next file of its set is hashed meanwhile.
    hashAhead_.begin();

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

    state_.set(CloudServiceState::SignedIn);
    if (result == ResultCode::Success) {
        command.commandRes = ResultCode::Success;
    } else {
        command.commandErr = reader.error() ? reader.error() : cause ? cause : storage_->storageDetailErr();
        command.commandRes = result;
    }
    showUploadAlert(result, false);
}

} // namespace stowra
