/*
 * Keeps the opened files in a vector guarded by one mutex. addWatchFile() records a copy's
 * modification time and resolved path; takeChange() later compares a reported path with these and
 * moves the time forward. Paths are resolved and file times read outside the lock, so slow disk
 * access does not block other callers.
 */
#include "app/WatchList.h"

#include <algorithm>

namespace stowra {

namespace fs = std::filesystem;

namespace {

std::optional<fs::file_time_type> modificationTime(const std::string& path)
{
    std::error_code ec;
    auto time = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return time;
}

// Both stored and looked-up paths pass through here, so different spellings of one location
// compare equal. If resolving fails, only "." and ".." are tidied by text and links stay.
std::string resolved(const std::string& path)
{
    std::error_code ec;
    auto canonical = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

std::string lastComponent(const std::string& uk)
{
    auto slash = uk.rfind('/');
    return slash == std::string::npos ? uk : uk.substr(slash + 1);
}

} // namespace

bool WatchList::addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath,
                             const std::optional<std::string>& timestamp, const std::string& editpermission)
{
    auto modified = modificationTime(localPath);
    std::string resolvedPath = resolved(localPath);
    std::lock_guard lock(mutex_);
    auto same = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.entry.uk == uk; });
    // The old entry goes even when the new copy's time cannot be read, so a failed call leaves the
    // key unwatched. A replaced entry moves to the end of the list.
    if (same != items_.end())
        items_.erase(same);
    if (!modified)
        return false;
    items_.push_back({WatchEntry{uk, serverPath, localPath, timestamp, *modified, editpermission}, resolvedPath});
    return true;
}

void WatchList::removeWatchFile(const std::string& uk)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.entry.uk == uk; });
    if (it != items_.end())
        items_.erase(it);
}

// The caller must hold mutex_ for as long as it uses the iterator. A key "a/b/7" matches the name
// "7"; if several keys do, the earliest in the list wins.
std::vector<WatchList::Item>::const_iterator WatchList::findByName(const std::string& name) const
{
    return std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return lastComponent(i.entry.uk) == name; });
}

std::optional<WatchEntry> WatchList::getWatchInfoByUk(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    auto it = findByName(name);
    if (it == items_.end())
        return std::nullopt;
    return it->entry;
}

bool WatchList::isModified(const std::string& name) const
{
    auto entry = getWatchInfoByUk(name);
    if (!entry)
        return false;
    // Works on a copy of the entry and leaves lastModified alone, so asking does not use up the
    // change for takeChange().
    auto now = modificationTime(entry->localPath);
    return now && entry->lastModified < *now;
}

std::optional<WatchEntry> WatchList::entryForLocalPath(const std::string& path) const
{
    std::string target = resolved(path);
    std::lock_guard lock(mutex_);
    for (const Item& item : items_)
        if (item.resolvedPath == target)
            return item.entry;
    return std::nullopt;
}

std::optional<WatchEntry> WatchList::takeChange(const std::string& path)
{
    std::string target = resolved(path);
    auto now = modificationTime(path);
    if (!now)
        return std::nullopt; // vanished or unreadable: nothing to upload
    std::lock_guard lock(mutex_);
    for (Item& item : items_) {
        if (item.resolvedPath != target)
            continue;
        // Only a later time counts. When two batches report the same save, the second finds equal
        // times and gets nothing.
        if (!(item.entry.lastModified < *now))
            return std::nullopt;
        item.entry.lastModified = *now;
        return item.entry;
    }
    return std::nullopt;
}

std::vector<WatchEntry> WatchList::entries() const
{
    std::lock_guard lock(mutex_);
    std::vector<WatchEntry> out;
    for (const Item& item : items_)
        out.push_back(item.entry);
    return out;
}

} // namespace stowra
