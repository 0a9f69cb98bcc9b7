// Read-only mappings of whole content files, kept across requests: ranged reads of the same file then
// cost no mapping, no page faults and no open per request. A mapping stays valid while answers use it
// even when the file is replaced (contents are replaced by renaming, so the old file lives on).
// Thread-safe.
#pragma once

#include "devserver/MappedFile.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace stowra::devserver {

class MappedFileCache {
public:
    // The current content of path, mapped; none when it cannot be read. An empty file maps to size 0.
    std::shared_ptr<const MappedFile> map(const std::string& path);

    // Files up to this size are read into memory and not kept: each is answered in one go, and a
    // mapping would cost a map and an unmap (which stops every worker thread's processor) per answer.
    static constexpr off_t kCopiedBytes = 64 * 1024;

private:
    static std::shared_ptr<const MappedFile> copy(const std::string& path);
    struct Entry {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        std::int64_t mtimeNs = 0;
        std::shared_ptr<const MappedFile> file;
        std::uint64_t lastUse = 0;
    };
    static constexpr std::size_t kMaxEntries = 32;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
};

} // namespace stowra::devserver
