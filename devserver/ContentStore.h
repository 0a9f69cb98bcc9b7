// File contents on disk, named by item id only (request names never reach the file system), and the
// partial files of uploads in progress. Thread-safe: each file is touched by one request at a time,
// which the upload table's in-flight set and the database lock ensure.
#pragma once

#include "devserver/MappedFileCache.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace stowra::devserver {

class ContentStore {
public:
    explicit ContentStore(std::string dataDir);

    bool prepare(std::string& error); // creates the folders
    std::string contentPath(std::int64_t itemId) const;
    std::string partialPath(std::int64_t uploadId) const;

    // The content as it is now, mapped for reading; none when it is missing.
    std::shared_ptr<const MappedFile> mapContent(std::int64_t itemId);
    bool writeContent(std::int64_t itemId, const std::string& bytes);
    bool copyContent(std::int64_t fromId, std::int64_t toId);
    // Makes a completed partial file the item's content (atomic replace).
    bool commitPartial(std::int64_t uploadId, std::int64_t itemId);
    void removeContent(std::int64_t itemId);
    void removePartial(std::int64_t uploadId);

    // Marks an upload as having a piece in flight; false when another piece already is.
    bool beginPiece(std::int64_t uploadId);
    void endPiece(std::int64_t uploadId);

private:
    std::string contentDir_;
    std::string partialDir_;
    std::mutex mutex_;
    std::set<std::int64_t> inFlight_;
    MappedFileCache maps_;
};

} // namespace stowra::devserver
