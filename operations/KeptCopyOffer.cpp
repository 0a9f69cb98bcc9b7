/*
 * Goes through the edited copies left on disk and asks the user about each, skipping those that
 * already have a file stream entry. An upload blocks until its callback reports a result, and
 * success leads to the same discard step as a confirmed discard: the local file is deleted and its
 * record forgotten.
 */
#include "operations/KeptCopyOffer.h"

#include <future>
#include <iostream>

#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "operations/WatchedFileUploadBridge.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra {

namespace {
// These values are the positions of the labels passed to ask(), so both must be reordered
// together.
enum Answer : std::size_t { UploadNow = 0, Discard = 1, Keep = 2 };
}

void KeptCopyOffer::offerAfterSignIn(AppDataManager& data)
{
    auto edited = data.openedCopies().editedCopies();
    if (edited.empty() || !data.isAloneInFolder())
        return;
    for (const OpenedCopy& copy : edited) {
        if (data.fileStreams().entryForLocalPath(copy.entry.localPath))
            continue;
        const std::string name = Path::lastPathComponent(copy.entry.serverPath);
        // "Keep" is last: a run that cannot ask changes nothing.
        const std::size_t answer = QuestionView::ask({LocalizedStrings::fill(L("custom_kept_copy_question"), name),
                                                      copy.entry.localPath,
                                                      {L("word_upload_now"), L("word_discard"), L("word_keep")}});
        // Declining the second question matches neither branch, so the copy stays as with Keep.
        if (answer == UploadNow)
            upload(data, copy);
        else if (answer == Discard &&
                 QuestionView::askYesNo(LocalizedStrings::fill(L("custom_kept_copy_discard_question"), name),
                                        copy.entry.localPath, L("word_discard"), L("word_keep")))
            discard(data, copy);
    }
}

void KeptCopyOffer::upload(AppDataManager& data, const OpenedCopy& copy)
{
    // The callback refers to this local promise, and the wait below keeps it alive until the
    // result is set. The callback runs on the main queue, so waiting here on the main thread would
    // deadlock.
    std::promise<int> ended;
    WatchedFileUploadBridge().uploadWatchedFile(copy.entry, copy.entry.localPath,
                                                [&ended](int result) { ended.set_value(result); });
    // A failure has its alert from the upload; the copy stays for the next sign-in.
    if (ended.get_future().get() == ResultCode::Success)
        discard(data, copy);
}

void KeptCopyOffer::discard(AppDataManager& data, const OpenedCopy& copy)
{
    Path::deleteFile(copy.entry.localPath);
    data.openedCopies().forget(copy.entry.localPath);
}

} // namespace stowra
