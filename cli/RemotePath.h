// Remote paths as the command line takes them: storage keys such as "/FOLDER/Docs/a.txt" or
// "/SHAREFOLDER/Team/b.txt" (file keys "/FILE/..." and "/SHAREFILE/..." are accepted too). An item
// is found by listing its parent folder and matching its display name, so the parent of any path
// is always given as a folder key.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace stowra {

struct RemotePathParts {
    std::string parentFolder; // folder key: "/FOLDER/Docs"
    std::string name;         // display name of the item: "a.txt"
    bool operator==(const RemotePathParts&) const = default;
};

class RemotePath {
public:
    // Collapses repeated "/" and drops a trailing one. None for a path outside the two storages, or
    // with an empty, "." or ".." component.
    static std::optional<std::string> normalise(const std::string& path);
    // "/FOLDER" or "/SHAREFOLDER": the roots, which have no parent to list.
    static bool isStorageRoot(const std::string& key);
    static bool isShared(const std::string& key);
    // Parent folder key and last name of a normalised path that is not a root.
    static std::optional<RemotePathParts> split(const std::string& key);
    // Extension after the last "." of a name (empty when none): "a.b.txt" -> "txt".
    static std::string extensionOf(const std::string& name);
};

} // namespace stowra
