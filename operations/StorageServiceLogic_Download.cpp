// Downloads: single files (for opening, into memory, to a chosen path), thumbnails, and
// selections and folder trees with progress.
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/ErrorValue.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"
#include "operations/AlertTable.h"
#include "operations/FailureCause.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "operations/TransferSlots.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace fs = std::filesystem;

namespace stowra {
namespace {

const AlertTable& singleDownloadAlerts()
{
    static const AlertTable table(
        {
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::BeingUpdated}, OperationAlert::title("message_file_updating_please_try_again")},
            {{ResultCode::NotFound}, OperationAlert::titleMessage("alert", "file_not_exist")},
            {{ResultCode::DeviceNotAuthorised}, OperationAlert::message("message_device_failed")},
            {{ResultCode::CachedCopyMissing}, OperationAlert::message("message_cache_file_not_exist")},
            {{ResultCode::IsCopySource}, OperationAlert::title("FileCopySourceErrorMessage")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "download_file_failed"));
    return table;
}

using CommandPtr = StorageServiceLogic::CommandPtr;

CommandPtr makeDownloadCommand(const std::optional<std::string>& localFile, const std::string& remoteFile,
                               BytesPtr data, std::uint64_t size, const std::optional<std::string>& timestamp)
{
    auto command = CommandFactory::makeGetCommand(localFile, remoteFile, std::move(data));
    command->applicationType = "file";
    command->totleFileSize = size;
    auto options = makeOptions({{"totalSize", static_cast<std::int64_t>(size)}});
    if (timestamp)
        (*options)["timestamp"] = *timestamp;
    command->inputParameter->cmdOption = options;
    return command;
}

// Anything at the path, a dangling link included.
bool somethingAt(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// One walk over server folders into local ones: the planned local paths (so that two server
// items of one name never write the same file), the server path of every get, and the items
// left out with their causes.
struct DownloadPlan {
    TransferCommandListPtr progress;
    TransferProgressObserver observer;
    StorageServiceLogic::CommandList* gets = nullptr;
    std::set<std::string> plannedFiles{};
    std::map<const CloudServiceCommand*, std::string> serverPaths{};
    std::set<const CloudServiceCommand*> declined{}; // the user kept the local file: not missing
    MissingItems missing{};

    void track(const CommandPtr& command) const
    {
        if (progress)
            progress->add(command, observer);
    }

    void miss(const std::string& path, int code, std::string reason)
    {
        missing.push_back({path, code, std::move(reason)});
    }

    // Queues the get of one file record into folder; false when it is left out.
    bool addFile(const FileInfoPtr& record, const std::string& folder, const std::string& shownPath)
    {
        const auto name = Path::safeLocalName(record->displayName.value_or(""));
        if (!name) {
            miss(shownPath, ResultCode::Failure, kUnsafeName);
            return false;
        }
        const std::string local = folder + "/" + *name;
        if (!plannedFiles.insert(local).second) {
            miss(shownPath, ResultCode::Conflict, "another item of this name goes to the same local file");
            return false;
        }
        auto command = CommandFactory::makeGetCommand(
            local, Path::urlPathFromPath(record->uk.value_or("")).value_or(""), makeBytes());
        command->applicationType = "file";
        command->totleFileSize = record->fileSize;
        command->inputParameter->cmdOption = makeOptions({{"totalSize", static_cast<std::int64_t>(record->fileSize)}});
        track(command);
        gets->push_back(command);
        serverPaths[command.get()] = shownPath;
        return true;
    }

    // 1, or 5 / 2 when localPath exists or cannot be made (the folder is then listed as missing),
    // or 4. A listing that fails otherwise leaves that folder empty and listed as missing.
    int walk(const std::string& localPath, const std::string& serverPath)
    {
        if (somethingAt(localPath)) {
            miss(serverPath, ResultCode::Conflict, "a local item of this name exists: " + localPath);
            return ResultCode::Conflict;
        }
        std::error_code error;
        fs::create_directories(localPath, error);
        if (error || !fs::is_directory(localPath, error)) {
            miss(serverPath, ResultCode::Failure, (error ? error.message() + ": " : "not a folder: ") + localPath);
            return ResultCode::Failure;
        }

        auto listing = CommandFactory::makeLsCommand(Path::urlPathFromPath(serverPath).value_or(""));
        track(listing);
        const int listed = OperationFrame::run(listing);
        if (listed == ResultCode::Cancelled)
            return ResultCode::Cancelled;
        if (listed != ResultCode::Success)
            missing.push_back(MissingItem::ofCommand(serverPath, *listing));

        FileInfoList kept;
        if (listed == ResultCode::Success && listing->outputParameter->fileInfo)
            for (const FileInfoPtr& record : *listing->outputParameter->fileInfo)
                if (StorageServiceLogic::filterFile(record)) {
                    StorageServiceLogic::setFileType(record);
                    kept.push_back(record);
                }

        for (const FileInfoPtr& record : kept) {
            const std::string shown = serverPath + "/" + record->displayName.value_or("");
            if (!record->isFile()) {
                const auto name = Path::safeLocalName(record->displayName.value_or(""));
                if (!name) {
                    miss(shown, ResultCode::Failure, kUnsafeName);
                    continue;
                }
                // A nested folder that exists already (two server folders of one name) is left
                // out with its content; the walk goes on with the others.
                if (walk(localPath + "/" + *name, serverPath + "/" + *name) == ResultCode::Cancelled)
                    return ResultCode::Cancelled;
            } else {
                addFile(record, localPath, shown);
            }
        }
        return ResultCode::Success;
    }

    // Runs the gets in order. A file the local disk refuses (a name or path over its limits, a
    // full disk) is left out and the run goes on; any other failure stops it there. Every get
    // that did not succeed is then listed as missing.
    int run()
    {
        // Up to TransferSlots::count() at once, started in the set's order; the first failure in
        // that order that stops the run gives its result.
        std::vector<char> ran(gets->size(), 0);
        TransferSlots::run(gets->size(), [&](std::size_t i) {
            const CommandPtr& command = (*gets)[i];
            if (command->commandRes != ResultCode::NotRun)
                return true; // settled before the run (a kept local file)
            ran[i] = 1;
            const int got = OperationFrame::run(command);
            return got == ResultCode::Success || (got != ResultCode::Cancelled && failedLocally(*command));
        });
        int result = ResultCode::Success;
        for (std::size_t i = 0; i < gets->size(); ++i) {
            const CloudServiceCommand& command = *(*gets)[i];
            if (!ran[i] || command.commandRes == ResultCode::Success ||
                (command.commandRes != ResultCode::Cancelled && failedLocally(command)))
                continue;
            result = command.commandRes;
            FailureCause::record(command);
            break;
        }
        for (const CommandPtr& command : *gets) {
            const std::string& path = serverPaths[command.get()];
            if (declined.count(command.get()))
                continue;
            if (command->commandRes == ResultCode::NotRun)
                miss(path, ResultCode::Cancelled, kNotStarted);
            else if (command->commandRes != ResultCode::Success)
                missing.push_back(MissingItem::ofCommand(path, *command));
        }
        return result;
    }

    // What the operation ends with: a run that left items out is a failure even when every
    // request it sent succeeded. One alert names the items.
    int finish(int result) const
    {
        if (result == ResultCode::Success && !missing.empty()) {
            AlertView::alertWithTitle(L("message_download_items_skipped"), MissingItem::summary(missing));
            return ResultCode::Failure;
        }
        // The list names each item's own cause; the last command's cause would only repeat one.
        if (missing.empty())
            AlertTable::folderAlerts().post(result);
        else
            AlertTable::folderAlerts().forResult(result).post("\n" + MissingItem::summary(missing));
        return result;
    }

    static bool failedLocally(const CloudServiceCommand& command)
    {
        return command.commandErr && command.commandErr->domain == kFileSystemErrorDomain;
    }

    static constexpr const char* kUnsafeName = "the name is not safe as a local name";
    static constexpr const char* kNotStarted = "not started: the transfer stopped at an earlier item";
};

std::string thumbnailPath(const FileInfoPtr& record, std::int64_t edge)
{
    const std::string size = std::to_string(edge);
    return Path::urlPathFromPath(record->uk.value_or("")).value_or("") + "?thumbnail=" + size + "x" + size;
}

// Built here rather than through downloadFile(): the thumbnail path is escaped already, and
// escaping it twice would turn each escape into "%25.." and miss every name that needs one.
OperationFrame::Work thumbnailDownload(const FileInfoPtr& record, std::int64_t sizeOption,
                                       StorageServiceLogic::ImageCallback comple)
{
    auto data = makeBytes();
    auto command = makeDownloadCommand(std::nullopt, thumbnailPath(record, sizeOption), data, record->fileSize,
                                       record->timestamp);
    return [command, data, comple = std::move(comple)] {
        const int result = OperationFrame::run(command);
        OperationFrame::callBack([&] { comple(result, ThumbnailImage::fromBytes(data)); });
    };
}

} // namespace

StorageServiceLogic::CommandPtr StorageServiceLogic::downloadFile(BytesPtr data, const std::string& filePath,
                                                                  std::uint64_t targetFileSize,
                                                                  const std::optional<std::string>& timestamp,
                                                                  const std::optional<std::string>& localFile,
                                                                  ResultCallback comple)
{
    return downloadFile(std::move(data), filePath, targetFileSize, timestamp, localFile, true, std::move(comple));
}

StorageServiceLogic::CommandPtr StorageServiceLogic::downloadFile(BytesPtr data, const std::string& filePath,
                                                                  std::uint64_t targetFileSize,
                                                                  const std::optional<std::string>& timestamp,
                                                                  const std::optional<std::string>& localFile,
                                                                  bool showError, ResultCallback comple)
{
    auto command = makeDownloadCommand(localFile, Path::urlPathFromPath(filePath).value_or(""),
                                       data ? data : makeBytes(), targetFileSize, timestamp);
    OperationFrame::submit([command, filePath, showError, comple = std::move(comple)] {
        const int result = OperationFrame::run(command);
        if (result != ResultCode::Success && showError) {
            // A document page that is still being rendered answers 7; the viewer asks again.
            if (!(result == ResultCode::BeingUpdated && Path::isPdfPath(filePath)))
                singleDownloadAlerts().post(result);
        }
        OperationFrame::callBack([&] { comple(result); });
    });
    return command;
}

StorageServiceLogic::CommandPtr StorageServiceLogic::downloadFileToFile(const FileInfoPtr& record, PathCallback comple)
{
    // Both names come from the server: the application's one rule keeps the copy a plain name
    // in a plain folder inside the watched folder, or gives none.
    const auto opened = AppDataManager::shardAppDataManager().openedCopyPath(*record);
    if (!opened) {
        OperationFrame::submit([record, comple = std::move(comple)] {
            AlertView::alertWithTitle(L("message_unsafe_file_name"), record->displayName.value_or(""));
            OperationFrame::callBack([&] { comple(ResultCode::Failure, std::string()); });
        });
        return nullptr;
    }
    const std::string local = *opened;
    std::error_code error;
    fs::create_directories(fs::path(local).parent_path(), error);
    fs::remove(local, error);
    return downloadFile(makeBytes(), record->uk.value_or(""), record->fileSize, record->timestamp, local,
                        [local, comple = std::move(comple)](int result) { comple(result, local); });
}

StorageServiceLogic::CommandPtr StorageServiceLogic::downloadFileToData(const FileInfoPtr& record, DataCallback comple)
{
    auto data = makeBytes();
    return downloadFile(data, record->uk.value_or(""), record->fileSize, record->timestamp, std::nullopt,
                        [data, comple = std::move(comple)](int result) { comple(result, data); });
}

void StorageServiceLogic::downloadThumbnailImageWithQueue(const FileInfoPtr& record, std::int64_t sizeOption,
                                                          ImageCallback comple)
{
    OperationFrame::submitThumbnail(thumbnailDownload(record, sizeOption, std::move(comple)));
}

void StorageServiceLogic::downloadThumbnailImage(const FileInfoPtr& record, std::int64_t sizeOption,
                                                 ImageCallback comple)
{
    OperationFrame::submit(thumbnailDownload(record, sizeOption, std::move(comple)));
}

int StorageServiceLogic::downloadFolderContent(const std::string& localPath, const std::string& datePath,
                                               const TransferCommandListPtr& progressWith, CommandList& actionWith,
                                               const TransferProgressObserver& progressDelegate, MissingItems* missing)
{
    DownloadPlan plan{progressWith, progressDelegate, &actionWith};
    const int result = plan.walk(localPath, datePath);
    if (missing)
        missing->insert(missing->end(), plan.missing.begin(), plan.missing.end());
    return result;
}

void StorageServiceLogic::downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                               TransferCommandListPtr progressWith,
                                               TransferProgressObserver progressDelegate, TransferCallback comple)
{
    OperationFrame::submit([localPath, datePath, progressWith, progressDelegate, comple = std::move(comple)] {
        CommandList gets;
        DownloadPlan plan{progressWith, progressDelegate, &gets};
        int result = plan.walk(localPath, datePath);
        if (result == ResultCode::Success)
            result = plan.run();
        result = plan.finish(result);
        OperationFrame::callBack([&] { comple(result, plan.missing); });
    });
}

