/*
 * Runs a download with its cache entry in three stages: look up the entry, let the DownloadRunner
 * do the request, then act on the result code. NotModified rebuilds the output from the archived
 * command or its attached file, Success stores the new result as the entry, and other codes pass
 * through unchanged. The index lock is held just for the short index steps, so the entry's isUsing
 * mark spans the unlocked work between them and is cleared at the end.
 */
#include "CloudService/engine/CachedDownload.h"

#include <cstdlib>

#include "CloudService/engine/CommandInput.h"
#include "CloudService/engine/ConnectionState.h"
#include "CloudService/engine/DownloadRunner.h"
#include "CloudService/engine/HistoryBuffer.h"
#include "CloudService/files/AtomicFile.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "platform/NotificationCenter.h"

namespace stowra {

using commandinput::text;

namespace {

// The cache name of a rendered document page: its path without "/PDF" or "/SHAREPDF", cut before
// "?pageno=", followed by "_p" and the zero-based page number.
std::string pageCacheName(const std::string& remote)
{
    // For example "/PDF/a/b.pdf?pageno=3" gives "/a/b.pdf_p2". The path must contain "?pageno=",
    // so get calls this just for paths that isPdfPagePath accepts.
    const auto mark = remote.find("?pageno=");
    std::string base = remote.substr(0, mark);
    if (base.rfind("/SHAREPDF", 0) == 0)
        base = base.substr(9);
    else if (base.rfind("/PDF", 0) == 0)
        base = base.substr(4);
    // The 8 skips the characters of "?pageno=" so that parsing starts at the digits.
    long page = std::strtol(remote.c_str() + mark + 8, nullptr, 10);
    return base + "_p" + std::to_string(page - 1);
}

} // namespace

CachedDownload::CachedDownload(HistoryBuffer& index, DownloadRunner& downloads, const ConnectionState& state)
    : index_(index), downloads_(downloads), state_(state)
{
}

TimePoint CachedDownload::accessTime(const CloudServiceCommand& command)
{
    auto stamp = optionText(command.inputParameter->cmdOption, OptionKey::Timestamp);
    if (!stamp || stamp->empty())
        return std::chrono::system_clock::now();
    // The division drops the milliseconds: 1700000000123 becomes 1700000000 seconds. Text without
    // leading digits parses as 0, which is the start of 1970.
    const long long millis = std::strtoll(stamp->c_str(), nullptr, 10);
    return TimePoint(std::chrono::seconds(millis / 1000));
}

void CachedDownload::get(CloudServiceCommand& command, bool toFile)
{
    if (!state_.fileCommandAllowed())
        return;
    auto& input = *command.inputParameter;
    const std::string remote = text(input.remoteFileName);
    const std::string local = text(input.localFileName);

    CmdCachePtr entry;
    {
        // Lookup and mark happen under one lock, so no other holder of the lock can see the entry
        // between them without its mark.
        std::lock_guard lock(index_.lock());
        entry = index_.searchByRemoteFileName(remote);
        if (entry) {
            command.lastExecuteTime = entry->date;
            entry->isUsing = true;
        }
    }

    // The index is not locked here, so a slow transfer does not hold up other users of the index.
    // The entry's date already stands in lastExecuteTime for the request.
    toFile ? downloads_.getToFile(command) : downloads_.getToMemory(command);

    auto& output = *command.outputParameter;
    if (command.commandRes == ResultCode::NotModified) {
        // NotModified without an entry, or with an archive that cannot be read back, ends as
        // CachedCopyMissing because there is nothing to hand out.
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
            // Only the first page posts the archived options: "?pageno=1" matches, while
            // "?pageno=2" and "?pageno=11" do not.
            if (Path::isPdfPath(remote) && remote.size() >= 8 && remote.ends_with("pageno=1") && cachedOptions)
                NotificationCenter::defaultCenter().post("NOTIFICATION_PDF_IMAGE_VIEWER_PAGE_COUNT", {},
                                                         *cachedOptions);
            // An attached copy is not copied back to the requested path. The caller gets its
            // location in LocalFileMoved and must read it there; without a copy, the archived
            // bytes are written to the requested path.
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
            // Bytes in the archive come first. The attached file is the source for an entry that
            // was stored by a download to disk and is now wanted in memory.
            if (cachedData && !cachedData->empty()) {
                output.memoryData->insert(output.memoryData->end(), cachedData->begin(), cachedData->end());
            } else if (entry->attachFileName) {
                if (auto content = AtomicFile::read(*entry->attachFileName))
                    output.memoryData->insert(output.memoryData->end(), content->begin(), content->end());
            }
            command.commandRes = ResultCode::Success;
        }
    } else if (command.commandRes == ResultCode::Success) {
        // The file is measured before it is moved, while it still lies at the local path.
        const std::uint64_t needed = toFile ? Path::sizeOfFile(local)
                                            : (output.memoryData ? output.memoryData->size() : 0);
        {
            std::lock_guard lock(index_.lock());
            index_.clearBufferSize(needed, entry);
        }
        // The renewed entry's old files are replaced by the new ones below.
        std::optional<std::string> oldArchive, oldCopy;
        // Both paths are saved now because fresh may be the same object as entry, and the
        // assignments below overwrite them.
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
            // A page's name derives from its remote path, so a renewed page can land on the same
            // file name; other files get a random name.
            const std::string copyPath = Path::isPdfPagePath(remote)
                                             ? Path::pdf2JPGFileNameBasedOnInCacheFolder(pageCacheName(remote),
                                                                                         Path::pathExtension(local))
                                             : Path::randomFileNameBasedOnInCacheFolder(local);
            if (copyPath != local && Path::move(local, copyPath)) {
                if (!output.cmdOption)
                    output.cmdOption = makeOptions();
                (*output.cmdOption)[OptionKey::LocalFileMoved] = copyPath;
                fresh->attachFileName = copyPath;
                // The entry counts both files: an archive of 2000 bytes and a copy of 50000 give
                // 52000.
                fresh->size = archiveSize + Path::sizeOfFile(copyPath);
            } else {
                // The copy stays where the caller asked for it; an entry without it is useless.
                keep = false;
                Path::deleteFile(archivePath);
            }
        }
        // The new archive may have the old one's name, and deleting it then would remove what was
        // just written. The copy is compared below for the same reason.
        if (oldArchive && *oldArchive != archivePath)
            Path::deleteFile(*oldArchive);
        if (oldCopy && !oldCopy->empty() && oldCopy != fresh->attachFileName)
            Path::deleteFile(*oldCopy);
        if (keep) {
            std::lock_guard lock(index_.lock());
            index_.addCmdCache(fresh);
        }
    }

    if (entry) {
        std::lock_guard lock(index_.lock());
        entry->isUsing = false;
    }
}

} // namespace stowra
