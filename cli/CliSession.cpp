/*
 * Makes the asynchronous storage operations look synchronous to a command. A method starts an
 * operation whose callback fills local variables and sets a done flag, then runs the main queue
 * until the flag holds. Path look-ups build on this: resolve() lists the parent folder and
 * searches it by name, while resolveForGet() first probes the file's key and falls back to
 * resolve(). Since callbacks refer to the waiting method's locals, no method may return before its
 * wait has ended.
 */
#include "cli/CliSession.h"

#include <algorithm>
#include <chrono>

#include "cli/CliAlertPresenter.h"
#include "cli/CliInterrupt.h"
#include "cli/ProgressLine.h"
#include "cli/RemotePath.h"
#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/engine/CloudService.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "operations/OperationFrame.h"
#include "platform/RunLoopMainQueue.h"

namespace stowra {

CliSession::CliSession(RunLoopMainQueue& queue, std::shared_ptr<CliAlertPresenter> alerts, bool showProgress)
    : queue_(queue), alerts_(std::move(alerts)), showProgress_(showProgress)
{
}

void CliSession::wait(const std::function<bool()>& finished)
{
    // No time-out of our own: the requests have theirs, and a long transfer is not a hang.
    while (!queue_.runUntil(finished, std::chrono::hours(1))) {
    }
    // Jobs queued before the finishing callback may still be pending, so they run before the
    // caller goes on.
    settle();
}

void CliSession::wait(const std::function<bool()>& finished, const std::string& label, TransferCommandList& transfer)
{
    ProgressLine line(label, showProgress_);
    bool cancelled = false;
    // The line is redrawn between jobs; the slice also bounds how late an interrupt is seen here.
    while (!queue_.runUntil(finished, std::chrono::milliseconds(200))) {
        // The interrupt's process-wide flag stops the one request that notices it; the transfer's
        // other slots would run on to their end and start the next items.
        if (!cancelled && CliInterrupt::interrupted()) {
            // Cancelled once only; the loop still runs until finished() holds, so the commands can
            // report their end.
            transfer.cancel();
            cancelled = true;
        }
        line.update(progressOf(transfer.snapshot()));
    }
    // The last slice may end without a redraw, so the final amounts are drawn here.
    line.update(progressOf(transfer.snapshot()));
    line.finish();
    settle();
}

void CliSession::settle() { queue_.drainPending(); }

TransferAmount CliSession::progressOf(const CommandList& commands)
{
    TransferAmount amount;
    for (const auto& command : commands) {
        if (!command || command->totleFileSize == 0)
            continue;
        const double size = static_cast<double>(command->totleFileSize);
        amount.total += size;
        // Weighting by size keeps small files from distorting the total: 100 bytes at 0.5 and 300
        // bytes at 0 give 50 of 400. The clamp keeps done within total.
        amount.done += size * std::clamp(static_cast<double>(command->progress()), 0.0, 1.0);
    }
    return amount;
}

FileInfoPtr CliSession::folderRecord(const std::string& key)
{
    auto record = std::make_shared<fileInformation>();
    record->fileType = FileType::Folder;
    record->uk = key;
    record->fileExt = FileKind::Folder;
    auto slash = key.rfind('/');
    // "/a/b" gives "b"; a key without a slash is its own name.
    record->displayName = key.substr(slash == std::string::npos ? 0 : slash + 1);
    return record;
}

int CliSession::list(const FileInfoPtr& folder, FileInfoList& children)
{
    int result = 0;
    bool done = false;
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, [&](int code) {
        result = code;
        done = true;
    });
    wait([&] { return done; });
    // Copied on failure too, so callers must check the result before relying on the children.
    children = folder->childrensSnapshot();
    return result;
}

FileInfoPtr CliSession::findByName(const FileInfoList& records, const std::string& name)
{
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (*it && (*it)->displayName == name)
            return *it;
    return nullptr;
}

