/*
 * Lends out reading connections. lease() gives the one returned last or opens another while fewer
 * than 8 exist, and a Lease passes its reader to giveBack() when it ends, so the pool must outlive
 * its leases. Until open() has named the file, lease() gives none.
 */
#include "devserver/ReaderPool.h"

#include <cstdio>

namespace stowra::devserver {

ReaderPool::Lease::~Lease()
{
    if (reader_)
        pool_->giveBack(std::move(reader_));
}

void ReaderPool::open(std::string file)
{
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

ReaderPool::Lease ReaderPool::lease()
{
    std::unique_lock lock(mutex_);
    if (!free_.empty()) {
        auto reader = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(reader));
    }
    if (file_.empty() || opened_ >= kMaxReaders)
        return {};
    // Counted before unlocking, so threads opening at once cannot pass the limit together.
    ++opened_;
    const std::string file = file_;
    lock.unlock();
    auto reader = std::make_unique<Reader>();
    std::string error;
    if (!reader->db.openReader(file, error)) {
        std::fprintf(stderr, "devserver: a reader of %s: %s; reads take the lock\n", file.c_str(), error.c_str());
        lock.lock();
        --opened_;
        // Without a name no more readers are opened, though those already open are still lent.
        file_.clear();
        return {};
    }
    return Lease(this, std::move(reader));
}

void ReaderPool::giveBack(std::unique_ptr<Reader> reader)
{
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(reader));
}

} // namespace stowra::devserver