void StorageServiceLogic::downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                               TransferCommandListPtr progressWith,
                                               TransferProgressObserver progressDelegate, ResultCallback comple)
{
    downloadFolderToPath(
        localPath, datePath, std::move(progressWith), std::move(progressDelegate),
        TransferCallback([comple = std::move(comple)](int result, const MissingItems&) { comple(result); }));
}

void StorageServiceLogic::downloadItemsToPath(const FileInfoList& items, const std::string& localPath,
                                              TransferCommandListPtr progressWith,
                                              TransferProgressObserver progressDelegate, TransferCallback comple)
{
    OperationFrame::submit([items, localPath, progressWith, progressDelegate, comple = std::move(comple)] {
        CommandList gets;
        DownloadPlan plan{progressWith, progressDelegate, &gets};
        int result = ResultCode::Success;
        for (const FileInfoPtr& record : items) {
            const std::string shown = record->displayName.value_or("");
            if (!record->isFile()) {
                const auto name = Path::safeLocalName(shown);
                if (!name) {
                    plan.miss(record->uk.value_or(shown), ResultCode::Failure, DownloadPlan::kUnsafeName);
                    continue;
                }
                result = plan.walk(localPath + "/" + *name, record->uk.value_or(""));
                if (result != ResultCode::Success)
                    break;
            } else {
                plan.addFile(record, localPath, record->uk.value_or(shown));
            }
        }

        if (result == ResultCode::Success) {
            // The chosen folder exists, so a selected file may meet a local file of its name:
            // it is replaced only when the user agrees; a local folder of that name never is.
            std::vector<CommandPtr> existing;
            std::vector<std::string> names;
            for (const CommandPtr& get : gets) {
                const std::string target = get->inputParameter->localFileName.value_or("");
                if (!somethingAt(target))
                    continue;
                std::error_code error;
                if (fs::is_directory(fs::symlink_status(target, error))) {
                    get->commandRes = ResultCode::Conflict;
                    get->commandErr = ErrorValue{kCloudServiceErrorDomain, ResultCode::Conflict,
                                                 "a local folder of this name exists: " + target};
                } else {
                    existing.push_back(get);
                    names.push_back(fs::path(target).filename().string());
                }
            }
            if (!existing.empty() &&
                !QuestionView::askYesNo(L("message_question_local_file_exist_replace"), LocalizedStrings::lines(names),
                                        L("alert_yes"), L("alert_no"))) {
                for (const CommandPtr& get : existing) {
                    get->commandRes = ResultCode::Cancelled; // kept: shows as not fetched
                    plan.declined.insert(get.get());
                }
            }
            result = plan.run();
        }
        result = plan.finish(result);
        OperationFrame::callBack([&] { comple(result, plan.missing); });
    });
}

void StorageServiceLogic::downloadItemsToPath(const FileInfoList& items, const std::string& localPath,
                                              TransferCommandListPtr progressWith,
                                              TransferProgressObserver progressDelegate, ResultCallback comple)
{
    downloadItemsToPath(
        items, localPath, std::move(progressWith), std::move(progressDelegate),
        TransferCallback([comple = std::move(comple)](int result, const MissingItems&) { comple(result); }));
}

} // namespace stowra
