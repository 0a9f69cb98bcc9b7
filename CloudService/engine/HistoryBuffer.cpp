/*
 * Keeps the entries in the order they were added, with a running total of their sizes. Eviction
 * goes from clearBufferSize() through removeObjectsInArray() to removeCmdCacheAndAttachedFiles(),
 * which deletes the files and then drops the entry. These methods call each other with the mutex
 * held, which is why it has to be recursive.
 */
#include "CloudService/engine/HistoryBuffer.h"

#include <algorithm>

#include "CloudService/records/Path.h"

namespace stowra {

CmdCachePtr HistoryBuffer::searchByRemoteFileName(const std::string& path) const
{
    if (path.empty())
        return nullptr;
    std::lock_guard guard(mutex_);
    for (const auto& entry : entries_)
        if (entry->url == path)
            return entry;
    return nullptr;
}

void HistoryBuffer::addCmdCache(const CmdCachePtr& entry)
{
    if (!entry)
        return;
    std::lock_guard guard(mutex_);
    entries_.push_back(entry);
    // Removal subtracts the size the entry has then, so changing it while the entry is indexed
    // makes the total drift.
    totalCacheSize_ += entry->size;
}

void HistoryBuffer::removeCmdCache(const CmdCachePtr& entry)
{
    std::lock_guard guard(mutex_);
    // Matched by pointer, not by url: an equal copy of an entry is not found.
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it == entries_.end())
        return;
    // Capped so that the unsigned total stops at 0 instead of wrapping round.
    totalCacheSize_ -= std::min(totalCacheSize_, entry->size);
    entries_.erase(it);
}

void HistoryBuffer::removeCmdCacheAndAttachedFiles(const CmdCachePtr& entry)
{
    if (!entry)
        return;
    std::lock_guard guard(mutex_);
    Path::deleteFile(entry->fileName);
    if (entry->attachFileName && !entry->attachFileName->empty())
        Path::deleteFile(*entry->attachFileName);
    removeCmdCache(entry);
}

void HistoryBuffer::removeObjectsInArray(const std::vector<CmdCachePtr>& entries)
{
    std::lock_guard guard(mutex_);
    for (const auto& entry : entries)
        removeCmdCacheAndAttachedFiles(entry);
}

void HistoryBuffer::clearBufferSize(std::uint64_t needed, const CmdCachePtr& renew)
{
    std::lock_guard guard(mutex_);
    if (renew)
        removeCmdCache(renew);
    if (totalCacheSize_ + needed <= maxCacheSize_)
        return;
    std::vector<CmdCachePtr> selected;
    std::uint64_t remaining = totalCacheSize_;
    // With a maximum of 100, sizes 20, 40 and 30 and 30 needed, 90 + 30 is too much; selecting the
    // first leaves 70, and 70 + 30 fits.
    for (const auto& entry : entries_) {
        if (remaining + needed <= maxCacheSize_)
            break;
        if (entry->isUsing)
            continue;
        selected.push_back(entry);
        remaining -= std::min(remaining, entry->size);
    }
    // Removed only after the loop, because erasing from entries_ would invalidate its iterators.
    removeObjectsInArray(selected);
}

void HistoryBuffer::clearAllBuffer()
{
    std::lock_guard guard(mutex_);
    const auto all = entries_;
    removeObjectsInArray(all);
}

std::vector<CmdCachePtr> HistoryBuffer::cmdCacheArray() const
{
    std::lock_guard guard(mutex_);
    return entries_;
}

std::uint64_t HistoryBuffer::totalCacheSize() const
{
    std::lock_guard guard(mutex_);
    return totalCacheSize_;
}

std::uint64_t HistoryBuffer::maxCacheSize() const
{
    std::lock_guard guard(mutex_);
    return maxCacheSize_;
}

} // namespace stowra
