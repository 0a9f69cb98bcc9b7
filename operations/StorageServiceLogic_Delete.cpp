// Deletion of files and folder trees, new folders, locks and the access flag.
#include <algorithm>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/readers/LockAnswerReader.h"
#include "CloudService/records/FileLockError.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "app/ConfigInfo.h"
#include "app/ItemRules.h"
#include "operations/AlertTable.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {
namespace {

using CommandPtr = StorageServiceLogic::CommandPtr;

// Each public operation packs its arguments into a closure for OperationFrame::submit. Inside the
// closure a command is built and run, its result code is turned into an alert, and the callback
// then receives that same code. The tables at the top hold the code-to-alert rows; locking and
// access changes settle a few codes in code before turning to theirs. Deleting a folder is a
// recursive walk that lists, checks and removes level by level, with one alert at the end.
const AlertTable& deleteFileAlerts()
{
    static const AlertTable table(
        {
            {{ResultCode::Success, ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::NotFound}, OperationAlert::titleMessage("alert", "file_not_exist")},
            {{ResultCode::ResourceChanged}, OperationAlert::title("message_upload_failed_name_may_be_changed")},
            {{ResultCode::IsCopySource}, OperationAlert::title("message_copying_can_not_delete")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "delete_file_failed"));
    return table;
}

const AlertTable& deleteFolderAlerts()
{
    // Adds one row to the shared folder table. NoPermissionToDelete is not a server answer:
    // deleteFolderContent returns it itself.
    static const AlertTable table = AlertTable::folderAlerts().with(
        {{{StorageServiceLogic::NoPermissionToDelete}, OperationAlert::title("folder_no_permission_can_not_delete")}});
    return table;
}

// Lock and unlock differ only in a few rows; the conflict rows (5) are decided in code because
// they depend on the record the answer carried.
AlertTable lockingAlerts(const char* copySourceKey, const char* otherwiseKey)
{
    // Conflict has no row here. When the answer to a conflict gave no readable record, the result
    // reaches this table and ends at otherwiseKey, for a lock "message_failed_to_lock".
    return AlertTable(
        {
            {{ResultCode::Success}, OperationAlert::none()},
            {{ResultCode::IsCopySource}, OperationAlert::title(copySourceKey)},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::title(otherwiseKey));
}

const AlertTable& lockAlerts()
{
    static const AlertTable table = lockingAlerts("message_can_not_lock_for_copying", "message_failed_to_lock");
    return table;
}

const AlertTable& unlockAlerts()
{
    static const AlertTable table = lockingAlerts("message_can_not_unlock_for_copying", "word_failed_to_unlock");
    return table;
}

const AlertTable& chmodAlerts()
{
    // Success has no row because chmodFile asks this table only after a failure. IsCopySource has
    // none because chmodFile settles it first.
    static const AlertTable table(
        {
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::ResourceChanged}, OperationAlert::title("message_upload_failed_name_may_be_changed")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "share_file_failed"));
    return table;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement is never scanned again.
    // Matches do not overlap: "/FILE/FILE/" becomes "/LOCKFILE/FILE/", since the first match uses
    // up the middle slash. from must not be empty, as it would match at every position and the
    // loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

CommandPtr makeRemove(const std::string& path)
{
    // path is handed on as it is, so callers convert it with Path::urlPathFromPath first.
    auto command = CommandFactory::makeRmCommand(std::nullopt, path);
    command->applicationType = "";
    return command;
}

// True when this item keeps its folder from being deleted.
bool blocksDeletion(const fileInformation& item, const std::string& userName)
{
    // Ownership counts for files alone: a folder is held back here only when it is read-only or a
    // backup folder.
    const bool isProtected = ItemRules::isFileReadOnly(item, userName) ||
                             (item.isFile() && !ItemRules::isOwnerFile(item, userName)) || Path::isBackupFolder(item);
    if (!isProtected)
        return false;
    // From here on the item is protected, which stops everyone but a manager. For a manager only a
    // shared folder with exactly two path components still blocks; one with three passes.
    if (!item.isManager)
        return true;
    // Even a manager never removes a top-level shared folder this way.
    return ItemRules::isShareFile(item) && !item.isFile() &&
           ItemRules::pathComponentCount(item.fullPath.value_or("")) == 2;
}

void postLockAlert(int result, bool lock, const std::shared_ptr<FileLockError>& conflict)
{
    // A conflict is settled here only when its record could be read; without one it goes to the
    // tables like any other code.
    if (result == ResultCode::Conflict && conflict) {
        if (!lock) {
            OperationAlert::title("word_failed_to_unlock").post();
            return;
        }
        const std::string holder = conflict->lockingUserName.value_or("");
        if (conflict->type == FileLockError::LockedByOther)
            AlertView::alertWithTitle(LocalizedStrings::fill(L("custom_person_locking"), holder));
        else if (conflict->type == FileLockError::Updating)
            AlertView::alertWithTitle(LocalizedStrings::fill(L("custom_updating_try_again"), holder));
        // Leaves before the table is asked, so a conflict with a record never gets a second,
        // general alert.
        return;
    }
    (lock ? lockAlerts() : unlockAlerts()).post(result);
}

} // namespace

// The two replacements do not disturb each other: "/FILE/" needs a slash right before the F, so it
// matches neither "/SHAREFILE/" nor the "/LOCKFILE/" just written. "/a/FILE/b.txt" gives
// "/a/LOCKFILE/b.txt"; a key with neither part comes back unchanged.
std::string StorageServiceLogic::lockPathForKey(const std::string& key)
{
    std::string path = key;
    replaceAll(path, "/FILE/", "/LOCKFILE/");
    replaceAll(path, "/SHAREFILE/", "/LOCKSHAREFILE/");
    return path;
}

void StorageServiceLogic::deleteFile(const std::string& path, ResultCallback comple)
{
    OperationFrame::submit([path, comple = std::move(comple)] {
        const int result = OperationFrame::run(makeRemove(Path::urlPathFromPath(path).value_or("")));
        deleteFileAlerts().post(result);
        // The lambda refers to the local result, so callBack has to run it before this closure
        // returns. The same holds for the other operations here.
        OperationFrame::callBack([&] { comple(result); });
    });
}

// Works depth first and runs its requests directly, so it belongs inside a submitted operation.
// For a folder A holding x.txt and then an empty folder B, the order is: list A, check both items,
// remove x.txt, list B, remove B, remove A.
int StorageServiceLogic::deleteFolderContent(const FileInfoPtr& folder)
{
    auto listing = CommandFactory::makeLsCommand(Path::urlPathFromPath(folder->uk.value_or("")).value_or(""));
    const int listed = OperationFrame::run(listing);
    if (listed == ResultCode::Cancelled)
        return ResultCode::Cancelled;
    FileInfoList items;
    if (listed == ResultCode::Success && listing->outputParameter->fileInfo)
        items = *listing->outputParameter->fileInfo;
    for (const FileInfoPtr& item : items) {
        // blocksDeletion looks at the item alone, so the folder's rights are copied down first.
        // Through the recursion they reach deeper levels too. The flags are only ever raised: an
        // item's own true stays when the folder has false.
        if (folder->isManager)
            item->isManager = true;
        if (folder->isReadOnly)
            item->isReadOnly = true;
        setFileType(item);
    }
    // Every item of this level is checked before anything of it is removed.
    const std::string userName = OperationFrame::account().userName;
    // An empty list blocks nothing, so an empty folder goes straight to its own removal.
    if (std::any_of(items.begin(), items.end(),
                    [&](const FileInfoPtr& item) { return blocksDeletion(*item, userName); }))
        return NoPermissionToDelete;
    for (const FileInfoPtr& item : items) {
        const int result = !item->isFile() ? deleteFolderContent(item)
                                           : OperationFrame::run(
                                                 makeRemove(Path::urlPathFromPath(item->uk.value_or("")).value_or("")));
        // Each level hands a cancellation up, which ends the whole walk before the enclosing
        // folders are removed. What was removed until then stays removed.
        if (result == ResultCode::Cancelled)
            return ResultCode::Cancelled;
    }
    // The folder goes last, and the result of this removal is what the level returns.
    return OperationFrame::run(makeRemove(Path::urlPathFromPath(folder->uk.value_or("")).value_or("")));
}

void StorageServiceLogic::deleteFolder(const FileInfoPtr& folder, ResultCallback comple)
{
    OperationFrame::submit([folder, comple = std::move(comple)] {
        const int result = deleteFolderContent(folder);
        // The alert is posted here and not in the recursion, so a deep tree still gives a single
        // one.
        deleteFolderAlerts().post(result);
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::makeFolder(const std::string& path, ResultCallback comple)
{
    OperationFrame::submit([path, comple = std::move(comple)] {
        // There is no content to send: the cmdType option and the Post method below ask for the
        // folder.
        auto command = CommandFactory::makePutCommand(std::nullopt, path, nullptr);
        command->inputParameter->displayName = path;
        command->applicationType = "folder";
        command->postOrPut = PostOrPut::Post;
        command->inputParameter->cmdOption = makeOptions({{"cmdType", "makeFolder"}});
        const int result = OperationFrame::run(command);
        AlertTable::folderAlerts().post(result);
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::lockFile(const FileInfoPtr& file, bool lockOrUnlock, LockCallback comple)
{
    OperationFrame::submit([file, lockOrUnlock, comple = std::move(comple)] {
        if (file->isFolder()) {
            // A folder is refused without a request or an alert; the caller learns of it only
            // through Failure and a null conflict.
            OperationFrame::callBack([&] { comple(ResultCode::Failure, nullptr); }, false);
            return;
        }
        const auto account = OperationFrame::account();
        // No bytes are filled in for the body. Who locks, and in which direction, travels in the
        // options below.
        auto command = CommandFactory::makePutCommand(
            std::nullopt, Path::urlPathFromPath(lockPathForKey(file->uk.value_or(""))).value_or(""), makeBytes());
        command->postOrPut = PostOrPut::Put;
        command->applicationType = "file";
        command->userInfo = UploadTag::Lock; // sent whole, without asking for a resume point
        command->inputParameter->cmdOption = makeOptions({{"x-qrv-lock-userid", account.userName},
                                                          {"x-qrv-lock-username", account.fullName},
                                                          {"x-qrv-lock-flg", lockOrUnlock ? "1" : "0"}});
        const int result = OperationFrame::run(command);
        std::shared_ptr<FileLockError> conflict;
        // The answer text is read only for a conflict. If it is absent or unreadable, conflict
        // stays null, and both the alert and the callback have to cope with that.
        if (result == ResultCode::Conflict && command->commandRestringWhenErr)
            if (auto read = LockAnswerReader::read(*command->commandRestringWhenErr))
                conflict = std::make_shared<FileLockError>(std::move(*read));
        postLockAlert(result, lockOrUnlock, conflict);
        OperationFrame::callBack([&] { comple(result, conflict); });
    });
}

void StorageServiceLogic::chmodFile(const std::string& path, std::int64_t accessFlag, ResultCallback comple)
{
    OperationFrame::submit([path, accessFlag, comple = std::move(comple)] {
        auto command = CommandFactory::makeChmodCommand(Path::urlPathFromPath(path).value_or(""),
                                                        makeOptions({{"accessFlag", accessFlag}}));
        command->applicationType = "file";
        const int result = OperationFrame::run(command);
        if (result != ResultCode::Success) {
            // Without error details this is 0, which never equals kNotFoundDetail, so the result
            // code alone decides.
            const int detail = command->commandErr ? command->commandErr->code : 0;
            constexpr int kNotFoundDetail = 12;
            // The order matters. A copy source wins whatever the detail is, and a copy destination
            // keeps its own alert even with detail 12. Any other failure with detail 12 reports a
            // missing file: BadRequest with 12 shows "file_not_exist", while BadRequest with 0
            // goes to the table.
            if (result == ResultCode::IsCopySource)
                OperationAlert::title("message_copying_can_not_change_authority").post();
            else if (detail == kNotFoundDetail && result == ResultCode::IsCopyDest)
                OperationAlert::title("FileCopyDestErrorMessage").post();
            else if (detail == kNotFoundDetail)
                OperationAlert::titleMessage("alert", "file_not_exist").post();
            else
                chmodAlerts().post(result);
        }
        OperationFrame::callBack([&] { comple(result); });
    });
}

} // namespace stowra
