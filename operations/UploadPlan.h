// What an upload of local paths into one server folder creates and sends, and what it leaves out,
// worked out from the local disk before anything is sent (UploadPlanner makes it). The window's
// drops and the command line's put present it each their way, settle its name conflicts, and hand
// it to StorageServiceLogic::uploadPlan.
//
// Thread: a plain value, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "operations/MissingItem.h"

namespace stowra {

// A path the caller named (a dropped item, a command-line argument) that is uploaded.
struct UploadSource {
    std::string localPath;
    std::string name; // its name on the server: the local name unless the user chose another
    bool isFolder = false;
    bool leftOut = false; // the user chose to skip it
};

// One folder to create or file to send.
struct PlannedUpload {
    std::string localPath;
    std::string remoteKey; // unescaped: the folder key of a folder, the file-area key of a file
    std::string name;      // its name on the server
    bool isFolder = false;
    std::size_t source = 0; // index into UploadPlan::sources
};

// A source whose name an earlier source of the same upload has already: both cannot be stored.
struct UploadNameClash {
    std::size_t source = 0;
    std::size_t earlier = 0;
};

class UploadPlan {
public:
    explicit UploadPlan(std::string targetKey = {});

    const std::string& targetKey() const { return targetKey_; }
    const std::vector<UploadSource>& sources() const { return sources_; }

    // The items in the order they are sent: the source files in the order given, then each source
    // folder before what it holds, the entries of every folder by name, depth first. The keys
    // follow the sources' current names. For a target outside both storages the items end before
    // the first file, which has no file area to go to.
    std::vector<PlannedUpload> items() const;

    // Gives a source another name on the server, or leaves it out with all it holds.
    void rename(std::size_t source, const std::string& name);
    void leaveOut(std::size_t source);

    // Paths that were named but do not exist.
    MissingItems absent;
    // Links and special files: never followed, never sent.
    MissingItems skippedLinks;
    // Files that cannot be opened and folders that cannot be listed (such a folder is still made).
    MissingItems unreadable;
    // Names the server cannot hold.
    MissingItems refusedNames;
    // Sources named like an earlier source.
    std::vector<UploadNameClash> clashes;

    // Everything left out by the walk (links, unreadable entries, refused names), in that order.
    MissingItems leftOut() const;

    // Used by UploadPlanner while it walks. relative is the entry's path below its source ("" for
    // the source itself, "/sub/a.txt" below it).
    std::size_t addSource(UploadSource source);
    void addEntry(std::size_t source, const std::string& localPath, const std::string& relative, bool isFolder);

private:
    struct Entry {
        std::size_t source;
        std::string localPath;
        std::string relative;
        bool isFolder;
    };

    std::string targetKey_;
    std::vector<UploadSource> sources_;
    std::vector<Entry> entries_;
};

} // namespace stowra
