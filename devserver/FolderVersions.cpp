/*
 * Gives folders and areas version numbers drawn from one rising counter. Places without an entry
 * read as floor_, which is raised above all earlier versions whenever the maps are emptied.
 */
#include "devserver/FolderVersions.h"

#include "devserver/StorageKey.h"

namespace stowra::devserver {

std::string FolderVersions::key(std::int64_t company, const std::string& area, const std::string& path)
{
    // The separators keep company 1 with area "23" apart from company 12 with area "3".
    std::string k = std::to_string(company);
    k += '\x1f';
    k += area;
    k += '\x1f';
    k += path;
    return k;
}

std::uint64_t FolderVersions::lookup(const std::unordered_map<std::string, std::uint64_t>& map,
                                     const std::string& k) const
{
    auto it = map.find(k);
    return it == map.end() ? floor_ : it->second;
}

std::uint64_t FolderVersions::folder(std::int64_t company, const std::string& area, const std::string& path) const
{
    return lookup(folders_, key(company, area, path));
}

std::uint64_t FolderVersions::area(std::int64_t company, const std::string& area) const
{
    return lookup(areas_, key(company, area, {}));
}

void FolderVersions::itemChanged(std::int64_t company, const std::string& area, const std::string& path)
{
    if (folders_.size() >= kMaxFolders)
        everythingChanged();
    std::uint64_t v = ++counter_;
    areas_[key(company, area, {})] = v;
    if (path.empty())
        return;
    // For "a/b/c.txt", both "a/b" and "a" get the new version; for an item in the root, only the
    // root does.
    std::string parent = StorageKey::parentOf(path);
    folders_[key(company, area, parent)] = v;
    if (!parent.empty())
        folders_[key(company, area, StorageKey::parentOf(parent))] = v;
}

void FolderVersions::everythingChanged()
{
    folders_.clear();
    areas_.clear();
    floor_ = ++counter_;
}

} // namespace stowra::devserver
