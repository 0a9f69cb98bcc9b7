/*
 * Fills a folder with equally sized files of zero bytes. seed checks the limits and opens a
 * transaction, makeItems records the folders and files and collects the file ids, and seed then
 * puts the contents on disk under those ids. The commit comes last. On failure the rollback undoes
 * the rows, while contents already on disk are removed by id.
 */
#include "devserver/FolderSeeder.h"

#include "devserver/Crypto.h"
#include "devserver/StorageKey.h"
#include "devserver/Text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace stowra::devserver {

Item FolderSeeder::base(ServerContext& ctx, const Account& owner, const std::string& path)
{
    Item f;
    f.companyId = owner.companyId;
    f.area = owner.area();
    f.path = path;
    f.parent = StorageKey::parentOf(path);
    f.ownerId = owner.userId;
    f.owner = f.author = owner.userName;
    f.ownername = f.authorname = owner.displayName;
    f.modified = ctx.settings.now();
    f.creationdate = Text::httpDate(f.modified);
    f.version = ItemStore::nextVersion(0);
    return f;
}

bool FolderSeeder::makeItems(ServerContext& ctx, const Account& owner, const std::string& folder, std::int64_t files,
                             std::int64_t size, std::vector<std::int64_t>& ids, std::string& error)
{
    // The folder and each missing folder above it.
    std::string path;
    std::size_t from = 0;
    // Each round takes the path up to the next slash: "a/b" gives "a", then "a/b". Parents are
    // thus created before the folders in them. The last round moves from past the end, which stops
    // the loop.
    while (from <= folder.size()) {
        std::size_t slash = folder.find('/', from);
        if (slash == std::string::npos)
            slash = folder.size();
        path = folder.substr(0, slash);
        from = slash + 1;
        if (auto existing = ctx.items.find(owner.companyId, owner.area(), path)) {
            if (!existing->isFolder()) {
                error = "a file holds the place of folder /" + path;
                return false;
            }
            continue;
        }
        Item f = base(ctx, owner, path);
        f.type = 1;
        if (!ctx.items.insert(f)) {
            error = "cannot create folder /" + path;
            return false;
        }
    }
    // All files hold the same zero bytes, so one hash serves them all.
    std::string md5 = Crypto::md5OfText(std::string(static_cast<std::size_t>(size), '\0'));
    // At least six digits, more if the count needs them: 50 files start at "file-000001.bin",
    // 10000000 files at "file-00000001.bin". No number is longer than the count, so the padding
    // length below cannot go negative.
    std::size_t width = std::max<std::size_t>(6, std::to_string(files).size());
    Item f = base(ctx, owner, folder + "/"); // the path is each file's below
    f.size = size;
    f.md5 = md5;
    ids.reserve(static_cast<std::size_t>(files));
    for (std::int64_t i = 1; i <= files; ++i) {
        std::string n = std::to_string(i);
        f.path = folder + "/file-" + std::string(width - n.size(), '0') + n + ".bin";
        std::int64_t id = ctx.items.insert(f);
        if (!id) {
            error = "cannot create /" + f.path + " (the name may be taken)";
            return false;
        }
        ids.push_back(id);
    }
    return true;
}

bool FolderSeeder::seed(ServerContext& ctx, const Account& owner, const std::string& folder, std::int64_t files,
                        std::int64_t size, std::string& error)
{
    if (folder.empty()) {
        error = "seed needs a folder below the root";
        return false;
    }
    // Checked before the sizes are cast to unsigned and used to reserve memory. Zero files makes
    // just the folder.
    if (files < 0 || files > kMaxFiles || size < 0 || size > kMaxSize) {
        error = "files must be between 0 and " + std::to_string(kMaxFiles) + " and size between 0 and " +
                std::to_string(kMaxSize);
        return false;
    }
    if (!ctx.db.exec("BEGIN IMMEDIATE")) {
        error = "cannot begin the transaction";
        return false;
    }
    std::vector<std::int64_t> ids;
    if (!makeItems(ctx, owner, folder, files, size, ids, error)) {
        // No content has been written yet, so undoing the rows is enough.
        ctx.db.exec("ROLLBACK");
        return false;
    }
    // Contents go in before the items are committed, so no recorded file is ever without one.
    bool stored = true;
    // Empty files are recorded without content being written.
    if (size > 0 && !ids.empty()) {
        stored = ctx.content.writeContent(ids.front(), std::string(static_cast<std::size_t>(size), '\0'));
        std::string first = ctx.content.contentPath(ids.front());
        for (std::size_t i = 1; stored && i < ids.size(); ++i) {
            std::string path = ctx.content.contentPath(ids[i]);
            if (::link(first.c_str(), path.c_str()) == 0)
                continue;
            // A file system allows so many links to one file; the next ones share a new copy.
            stored = errno == EMLINK &&
                     ctx.content.writeContent(ids[i], std::string(static_cast<std::size_t>(size), '\0'));
            // Later links start from this file. If writing it failed, stored is false and the loop
            // ends.
            first = path;
        }
    }
    if (!stored || !ctx.db.exec("COMMIT")) {
        // Also needed after a failed COMMIT, which can leave the transaction open.
        ctx.db.exec("ROLLBACK");
        for (auto id : ids)
            ctx.content.removeContent(id);
        error = "cannot store the files";
        return false;
    }
    return true;
}

} // namespace stowra::devserver
