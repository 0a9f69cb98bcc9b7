// The download cache index: one CmdCache entry per cached remote file, oldest first, under a byte
// budget. Making room evicts the oldest entries that are not in use, with their files.
//
// Thread: any thread; every operation takes the index's recursive lock, and a caller that needs
// several steps to be atomic holds lock() around them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CloudService/engine/CmdCache.h"

namespace stowra {

class HistoryBuffer {
public:
    explicit HistoryBuffer(std::uint64_t maxCacheSize = 0) : maxCacheSize_(maxCacheSize) {}

    std::recursive_mutex& lock() const { return mutex_; }

    // The first entry whose url equals the path; none for an empty path.
    CmdCachePtr searchByRemoteFileName(const std::string& path) const;
    void addCmdCache(const CmdCachePtr& entry);
    void removeCmdCache(const CmdCachePtr& entry);
    // Deletes the entry's archive and cached copy, then removes it.
    void removeCmdCacheAndAttachedFiles(const CmdCachePtr& entry);
    void removeObjectsInArray(const std::vector<CmdCachePtr>& entries);
    // Makes room for needed bytes: takes renew (when given) out of the index so it is not
    // evicted, then evicts the oldest entries not in use until the rest plus needed fits.
    void clearBufferSize(std::uint64_t needed, const CmdCachePtr& renew);
    void clearAllBuffer();

    std::vector<CmdCachePtr> cmdCacheArray() const;
    std::uint64_t totalCacheSize() const;
    std::uint64_t maxCacheSize() const;

private:
    mutable std::recursive_mutex mutex_;
    std::vector<CmdCachePtr> entries_;
    std::uint64_t totalCacheSize_ = 0;
    std::uint64_t maxCacheSize_ = 0;
};

} // namespace stowra
