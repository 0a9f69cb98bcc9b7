// The run of one stowra-cli command on the main thread: it turns the operations' callbacks into
// waits on the main queue (which it runs itself), resolves remote paths to records by listing
// their folders, and draws the progress line of transfers while it waits.
//
// Thread: main thread only. Callbacks of the operations run on this thread inside wait().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"
#include "CloudService/records/fileInformation.h"
#include "operations/StorageServiceLogic.h"
#include "operations/TransferCommandList.h"

namespace stowra {

class RunLoopMainQueue;
class CliAlertPresenter;

struct ResolvedItem {
    int result = 1;        // 1 found; otherwise the listing's result, or 9 when no item has the name
    FileInfoPtr record;    // set when found
    std::string parentKey; // folder key of the item's parent (empty for a root)
};

class CliSession {
public:
    using CommandList = StorageServiceLogic::CommandList;

    CliSession(RunLoopMainQueue& queue, std::shared_ptr<CliAlertPresenter> alerts, bool showProgress);

    // Runs the main queue until finished() holds.
    void wait(const std::function<bool()>& finished);
    // The same for a transfer, drawing the amount its commands moved on the progress line under
    // label. After Ctrl-C every command of the transfer, and any it makes later, is cancelled.
    void wait(const std::function<bool()>& finished, const std::string& label, TransferCommandList& transfer);
    // Runs what the main queue still holds (alerts queued just before a callback).
    void settle();

    // Bytes done and total of a set of transfers (commands without a size, such as listings, do
    // not count).
    static TransferAmount progressOf(const CommandList& commands);

    // A record for a remote path: the roots directly, anything else by listing its parent folder
    // and matching the display name (the last match wins, as the listing may hold duplicates).
    ResolvedItem resolve(const std::string& normalisedKey);
    // A record for a remote path to be fetched: a file is found by asking the server for its first
    // byte under its file key, so no folder of any size is listed for it; anything else (a folder,
    // or a name the server does not know as a file) is resolved as resolve() does, 9 when absent.
    // The file's record holds its key, name and size only.
    ResolvedItem resolveForGet(const std::string& normalisedKey);
    // A file found by its key knows no version stamp, and a download without one cannot resume
    // after a cut. This takes the stamp and the size from the folder's listing entry of the file;
    // false, with the record unchanged, when the listing fails or shows no such file.
    bool takeListedStamp(const std::string& normalisedKey, fileInformation& record);
    // A folder record for a folder key, without asking the server.
    static FileInfoPtr folderRecord(const std::string& key);
    // Lists a folder; result code and the shown children in display order.
    int list(const FileInfoPtr& folder, FileInfoList& children);
    // The item named `name` among records, last match first.
    static FileInfoPtr findByName(const FileInfoList& records, const std::string& name);

    std::size_t alertCount() const;
    bool showProgress() const { return showProgress_; }

private:
    RunLoopMainQueue& queue_;
    std::shared_ptr<CliAlertPresenter> alerts_;
    bool showProgress_;
};

} // namespace stowra
