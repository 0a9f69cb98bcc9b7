// A request path of the storage server split into its endpoint, its storage (own or shared) and a
// normalised relative path. Parsing refuses traversal and malformed names, so a key that parses can be
// used as a database key as it is. Value type; any thread.
#pragma once

#include <optional>
#include <string>

namespace stowra::devserver {

class StorageKey {
public:
    enum class Endpoint { Folder, File, Lock, Search };

    // Parses an already percent-decoded request path. Gives none for anything not under one of the
    // storage prefixes or holding ".", "..", empty-after-collapse names, NUL or control characters,
    // invalid UTF-8 or over-long names.
    static std::optional<StorageKey> parse(const std::string& requestPath);
    // True when the path is under a storage prefix at all (then a failed parse is a bad request).
    static bool hasStoragePrefix(const std::string& requestPath);
    // Checks one new item name (same rules as a path component).
    static bool isValidName(const std::string& name);

    // Keys as the client addresses the item again.
    static std::string folderKey(bool shared, const std::string& path);
    static std::string fileKey(bool shared, const std::string& path);
    static std::string fullPath(const std::string& path) { return "/" + path; }

    Endpoint endpoint = Endpoint::Folder;
    bool shared = false;
    std::string path; // "" is the storage root; components joined by "/"

    std::string name() const;       // last component ("" for the root)
    std::string parentPath() const; // "" for a top-level item
    static std::string parentOf(const std::string& path);
    static std::string nameOf(const std::string& path);
};

} // namespace stowra::devserver