ResolvedItem CliSession::resolve(const std::string& normalisedKey)
{
    ResolvedItem item;
    // A root is answered before the split because it has no parent folder to list; its result
    // keeps the default 1 without a request.
    if (RemotePath::isStorageRoot(normalisedKey)) {
        item.record = folderRecord(normalisedKey);
        return item;
    }
    auto parts = RemotePath::split(normalisedKey);
    if (!parts) {
        item.result = ResultCode::NotFound;
        return item;
    }
    item.parentKey = parts->parentFolder;
    FileInfoList children;
    item.result = list(folderRecord(parts->parentFolder), children);
    if (item.result != ResultCode::Success)
        return item;
    item.record = findByName(children, parts->name);
    if (!item.record)
        item.result = ResultCode::NotFound;
    return item;
}

ResolvedItem CliSession::resolveForGet(const std::string& normalisedKey)
{
    const auto parts = RemotePath::split(normalisedKey);
    const auto area = parts ? Path::fileAreaKey(parts->parentFolder) : std::nullopt;
    auto engine = OperationFrame::engine();
    // area is set only when parts is, so passing this test also makes the later uses of parts
    // valid.
    if (RemotePath::isStorageRoot(normalisedKey) || !area || !engine)
        return resolve(normalisedKey);
    const std::string fileKey = *area + "/" + parts->name;
    auto record = std::make_shared<fileInformation>();
    record->uk = fileKey;
    record->displayName = parts->name;
    // The search starts at 1 to skip a leading slash: "/area/docs/a.txt" gives "/docs/a.txt". With
    // no further slash, min() turns npos into the length and the path is empty, where substr(npos)
    // would throw.
    record->fullPath = fileKey.substr(std::min(fileKey.find('/', 1), fileKey.size()));
    // A name the folder's listing would hide is not fetched by its key either.
    if (!StorageServiceLogic::filterFile(record))
        return resolve(normalisedKey);
    int result = 0;
    std::int64_t size = -1;
    bool done = false;
    // The URL path is computed here, before the job is handed over; the references stay valid
    // because this method waits for done.
    OperationFrame::submit(
        [storage = engine->storage(), path = Path::urlPathFromPath(fileKey).value_or(""), &result, &size, &done] {
            const int probed = storage->getStoredFileSize(path, size);
            // size is written by the job itself, but done is set only in the callback, so size is
            // read after the probe has finished with it.
            OperationFrame::callBack([&] {
                result = probed;
                done = true;
            });
        });
    wait([&] { return done; });
    // A cancelled probe must not fall back to a listing, which would start another request after
    // the user asked to stop.
    if (result == ResultCode::Cancelled) {
        ResolvedItem item;
        item.result = result;
        return item;
    }
    // Any other failure is not final: the listing decides whether the path is a folder, is absent
    // or fails for its own reason. The initial -1 marks a size that was never filled in.
    if (result != ResultCode::Success || size < 0)
        return resolve(normalisedKey);
    record->fileSize = static_cast<std::uint64_t>(size);
    StorageServiceLogic::setFileType(record);
    ResolvedItem item;
    item.parentKey = parts->parentFolder;
    item.record = std::move(record);
    return item;
}

bool CliSession::takeListedStamp(const std::string& normalisedKey, fileInformation& record)
{
    const ResolvedItem listed = resolve(normalisedKey);
    // On success resolve() has set a record, so it can be read here; both fields are copied only
    // after every check has passed.
    if (listed.result != ResultCode::Success || !listed.record->isFile() || !listed.record->timestamp)
        return false;
    // Stamp and size of one entry: a size from the earlier lookup could belong to another version.
    record.timestamp = listed.record->timestamp;
    record.fileSize = listed.record->fileSize;
    return true;
}

std::size_t CliSession::alertCount() const { return alerts_ ? alerts_->count() : 0; }

} // namespace stowra
