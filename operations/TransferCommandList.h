// The commands of a running multi-item transfer, in creation order, together with the progress
// observations the transfer registered on them. The transfer appends from its background thread
// while the window reads snapshots on the main thread, so every access takes the list's lock. The
// list is also the transfer's handle for stopping it without stopping the others.
//
// Thread: any; observer callbacks run on the thread that moves the bytes (a background thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace stowra {

class CloudServiceCommand;
using TransferProgressObserver =
    std::function<void(const std::shared_ptr<CloudServiceCommand>& command, float progress)>;

class TransferCommandList {
public:
    TransferCommandList() = default;
    ~TransferCommandList();
    TransferCommandList(const TransferCommandList&) = delete;
    TransferCommandList& operator=(const TransferCommandList&) = delete;

    // Appends the command and, when an observer is given, registers it on the command's progress.
    void add(const std::shared_ptr<CloudServiceCommand>& command, const TransferProgressObserver& observer);
    std::vector<std::shared_ptr<CloudServiceCommand>> snapshot() const;
    std::size_t size() const;
    // Removes every observation this list registered; the commands stay in the list.
    void stopObserving();
    // Removes the observations and the commands.
    void clear();
    // Stops this transfer alone: every command in the list, and every one added later, has its
    // own cancel token cancelled.
    void cancel();

private:
    struct Entry {
        std::shared_ptr<CloudServiceCommand> command;
        std::uint64_t observation = 0; // 0: none registered
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool cancelled_ = false;
};

using TransferCommandListPtr = std::shared_ptr<TransferCommandList>;

} // namespace stowra
