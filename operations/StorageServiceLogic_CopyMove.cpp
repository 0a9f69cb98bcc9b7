// Copy, move and rename, with the overwrite question when the destination holds the name.
#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "app/ConfigInfo.h"
#include "operations/AlertTable.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra {
namespace {

using CommandPtr = StorageServiceLogic::CommandPtr;

// Alerts for a single copy or move. Conflict has no row of its own: a first conflict goes to
// resolveExistingName, so this table meets that code only when the repeated command conflicts
// again.
const AlertTable& copyMoveAlerts()
{
    // Built once, on the first call, and shared by all later ones.
    static const AlertTable table(
        {
            {{ResultCode::Success, ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::StorageFull},
             OperationAlert::titleMessage("menu_file_copy", "message_space_max_please_delete_file_or_add_space")},
            // The display name follows the text directly.
            {{ResultCode::NotFound}, OperationAlert::titleMessage("alert", "message_dest_file_deleted_please_check")},
            {{ResultCode::UploadPositionDiffers}, OperationAlert::titleMessage("alert", "file_not_exist")},
            {{ResultCode::ResourceChanged}, OperationAlert::title("message_upload_failed_name_may_be_changed")},
            {{ResultCode::IsCopySource, ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "share_file_failed"));
    return table;
}

// Alerts for a rename. Conflict has its own row here because a rename never offers to overwrite,
// so an existing name is a final failure to be explained.
const AlertTable& renameAlerts()
{
    static const AlertTable table(
        {
            {{ResultCode::Success, ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Conflict}, OperationAlert::title("message_have_file")},
            {{ResultCode::NotFound}, OperationAlert::titleMessage("alert", "file_not_exist")},
            {{ResultCode::ResourceChanged}, OperationAlert::title("message_upload_failed_name_may_be_changed")},
            {{ResultCode::IsCopySource}, OperationAlert::title("message_copying_can_not_rename")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "share_file_failed"));
    return table;
}

// Escapes the path first and corrects it afterwards. A path that cannot be escaped goes on as an
// empty string and raises no error here.
std::string targetPath(const std::string& path)
{
    return StorageServiceLogic::correctPath(Path::urlPathFromPath(path).value_or(""));
}

// Builds a copy without running it. The signed-in account is entered as owner and as author, so
// the copy is recorded under the user who makes it, whoever owns the source.
CommandPtr makeCopy(const std::string& source, const std::string& target, std::int32_t accessFlag)
{
    const auto [userName, fullName] = OperationFrame::account();
    auto options = makeOptions({{"accessFlag", static_cast<std::int64_t>(accessFlag)}});
    // The entries below are added through the shared pointer after the command was built, so they
    // count on the command holding this same dictionary.
    auto command = CommandFactory::makeCpCommand(source, target, options);
    (*options)["ownername"] = fullName;
    (*options)["owner"] = userName;
    (*options)["authorname"] = fullName;
    (*options)["author"] = userName;
    (*options)["creationdate"] = HttpDate::now();
    command->applicationType = "file";
    return command;
}

// Builds a move or a rename without running it. Only the author entries are set; unlike a copy, it
// sends no owner and no creation date.
CommandPtr makeMove(const std::string& source, const std::string& target, std::optional<std::int32_t> accessFlag,
                    const std::string& applicationType)
{
    const auto account = OperationFrame::account();
    auto command = CommandFactory::makeMvCommand(source, target);
    auto options = makeOptions({{"authorname", account.fullName}, {"author", account.userName}});
    // A rename passes no flag, and the entry is then left out altogether instead of being sent as
    // 0.
    if (accessFlag)
        (*options)["accessFlag"] = static_cast<std::int64_t>(*accessFlag);
    // Replaces the command's whole option dictionary, so it has to come before setOverwrite adds
    // to it.
    command->inputParameter->cmdOption = options;
    command->applicationType = applicationType;
    return command;
}

// Prepares a command that has already run for a second attempt. Existing options are kept, so the
// repeat carries the same author and access flag as the first attempt plus the overwrite entry.
void setOverwrite(const CommandPtr& command)
{
    if (!command->inputParameter->cmdOption)
        command->inputParameter->cmdOption = makeOptions();
    (*command->inputParameter->cmdOption)["overwrite"] = "YES";
}

// The user may replace an existing item only when it is theirs or open for editing.
bool mayOverwrite(const FileInfoPtr& existing) { return existing->canEdit == 1 || existing->editpermission == 1; }

// The last record of the listing with exactly that display name.
FileInfoPtr findByName(const CommandPtr& listing, const std::string& name)
{
    FileInfoPtr found;
    // A listing that brought no records gives null, the same answer as a name that is not there.
    // Callers therefore need no separate check for a failed listing.
    if (listing->outputParameter->fileInfo)
        for (const FileInfoPtr& record : *listing->outputParameter->fileInfo)
            if (record->displayName == name)
                found = record;
    return found;
}

bool askOverwrite(const std::string& names)
{
    return QuestionView::askYesNo(L("message_question_file_exist_update"), names, L("alert_yes"), L("alert_no"));
}

// The single copy or move after its first attempt met an existing name. Returns the result to
// report, or none when the operation has already called back.
std::optional<int> resolveExistingName(const CommandPtr& command, const std::string& listingPath,
                                       const std::string& displayName,
                                       const StorageServiceLogic::ResultCallback& comple)
{
    // The conflict result alone does not tell whether the existing item may be replaced; its
    // record in the folder listing does.
    auto listing = CommandFactory::makeLsCommand(listingPath);
    OperationFrame::run(listing);
    const FileInfoPtr existing = findByName(listing, displayName);
    // Reached when the listing failed or the name has vanished since the conflict. The command is
    // not tried again.
    if (!existing) {
        AlertView::alertWithTitle(L("alert"), L("message_copy_or_move_failed"));
        // Each early exit calls back here and returns none, which tells the caller not to call
        // back a second time. The false argument selects the unguarded callback.
        OperationFrame::callBack([&] { comple(ResultCode::NotFound); }, false);
        return std::nullopt;
    }
    if (!mayOverwrite(existing)) {
        AlertView::alertWithTitle(L("alert"), L("message_can_not_update_for_can_not_edit"));
        OperationFrame::callBack([&] { comple(ResultCode::Conflict); }, false);
        return std::nullopt;
    }
    // Declining shows no alert, since the user has just made that decision, but is still reported
    // as Conflict.
    if (!askOverwrite(displayName)) {
        OperationFrame::callBack([&] { comple(ResultCode::Conflict); }, false);
        return std::nullopt;
    }
    // The same command runs again, now with overwriting allowed. Whatever it returns, even another
    // Conflict, is final and is not asked about again.
    setOverwrite(command);
    return OperationFrame::run(command);
}

void finishSingle(int result, const std::string& displayName, const StorageServiceLogic::ResultCallback& comple)
{
    // Only the NotFound text is followed by the display name, so the other results pass an empty
    // one.
    copyMoveAlerts().post(result, result == ResultCode::NotFound ? displayName : std::string());
    // Capturing by reference works because callBack waits until the callback has returned, so the
    // locals outlive it.
    OperationFrame::callBack([&] { comple(result); });
}

enum class Transfer { Copy, Move };

// Runs all items first and settles conflicts afterwards, so the user gets at most one question and
// one alert. Example: a is copied, b and c conflict, and only b may be edited. The question names
// b, the alert names c, and comple gets Success.
void transferMany(Transfer kind, const std::string& destination, const CopyMoveItemList& items, std::int32_t accessFlag,
                  const StorageServiceLogic::ResultCallback& comple)
{
    const std::string folder = targetPath(destination);
    CopyMoveItemList conflicts, failures, overwritable;
    for (const CopyMoveItemPtr& item : items) {
        // A copy is given the destination folder as its target, a move the full new path including
        // the name.
        CommandPtr command = kind == Transfer::Copy
                                 ? makeCopy(item->uk, folder, accessFlag)
                                 : makeMove(item->uk, targetPath(destination + "/" + item->displayname), accessFlag,
                                            "file");
        const int result = OperationFrame::run(command);
        if (result == ResultCode::Conflict) {
            // The command is kept on the item so that the very same one can be repeated with
            // overwriting allowed.
            item->cmd = command;
            conflicts.push_back(item);
        } else if (result != ResultCode::Success && result != ResultCode::Cancelled) {
            // A cancelled item is neither a conflict nor a failure, so the final alert does not
            // name it. The loop still goes on to the next item.
            failures.push_back(item);
        }
    }
    if (!conflicts.empty()) {
        // One listing serves all the conflicts. If it brings no records, each conflicting item
        // counts as a failure.
        auto listing = CommandFactory::makeLsCommand(folder);
        OperationFrame::run(listing);
        for (const CopyMoveItemPtr& item : conflicts) {
            const FileInfoPtr existing = findByName(listing, item->displayname);
            (existing && mayOverwrite(existing) ? overwritable : failures).push_back(item);
        }
    }
    if (!overwritable.empty()) {
        std::vector<std::string> names;
        for (const CopyMoveItemPtr& item : overwritable)
            names.push_back(item->displayname);
        // A refusal drops these items silently: they stay as they were and are not added to the
        // failures.
        if (askOverwrite(LocalizedStrings::lines(names))) {
            for (const CopyMoveItemPtr& item : overwritable) {
                setOverwrite(item->cmd);
                const int result = OperationFrame::run(item->cmd);
                // A second conflict lands here as an ordinary failure.
                if (result != ResultCode::Success && result != ResultCode::Cancelled)
                    failures.push_back(item);
            }
        }
    }
    // Names appear in the order in which the items failed: first attempts, then conflicts that may
    // not be overwritten, then failed overwrites. This can differ from the order of the selection.
    if (!failures.empty()) {
        std::vector<std::string> names;
        for (const CopyMoveItemPtr& item : failures)
            names.push_back(item->displayname);
        AlertView::alertWithTitle(L("FileCopyNomalErrorMessage"), LocalizedStrings::lines(names));
    }
    // Success means only that the run is over; failed items are made known through the alert, not
    // through the code.
    OperationFrame::callBack([&] { comple(ResultCode::Success); });
}

} // namespace

void StorageServiceLogic::moveFile(const std::string& destination, const std::string& sourceFile,
                                   const std::string& displayName, std::int32_t accessFlg, ResultCallback comple)
{
    // The work runs after this method has returned, so the lambda owns copies of the texts and
    // takes over the callback.
    OperationFrame::submit([=, comple = std::move(comple)] {
        auto command = makeMove(sourceFile, targetPath(destination + "/" + displayName), accessFlg, "file");
        int result = OperationFrame::run(command);
        if (result == ResultCode::Conflict) {
            // The move's target ends in the item's name, so the folder to list is derived again
            // from the destination.
            const auto resolved = resolveExistingName(command, Path::urlPathFromPath(destination).value_or(""),
                                                      displayName, comple);
            // None means comple has already been called; going on to finishSingle would call it
            // twice.
            if (!resolved)
                return;
            result = *resolved;
        }
        finishSingle(result, displayName, comple);
    });
}

void StorageServiceLogic::copyFile(const std::string& destination, const std::string& sourceFile,
                                   const std::string& displayName, std::int32_t accessFlg, ResultCallback comple)
{
    OperationFrame::submit([=, comple = std::move(comple)] {
        // For a copy the target is the folder itself, so the same path also serves for the listing
        // after a conflict.
        const std::string target = targetPath(destination);
        auto command = makeCopy(sourceFile, target, accessFlg);
        int result = OperationFrame::run(command);
        if (result == ResultCode::Conflict) {
            const auto resolved = resolveExistingName(command, target, displayName, comple);
            if (!resolved)
                return;
            result = *resolved;
        }
        finishSingle(result, displayName, comple);
    });
}

void StorageServiceLogic::renameFile(const std::string& newPath, const std::string& sourceFilePath, bool isFolder,
                                     ResultCallback comple)
{
    OperationFrame::submit([=, comple = std::move(comple)] {
        // Passing no access flag leaves the item's access out of the request. Folders and files
        // differ only in the application type.
        auto command = makeMove(sourceFilePath, targetPath(newPath), std::nullopt, isFolder ? "folder" : "file");
        const int result = OperationFrame::run(command);
        // The alert is posted before the callback runs, as in the single copy and move.
        renameAlerts().post(result);
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::moveFiles(const std::string& destination, const CopyMoveItemList& sourceFiles,
                                    std::int32_t accessFlg, ResultCallback comple)
{
    // The whole selection is one background task, so its items run one after another. The task
    // stores commands in the items it is given, so leave them alone until comple is called.
    OperationFrame::submit(
        [=, comple = std::move(comple)] { transferMany(Transfer::Move, destination, sourceFiles, accessFlg, comple); });
}

void StorageServiceLogic::copyFiles(const std::string& destination, const CopyMoveItemList& sourceFiles,
                                    std::int32_t accessFlg, ResultCallback comple)
{
    // Differs from moveFiles only in the kind, which decides how each command and its target are
    // built.
    OperationFrame::submit(
        [=, comple = std::move(comple)] { transferMany(Transfer::Copy, destination, sourceFiles, accessFlg, comple); });
}

} // namespace stowra
