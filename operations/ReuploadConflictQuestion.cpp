/*
 * Asks the user how to resolve a refused re-upload and carries out the answer. The chosen value
 * goes from the question into settling, which first lists the server folder afresh and then
 * uploads under a free name, uploads over the current version, or downloads the server's copy. The
 * folder key and the installed opener are helpers for these steps. Apart from the postponing
 * choice, the outcome arrives later, through the callback of the listing or of the transfer it
 * starts.
 */
#include "operations/ReuploadConflictQuestion.h"

#include <chrono>
#include <filesystem>
#include <set>

#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "operations/StorageServiceLogic.h"
#include "operations/UploadNameConflicts.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra {

ReuploadConflictQuestion::Choice ReuploadConflictQuestion::ask(const std::string& displayName)
{
    QuestionContent question;
    question.messageText = LocalizedStrings::fill(L("custom_reupload_conflict"), displayName);
    // The titles stand in the order of the enum, because the index of the pressed button is cast
    // straight to a Choice: index 2 is OpenServerCopy.
    question.buttonTitles = {L("word_keep_both"), L("word_replace_server_copy"), L("word_open_server_copy"),
                             L("word_keep")};
    question.noButton = Later;
    const std::size_t answer = QuestionView::ask(question);
    // An index past the last button, say 7, becomes Later, which changes nothing.
    return answer <= Later ? static_cast<Choice>(answer) : Later;
}

std::string ReuploadConflictQuestion::folderKeyOf(const std::string& serverPath)
{
    // "/FILE/a/b.txt" is cut to "/FILE/a" before its area is changed. When no folder key can be
    // made, the cut path itself is returned.
    const std::string folder = serverPath.substr(0, serverPath.rfind('/'));
    return Path::folderAreaKey(folder).value_or(folder);
}

std::function<void(const std::string&)>& ReuploadConflictQuestion::openServerCopy()
{
    // One opener for the whole process, empty until somebody assigns it, so callers must test it
    // before calling.
    static std::function<void(const std::string&)> opener;
    return opener;
}

void ReuploadConflictQuestion::settle(const WatchEntry& entry, const std::string& changedPath, Choice choice,
                                      std::function<void(int result)> done)
{
    // Postponing needs no server access, so done runs before settle returns.
    if (choice == Later) {
        done(ResultCode::ResourceChanged);
        return;
    }
    // Every choice needs the server's folder as it is now: its names, or the file's current record.
    auto folder = std::make_shared<fileInformation>();
    folder->uk = folderKeyOf(entry.serverPath);
    folder->fileType = FileType::Folder;
    const std::string name = Path::lastPathComponent(entry.serverPath);
    // The lambda holds copies of the entry, the path and done, because it may run after the
    // caller's objects are gone. Its shared pointer also keeps the folder record alive while the
    // listing fills it.
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, [=](int listed) {
        if (listed != ResultCode::Success) {
            done(listed);
            return;
        }
        FileInfoPtr current;
        std::set<std::string> taken;
        for (const FileInfoPtr& child : folder->childrensSnapshot()) {
            // Folder names count as taken too, so the free name collides with neither kind. Only a
            // file can become current; a folder of the same name does not.
            taken.insert(child->displayName.value_or(""));
            if (child->displayName == name && child->isFile())
                current = child;
        }
        const std::optional<std::string> editpermission = entry.editpermission.empty()
                                                              ? std::nullopt
                                                              : std::optional<std::string>(entry.editpermission);
        switch (choice) {
        case KeepBoth: {
            // The upload wants the folder in the file area, "/FILE/a", not the "/FOLDER/a" key
            // used for the listing.
            const std::string folderPath = entry.serverPath.substr(0, entry.serverPath.rfind('/'));
            StorageServiceLogic::uploadFiles({{{"filePath", changedPath},
                                               {"serverPath", folderPath},
                                               {"name", UploadNameConflicts::freeName(name, false, taken)}}},
                                             editpermission, [done](int result) { done(result); });
            return;
        }
        // The version stamp comes from the listing just made, not from the time the file was
        // opened. With no current record the new-file flag is true and no stamp is sent.
        case Replace:
            // Against the version the server holds now; gone meanwhile, it is created anew.
            StorageServiceLogic::uploadFileByFile(changedPath, Path::urlPathFromPath(entry.uk).value_or(""), 0, name,
                                                  !current, current ? current->timestamp : std::nullopt,
                                                  std::chrono::system_clock::now(), editpermission, done);
            return;
        case OpenServerCopy: {
            if (!current) {
                done(ResultCode::NotFound);
                return;
            }
            // A folder of its own: the server's copy must not land on the edited one.
            const std::string directory = Path::temporaryDirectory() + "/server-copies/" + Path::randomName();
            std::error_code error;
            std::filesystem::create_directories(directory, error);
            const std::optional<std::string> local = Path::safeLocalPath(directory, name);
            // The error code keeps a failed directory creation from throwing. That failure and a
            // server name unfit for a local path both end here, before anything is downloaded.
            if (error || !local) {
                done(ResultCode::Failure);
                return;
            }
            StorageServiceLogic::downloadFile(std::make_shared<Bytes>(), current->uk.value_or(""), current->fileSize,
                                              std::nullopt, *local, [done, local](int result) {
                                                  // The copy is opened before the result is reported.
                                                  // Without an installed opener the download still
                                                  // counts as a success.
                                                  if (result == ResultCode::Success && openServerCopy())
                                                      openServerCopy()(*local);
                                                  done(result);
                                              });
            return;
        }
        case Later:
            break;
        }
    });
}

} // namespace stowra
