// The files opened for editing whose local copies are watched (in memory only, empty at start).
// An entry is replaced when its file is opened again.
//
// Thread: every operation takes the list's own lock, so any thread may call it; entries are
// handed out as copies.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/WatchEntry.h"

namespace stowra {

class WatchList {
public:
    // Replaces an entry with the same key; a file whose modification time cannot be read is not
    // watched (returns false).
    bool addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath,
                      const std::optional<std::string>& timestamp, const std::string& editpermission);
    void removeWatchFile(const std::string& uk);

    // The first entry whose key ends in the path component `name`.
    std::optional<WatchEntry> getWatchInfoByUk(const std::string& name) const;
    // True when that entry's local copy can be read and changed after its lastModified.
    bool isModified(const std::string& name) const;

    // The entry whose local copy is at `path` (compared after resolving "." , ".." and links).
    std::optional<WatchEntry> entryForLocalPath(const std::string& path) const;
    // When the copy at `path` belongs to an entry and was changed since it was last seen: records
    // its new modification time and returns the entry as updated. The check and the update are
    // one step, so one save is handed to the upload once.
    std::optional<WatchEntry> takeChange(const std::string& path);

    std::vector<WatchEntry> entries() const;

private:
    struct Item {
        WatchEntry entry;
        std::string resolvedPath;
    };
    std::vector<Item>::const_iterator findByName(const std::string& name) const;

    mutable std::mutex mutex_;
    std::vector<Item> items_;
};

} // namespace stowra
