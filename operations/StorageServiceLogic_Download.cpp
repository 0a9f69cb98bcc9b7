// Downloads: single files (for opening, into memory, to a chosen path), thumbnails, and
// selections and folder trees with progress.
#include <filesystem>
#include <set>
#include <system_error>

#include "CloudService/CloudServiceCommand.h"
#include "CloudService/CommandFactory.h"
#include "CloudService/Path.h"
#include "CloudService/ResultCode.h"
#include "CloudService/fileInformation.h"
#include "app/AppDataManager.h"
#include "operations/AlertTable.h"
#include "operations/OperationFrame.h"
#include "operations/OperationText.h"
#include "operations/StorageServiceLogic.h"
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
// items of one name never write the same file) and the items left out.
struct DownloadPlan {
    TransferCommandListPtr progress;
    TransferProgressObserver observer;
    StorageServiceLogic::CommandList* gets = nullptr;
    std::set<std::string> plannedFiles;
    std::vector<std::string> skipped;

    void track(const CommandPtr& command) const
    {
        if (progress)
            progress->add(command, observer);
    }

    // Queues the get of one file record into folder; false when it is left out.
    bool addFile(const FileInfoPtr& record, const std::string& folder, const std::string& shownPath)
    {
        const auto name = Path::safeLocalName(record->displayName.value_or(""));
        const std::string local = name ? folder + "/" + *name : std::string();
        if (!name || !plannedFiles.insert(local).second) {
            skipped.push_back(shownPath);
            return false;
        }
        auto command = CommandFactory::makeGetCommand(local, OperationText::urlPath(record->uk.value_or("")), makeBytes());
        command->applicationType = "file";
        command->totleFileSize = record->fileSize;
        command->inputParameter->cmdOption =
            makeOptions({{"totalSize", static_cast<std::int64_t>(record->fileSize)}});
        track(command);
        gets->push_back(command);
        return true;
    }

    int walk(const std::string& localPath, const std::string& serverPath)
    {
        if (somethingAt(localPath))
            return ResultCode::Conflict;
        std::error_code error;
        fs::create_directories(localPath, error);
        if (error || !fs::is_directory(localPath, error))
            return ResultCode::Failure;

        auto listing = CommandFactory::makeLsCommand(OperationText::urlPath(serverPath));
        track(listing);
        const int listed = OperationFrame::run(listing);
        if (listed == ResultCode::Cancelled)
            return ResultCode::Cancelled;

        FileInfoList kept;
        if (listed == ResultCode::Success && listing->outputParameter->fileInfo)
            for (const FileInfoPtr& record : *listing->outputParameter->fileInfo)
                if (StorageServiceLogic::filterFile(record)) {
                    StorageServiceLogic::setFileType(record);
                    kept.push_back(record);
                }

        for (const FileInfoPtr& record : kept) {
            const std::string shown = serverPath + "/" + record->displayName.value_or("");
            if (record->fileType != 0) {
                const auto name = Path::safeLocalName(record->displayName.value_or(""));
                if (!name) {
                    skipped.push_back(shown);
                    continue;
                }
                // A nested folder that exists already (two server folders of one name) is left
                // out with its content.
                if (walk(localPath + "/" + *name, serverPath + "/" + *name) == ResultCode::Cancelled)
                    return ResultCode::Cancelled;
            } else {
                addFile(record, localPath, shown);
            }
        }
        return ResultCode::Success;
    }
};

int runInOrder(const StorageServiceLogic::CommandList& commands)
{
    for (const CommandPtr& command : commands) {
        if (command->commandRes != ResultCode::NotRun)
            continue;  // settled before the run (a kept local file)
        const int result = OperationFrame::run(command);
        if (result != ResultCode::Success)
            return result;
    }
    return ResultCode::Success;
}

void reportSkipped(const std::vector<std::string>& skipped)
{
    if (!skipped.empty())
        AlertView::alertWithTitle(L("message_download_items_skipped"), OperationText::lines(skipped));
}

std::string thumbnailPath(const FileInfoPtr& record, std::int64_t edge)
{
    const std::string size = std::to_string(edge);
    return OperationText::urlPath(record->uk.value_or("")) + "?thumbnail=" + size + "x" + size;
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
    auto command = makeDownloadCommand(localFile, OperationText::urlPath(filePath), data ? data : makeBytes(),
                                       targetFileSize, timestamp);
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
                                               const TransferProgressObserver& progressDelegate,
                                               std::vector<std::string>* skipped)
{
    DownloadPlan plan{progressWith, progressDelegate, &actionWith, {}, {}};
    const int result = plan.walk(localPath, datePath);
    if (skipped)
        skipped->insert(skipped->end(), plan.skipped.begin(), plan.skipped.end());
    return result;
}

void StorageServiceLogic::downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                               TransferCommandListPtr progressWith,
                                               TransferProgressObserver progressDelegate, ResultCallback comple)
{
    OperationFrame::submit([localPath, datePath, progressWith, progressDelegate, comple = std::move(comple)] {
        CommandList gets;
        DownloadPlan plan{progressWith, progressDelegate, &gets, {}, {}};
        int result = plan.walk(localPath, datePath);
        if (result == ResultCode::Success)
            result = runInOrder(gets);
        AlertTable::folderAlerts().post(result);
        reportSkipped(plan.skipped);
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::downloadItemsToPath(const FileInfoList& items, const std::string& localPath,
                                              TransferCommandListPtr progressWith,
                                              TransferProgressObserver progressDelegate, ResultCallback comple)
{
    OperationFrame::submit([items, localPath, progressWith, progressDelegate, comple = std::move(comple)] {
        CommandList gets;
        DownloadPlan plan{progressWith, progressDelegate, &gets, {}, {}};
        int result = ResultCode::Success;
        for (const FileInfoPtr& record : items) {
            const std::string shown = record->displayName.value_or("");
            if (record->fileType != 0) {
                const auto name = Path::safeLocalName(shown);
                if (!name) {
                    plan.skipped.push_back(record->uk.value_or(shown));
                    continue;
                }
                result = plan.walk(localPath + "/" + *name, record->uk.value_or(""));
                if (result != ResultCode::Success)
                    break;
            } else {
                plan.addFile(record, localPath, shown);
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
                    get->commandRes = ResultCode::Cancelled;
                    plan.skipped.push_back(target);
                } else {
                    existing.push_back(get);
                    names.push_back(fs::path(target).filename().string());
                }
            }
            if (!existing.empty() &&
                !QuestionView::askYesNo(L("message_question_local_file_exist_replace"), OperationText::lines(names),
                                        L("alert_yes"), L("alert_no"))) {
                for (const CommandPtr& get : existing) {
                    get->commandRes = ResultCode::Cancelled;  // kept: shows as not fetched
                    plan.skipped.push_back(get->inputParameter->localFileName.value_or(""));
                }
            }
            result = runInOrder(gets);
        }
        AlertTable::folderAlerts().post(result);
        reportSkipped(plan.skipped);
        OperationFrame::callBack([&] { comple(result); });
    });
}

} // namespace stowra
