/*
 * Uploads a changed local copy, then routes the result. Every result except ResourceChanged goes
 * straight to done, with an alert first if it is a failure. ResourceChanged instead puts a
 * question to the user, and done is called from a second callback once the choice is settled.
 */
#include "operations/WatchedFileUploadBridge.h"

#include <chrono>

#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "operations/ReuploadConflictQuestion.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {

// The callbacks capture copies of entry and the strings, because they may run after this call has
// returned. When urlPathFromPath yields nothing, "" is passed on, and an empty editpermission is
// passed as no value.
void WatchedFileUploadBridge::uploadWatchedFile(const WatchEntry& entry, const std::string& changedPath,
                                                std::function<void(int result)> done)
{
    const std::string displayName = Path::lastPathComponent(entry.serverPath);
    StorageServiceLogic::uploadFileByFile(
        changedPath, Path::urlPathFromPath(entry.uk).value_or(""), 0, displayName, false, entry.timestamp,
        std::chrono::system_clock::now(),
        entry.editpermission.empty() ? std::nullopt : std::optional<std::string>(entry.editpermission),
        [entry, changedPath, displayName, done = std::move(done)](int result) {
            if (result != ResultCode::ResourceChanged) {
                if (result != ResultCode::Success)
                    reportFailure(result, displayName);
                if (done)
                    done(result);
                return;
            }
            // The server's copy changed meanwhile: the user decides which one wins.
            const ReuploadConflictQuestion::Choice choice = ReuploadConflictQuestion::ask(displayName);
            // If settling a choice other than Replace succeeds, done still gets ResourceChanged,
            // not Success.
            ReuploadConflictQuestion::settle(entry, changedPath, choice, [choice, displayName, done](int settled) {
                if (settled != ResultCode::Success)
                    reportFailure(settled, displayName);
                // Only a replacement changes what the entry is watched against.
                if (done)
                    done(choice == ReuploadConflictQuestion::Replace ? settled : ResultCode::ResourceChanged);
            });
        });
}

// From uploadWatchedFile, ResourceChanged arrives here only when settling ends with it, as the
// first one leads to the question.
void WatchedFileUploadBridge::reportFailure(int result, const std::string& displayName)
{
    // 14: someone saved a newer version meanwhile; the user must decide which one wins.
    const char* key = result == ResultCode::ResourceChanged ? "custom_watch_file_changed_on_server"
                                                            : "custom_watch_file_upload_failed";
    AlertView::alertWithTitle(LocalizedStrings::fill(L(key), displayName));
}

} // namespace stowra
