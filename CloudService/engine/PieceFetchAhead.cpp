/*
 * Each ask() creates a slot shared by the caller's queue and a helper thread. The helper runs the
 * fetch and marks the slot done; take() waits for the oldest slot and moves its piece out, while
 * stop() cancels the common token and waits for every slot.
 */
#include "CloudService/engine/PieceFetchAhead.h"

#include <condition_variable>
#include <mutex>

#include "platform/CancelToken.h"
#include "platform/WorkerPool.h"

namespace stowra {
namespace {

// The helpers of every download. Each keeps its HTTP client (and its connections) while it
// lives; one is started whenever every helper is busy.
WorkerPool& helpers()
{
    // Never deleted, so no destructor tears the pool down at process exit.
    static auto* pool = new WorkerPool("download pieces", 0, 64, std::chrono::seconds(60));
    return *pool;
}

} // namespace

struct PieceFetchAhead::Slot {
    Piece piece;
    std::shared_ptr<CancelToken> stop;
    std::atomic<std::uint64_t> arrived{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return done; });
    }
};

PieceFetchAhead::PieceFetchAhead(Fetch fetch) : fetch_(std::move(fetch)), stop_(std::make_shared<CancelToken>()) {}

PieceFetchAhead::~PieceFetchAhead() { stop(); }

void PieceFetchAhead::ask(std::uint64_t start)
{
    auto slot = std::make_shared<Slot>();
    slot->piece.start = start;
    // The slot keeps its own reference because stop() later replaces stop_.
    slot->stop = stop_;
    slots_.push_back(slot);
    helpers().submit([this, slot] {
        {
            const CancelToken::Scope scope(slot->stop.get());
            // The token is common to the pieces in flight, so this stops the others too.
            if (!fetch_(slot->piece, slot->arrived))
                slot->stop->cancel();
        }
        // Nothing of this object is used past here: the owner may go once it hears of the end.
        std::lock_guard lock(slot->mutex);
        slot->done = true;
        slot->ended.notify_all();
    });
}

std::optional<std::uint64_t> PieceFetchAhead::next() const
{
    if (slots_.empty())
        return std::nullopt;
    return slots_.front()->piece.start;
}

std::uint64_t PieceFetchAhead::arrived() const
{
    std::uint64_t sum = 0;
    for (const auto& slot : slots_)
        sum += slot->arrived.load();
    return sum;
}

PieceFetchAhead::Piece PieceFetchAhead::take(const std::function<bool(std::uint64_t arrived)>& check)
{
    // At least one piece must be in flight, as front() on an empty deque is undefined; callers
    // test next() first.
    const std::shared_ptr<Slot> slot = slots_.front();
    {
        std::unique_lock lock(slot->mutex);
        while (!slot->ended.wait_for(lock, kCheckInterval, [&] { return slot->done; })) {
            // Released so that the helper can mark the slot done while check runs.
            lock.unlock();
            // A cancel does not end the wait: the loop goes on until the fetch has ended and its
            // result can be handed out.
            if (!check(arrived()))
                stop_->cancel();
            lock.lock();
        }
    }
    slots_.pop_front();
    return std::move(slot->piece);
}

void PieceFetchAhead::stop()
{
    if (slots_.empty())
        return;
    stop_->cancel();
    for (const auto& slot : slots_)
        slot->wait();
    slots_.clear();
    // The old token stays cancelled and would stop pieces asked for later, such as those after a
    // short piece.
    stop_ = std::make_shared<CancelToken>();
}

} // namespace stowra
