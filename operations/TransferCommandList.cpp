/*
 * Keeps a transfer's commands and the ids of the observers registered on them, under one mutex.
 * add registers the observer and then appends the entry; stopObserving, which the destructor and
 * clear also use, takes the registrations back. cancel also marks the list, so that later
 * additions are cancelled on arrival.
 */
#include "operations/TransferCommandList.h"

#include "CloudService/commands/CloudServiceCommand.h"

namespace stowra {

TransferCommandList::~TransferCommandList() { stopObserving(); }

void TransferCommandList::add(const std::shared_ptr<CloudServiceCommand>& command,
                              const TransferProgressObserver& observer)
{
    Entry entry{command, 0};
    if (observer) {
        // The observation holds the command weakly: the command owns its observers.
        std::weak_ptr<CloudServiceCommand> weak = command;
        entry.observation = command->addProgressObserver([weak, observer](float progress) {
            if (auto strong = weak.lock())
                observer(strong, progress);
        });
    }
    std::lock_guard lock(mutex_);
    // cancel sets the flag under the same lock, so a command is either in the list when cancel
    // walks it or meets the flag here.
    if (cancelled_)
        command->cancelToken->cancel();
    entries_.push_back(std::move(entry));
}

std::vector<std::shared_ptr<CloudServiceCommand>> TransferCommandList::snapshot() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<CloudServiceCommand>> commands;
    commands.reserve(entries_.size());
    for (const Entry& entry : entries_)
        commands.push_back(entry.command);
    return commands;
}

std::size_t TransferCommandList::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TransferCommandList::stopObserving()
{
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_)
        if (entry.observation) {
            entry.command->removeProgressObserver(entry.observation);
            // With the id at 0 a second call, such as the destructor's, skips this entry.
            entry.observation = 0;
        }
}

void TransferCommandList::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const Entry& entry : entries_)
        entry.command->cancelToken->cancel();
}

void TransferCommandList::clear()
{
    // Comes before the lock because stopObserving takes the same non-recursive mutex itself.
    stopObserving();
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace stowra
