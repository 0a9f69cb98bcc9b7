// What was downloaded for each copy opened for editing, kept on disk (tmp/do_not_delete_config/
// OpenedCopies.json) so that any later process can tell an edited copy from an untouched one: the
// watch entry (key, server path, local path, version stamp, edit permission) with the copy's size
// and modification time as last known to match the server. A copy whose size or time differs
// holds edits the server does not have; emptying tmp/ keeps it, and the next sign-in offers it.
//
// Several processes may share the file: each change re-reads it under its advisory lock and
// replaces it atomically.
//
// Thread: any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/WatchEntry.h"

namespace stowra {

struct OpenedCopy {
    WatchEntry entry;        // lastModified: the copy's time when it matched the server
    std::uintmax_t size = 0; // the copy's size then
    bool operator==(const OpenedCopy&) const = default;
};

class OpenedCopyStore {
public:
    explicit OpenedCopyStore(std::string filePath);
    // tmp/do_not_delete_config/OpenedCopies.json of the application folder.
    static std::string defaultFilePath();

    // The copy as it is now matches the server (just downloaded): replaces any record of its path.
    bool record(const WatchEntry& entry);
    // The copy's content of `uploaded` (its modification time) reached the server.
    bool markUploaded(const std::string& localPath, std::filesystem::file_time_type uploaded);
    bool forget(const std::string& localPath);
    // Keeps the records of these local paths only.
    bool retainOnly(const std::vector<std::string>& localPaths);

    std::vector<OpenedCopy> copies() const;
    // The records whose copy still exists and differs from what the server was last given.
    std::vector<OpenedCopy> editedCopies() const;
    static bool isEdited(const OpenedCopy& copy);

private:
    std::vector<OpenedCopy> read() const;
    bool write(const std::vector<OpenedCopy>& copies) const;
    // Runs change over the records under the file's lock and writes the result.
    template <typename Change>
    bool update(Change change);

    std::string filePath_;
};

} // namespace stowra
