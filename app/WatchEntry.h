// One file opened from the storage for editing whose local copy is watched for changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace stowra {

struct WatchEntry {
    std::string uk;                               // the file's key
    std::string serverPath;                       // "/FILE" or "/SHAREFILE" followed by the record's fullPath
    std::string localPath;                        // the local copy
    std::optional<std::string> timestamp;         // server version stamp when downloaded
    std::filesystem::file_time_type lastModified; // the local copy's modification time as last seen
    std::string editpermission;                   // decimal text

    bool operator==(const WatchEntry&) const = default;
};

} // namespace stowra
