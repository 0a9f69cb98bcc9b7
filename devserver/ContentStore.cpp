/*
 * Keeps item contents and unfinished uploads as files named by their numeric ids, in two folders
 * under the data folder. New content is written or copied to a temporary name and renamed into
 * place, while a finished upload is renamed from the partial folder. prepare() has to create both
 * folders first. beginPiece() and endPiece() bracket work on an upload, using a set shared under
 * mutex_.
 */
#include "devserver/ContentStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace stowra::devserver {

namespace fs = std::filesystem;

ContentStore::ContentStore(std::string dataDir) : contentDir_(dataDir + "/content"), partialDir_(dataDir + "/partial")
{
}

bool ContentStore::prepare(std::string& error)
{
    std::error_code ec;
    fs::create_directories(contentDir_, ec);
    if (!ec)
        fs::create_directories(partialDir_, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

std::string ContentStore::contentPath(std::int64_t itemId) const { return contentDir_ + "/" + std::to_string(itemId); }

std::string ContentStore::partialPath(std::int64_t uploadId) const
{
    return partialDir_ + "/" + std::to_string(uploadId);
}

std::shared_ptr<const MappedFile> ContentStore::mapContent(std::int64_t itemId)
{
    return maps_.map(contentPath(itemId));
}

bool ContentStore::writeContent(std::int64_t itemId, const std::string& bytes)
{
    // Item 7 is written to 7.tmp and then renamed to 7, so a reader opening it finds the old
    // content or the new, not a half-written file.
    std::string tmp = contentPath(itemId) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closed even after a failed write; buffered bytes may reach the disk only here, so its result
    // counts as well.
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        ok = std::rename(tmp.c_str(), contentPath(itemId).c_str()) == 0;
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}

bool ContentStore::copyContent(std::int64_t fromId, std::int64_t toId)
{
    std::error_code ec;
    std::string tmp = contentPath(toId) + ".tmp";
    // Overwriting lets a temporary left by an interrupted copy be reused.
    fs::copy_file(contentPath(fromId), tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(tmp, contentPath(toId), ec);
    if (ec)
        fs::remove(tmp, ec);
    return !ec;
}

bool ContentStore::commitPartial(std::int64_t uploadId, std::int64_t itemId)
{
    // Replaces existing content in one step; the partial file is gone afterwards.
    return std::rename(partialPath(uploadId).c_str(), contentPath(itemId).c_str()) == 0;
}

void ContentStore::removeContent(std::int64_t itemId) { std::remove(contentPath(itemId).c_str()); }

void ContentStore::removePartial(std::int64_t uploadId) { std::remove(partialPath(uploadId).c_str()); }

bool ContentStore::beginPiece(std::int64_t uploadId)
{
    std::lock_guard<std::mutex> g(mutex_);
    // False when the upload already has a piece in progress. Only the caller that got true should
    // call endPiece(), or it would release another's claim.
    return inFlight_.insert(uploadId).second;
}

void ContentStore::endPiece(std::int64_t uploadId)
{
    std::lock_guard<std::mutex> g(mutex_);
    inFlight_.erase(uploadId);
}

} // namespace stowra::devserver
