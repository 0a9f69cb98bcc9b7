// Queries over the item table. Every call expects the caller to hold the database lock. Each change
// moves the versions of the folders whose listings it changes on.
#pragma once

#include "devserver/Database.h"
#include "devserver/FolderVersions.h"
#include "devserver/Item.h"

#include <functional>
#include <optional>
#include <vector>

namespace stowra::devserver {

class ItemStore {
public:
    explicit ItemStore(Database& db) : db_(db) {}

    std::optional<Item> find(std::int64_t company, const std::string& area, const std::string& path);
    std::optional<Item> findById(std::int64_t id);
    // At most limit children of parent whose paths sort after afterPath, in path order ("" for the first):
    // a large folder is read in batches.
    std::vector<Item> childrenAfter(std::int64_t company, const std::string& area, const std::string& parent,
                                    const std::string& afterPath, std::size_t limit);
    // Every item below path (not the item itself), in path order; the root "" gives the whole area.
    std::vector<Item> descendants(std::int64_t company, const std::string& area, const std::string& path);
    bool hasChildren(std::int64_t company, const std::string& area, const std::string& path);
    std::int64_t insert(const Item& item);
    bool update(const Item& item);
    bool remove(std::int64_t id);
    // Moves an item and everything below it to another area and path.
    bool moveTree(const Item& item, const std::string& newArea, const std::string& newPath);
    // The bytes of the files the user owns: a running total the database keeps with every change.
    std::int64_t usedBytes(std::int64_t company, std::int64_t ownerId) { return usedBytes(db_, company, ownerId); }
    // The same on a connection of the caller's (a reader's).
    static std::int64_t usedBytes(Database& db, std::int64_t company, std::int64_t ownerId);
    const FolderVersions& versions() const { return versions_; }
    // A fresh version stamp, later than the given one.
    static std::int64_t nextVersion(std::int64_t previous);

private:
    Database& db_;
    FolderVersions versions_;
};

} // namespace stowra::devserver
