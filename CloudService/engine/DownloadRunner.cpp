#include "CloudService/engine/DownloadRunner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "CloudService/engine/CommandInput.h"
#include "CloudService/engine/ConnectionState.h"
#include "CloudService/engine/DownloadTally.h"
#include "CloudService/engine/PieceFetchAhead.h"
#include "CloudService/files/PartialDownload.h"
#include "CloudService/files/PieceWriteBehind.h"
#include "CloudService/records/ResultCode.h"

namespace stowra {

using commandinput::finishFromAdaptor;
using commandinput::text;
using commandinput::totalSizeOption;

namespace {

constexpr std::uint64_t kFallbackChunkSize = 1048576;
// Pieces fetched ahead at once, each on a connection of its own.
constexpr std::size_t kPiecesInFlight = 2;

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

// The progress of a piece fetched ahead, as the bytes of it that have arrived: its request reports
// the fraction of the whole file that it has brought so far.
class ArrivedBytes : public ProgressReceiver {
public:
    ArrivedBytes(std::atomic<std::uint64_t>& arrived, std::uint64_t start, std::uint64_t total)
        : arrived_(arrived), start_(start), total_(total)
    {
    }

    void setProgress(float fraction) override
    {
        const double reached = static_cast<double>(fraction) * static_cast<double>(total_);
        arrived_.store(reached > static_cast<double>(start_) ? static_cast<std::uint64_t>(reached) - start_ : 0);
    }

private:
    std::atomic<std::uint64_t>& arrived_;
    std::uint64_t start_;
    std::uint64_t total_;
};

} // namespace

DownloadRunner::DownloadRunner(std::shared_ptr<StorageServiceAdaptor> storage, ConnectionState& state)
    : storage_(std::move(storage)), state_(state)
{
}

std::uint64_t DownloadRunner::downloadChunkSize() const
{
    auto config = storage_->config();
    return config && config->maxDownloadSize > 0 ? config->maxDownloadSize : kFallbackChunkSize;
}

int DownloadRunner::fetchPieces(CloudServiceCommand& command, DownloadTally& tally,
                                const std::function<bool(const BytesPtr&)>& store)
{
    const auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string appType = text(command.applicationType);
    const std::uint64_t chunkSize = downloadChunkSize();
    const std::int64_t expected = totalSizeOption(input);
    const std::uint64_t progressTotal = expected > 0 ? static_cast<std::uint64_t>(expected) : 0;
    const auto fetch = [&](PieceFetchAhead::Piece& piece, ProgressReceiver* progress) {
        piece.result = storage_->get(remote, piece.bytes, appType, static_cast<std::int64_t>(piece.start),
                                     static_cast<std::int64_t>(chunkSize), progress, progressTotal, piece.start,
                                     input.cmdOption, command.lastExecuteTime, &piece.answer);
        if (piece.result != ResultCode::Success)
            piece.error = storage_->storageDetailErr();
    };
    PieceFetchAhead ahead([&](PieceFetchAhead::Piece& piece, std::atomic<std::uint64_t>& arrived) {
        ArrivedBytes progress(arrived, piece.start, progressTotal);
        fetch(piece, progressTotal > 0 ? &progress : nullptr);
        return piece.result != ResultCode::Cancelled;
    });
    // The progress of pieces fetched ahead is the command's to report, on this thread.
    float reported = 0;
    const auto report = [&](std::uint64_t arrived) {
        if (progressTotal == 0)
            return;
        const float fraction = static_cast<float>(
            std::min(1.0, static_cast<double>(tally.received() + arrived) / static_cast<double>(progressTotal)));
        if (fraction > reported)
            command.setProgress(reported = fraction);
    };
    std::uint64_t unasked = 0; // where the first piece not yet asked for starts
    while (!tally.complete()) {
        if (command.cancelToken->cancelled())
            return ResultCode::Cancelled;
        const std::uint64_t start = tally.received();
        // A short piece before the end moved the start: the pieces ahead are not where it goes on.
        if (ahead.next() && *ahead.next() != start)
            ahead.stop();
        PieceFetchAhead::Piece piece;
        if (ahead.next()) {
            piece = ahead.take([&](std::uint64_t arrived) {
                report(arrived);
                return !command.cancelToken->cancelled();
            });
        } else {
            piece.start = start;
            fetch(piece, &command);
            unasked = start + chunkSize;
        }
        if (piece.result != ResultCode::Success) {
            // The failure of the first piece that failed, not of one after it that ended later.
            ahead.stop();
            storage_->setStorageDetailErr(piece.error);
            return piece.result;
        }
        if (!tally.add(piece.bytes->size(), piece.answer)) {
            ahead.stop();
            storage_->setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, ResultCode::Failure, tally.reason()});
            return ResultCode::Failure;
        }
        // Two pieces on their way while this one is stored; a single piece left is fetched here.
        if (const auto total = tally.total()) {
            unasked = std::max(unasked, tally.received());
            while (ahead.inFlight() < kPiecesInFlight && unasked < *total &&
                   (ahead.inFlight() > 0 || *total - unasked > chunkSize)) {
                ahead.ask(unasked);
                unasked += chunkSize;
            }
        }
        report(0);
        if (!store(piece.bytes))
            return ResultCode::Failure;
    }
    return ResultCode::Success;
}

void DownloadRunner::getToFile(CloudServiceCommand& command)
{
    if (!state_.beginFileCommand())
        return;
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
        // Each piece is written while the next one arrives; the tally has taken it before.
        PieceWriteBehind writer;
        result = fetchPieces(command, tally, [&](const BytesPtr& piece) {
            const std::uint64_t total = *tally.total();
            auto write = [&partial, total, piece] { return partial.noteSize(total) && partial.append(*piece); };
            return (tally.complete() ? writer.writeHere(std::move(write)) : writer.write(std::move(write))) ||
                   fileFailed();
        });
        // A write that failed after its piece was fetched makes the partial file unusable.
        if (!writer.finish() && !fileError) {
            fileFailed();
            result = ResultCode::Failure;
        }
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

    state_.set(CloudServiceState::SignedIn);
    finishFromAdaptor(command, *storage_, result);
    if (fileError)
        command.commandErr = fileError;
}

void DownloadRunner::getToMemory(CloudServiceCommand& command)
{
    if (!state_.beginFileCommand())
        return;
    const auto& input = *command.inputParameter;
    if (!command.outputParameter->memoryData)
        command.outputParameter->memoryData = makeBytes();
    Bytes& output = *command.outputParameter->memoryData;

    DownloadTally tally(0, listedSizeOf(input, text(input.remoteFileName)));
    const int result = fetchPieces(command, tally, [&](const BytesPtr& piece) {
        output.insert(output.end(), piece->begin(), piece->end());
        return true;
    });

    state_.set(CloudServiceState::SignedIn);
    finishFromAdaptor(command, *storage_, result);
}

} // namespace stowra
