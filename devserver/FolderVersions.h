// Version counters of folder contents, so a rendered listing can be kept until its folder changes. Every
// change of an item bumps the folder holding it and the folder above that one (whose listing shows
// whether the first is empty); a search answer follows its whole area. Counters come from one rising
// sequence, so a folder that is forgotten and later seen again never repeats a version. Used under the
// database lock, like the item store that bumps it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace stowra::devserver {

class FolderVersions {
public:
    std::uint64_t folder(std::int64_t company, const std::string& area, const std::string& path) const;
    std::uint64_t area(std::int64_t company, const std::string& area) const;

    // The item at path was added, removed or changed.
    void itemChanged(std::int64_t company, const std::string& area, const std::string& path);
    // Too many places changed to name them (a folder moved with everything in it): every version moves on.
    void everythingChanged();

private:
    static std::string key(std::int64_t company, const std::string& area, const std::string& path);
    std::uint64_t lookup(const std::unordered_map<std::string, std::uint64_t>& map, const std::string& key) const;

    // Only folders changed since the last clear are held; the rest stand at floor_.
    static constexpr std::size_t kMaxFolders = 100000;
    std::unordered_map<std::string, std::uint64_t> folders_;
    std::unordered_map<std::string, std::uint64_t> areas_;
    std::uint64_t counter_ = 0;
    std::uint64_t floor_ = 0;
};

} // namespace stowra::devserver
