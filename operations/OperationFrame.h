// What every operation of StorageServiceLogic shares: the queues its work runs on, the run of one
// command through the shared engine, and the hand-over of the completion callback to the main
// queue (waiting for it, with exceptions caught and logged when the callback is guarded).
//
// Thread: submit* are called on the caller's (main) thread; run() and callBack() on the
// operation's background thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace stowra {

class CloudService;
class CloudServiceCommand;
class ConfigInfo;

class OperationFrame {
public:
    using Work = std::function<void()>;

    // The process-wide concurrent background queue.
    static void submit(Work work);
    // The serial "uploadWatchFileQueue": watched-file uploads, one at a time in call order.
    static void submitWatchUpload(Work work);
    // The thumbnail queue: at most 30 at a time.
    static void submitThumbnail(Work work);

    // Runs the command to completion on this thread (mode 1) and returns its result code; 0 when
    // there is no engine. A failure's error is kept for the alerts and front ends (FailureCause).
    static int run(const std::shared_ptr<CloudServiceCommand>& command);
    static std::shared_ptr<CloudService> engine();
    // Tests run the operations against an engine of their own; null returns to the application's.
    static void setEngineOverride(std::shared_ptr<CloudService> engine);

    // Runs call on the main queue and waits until it has returned. Guarded: an exception escaping
    // it is caught and its description logged.
    static void callBack(const std::function<void()>& call, bool guarded = true);

    // The configuration record of the shared application state. Other threads change it too
    // (policy answers): hold its lock() while reading or writing several fields.
    static std::shared_ptr<ConfigInfo> config();

    // The signed-in user's id and display name, read together under the record's lock.
    struct Account {
        std::string userName;
        std::string fullName;
    };
    static Account account();
};

} // namespace stowra
