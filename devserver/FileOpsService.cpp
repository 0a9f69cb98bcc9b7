/*
 * Carries out copy, move, delete and permission requests on stored items. Each operation takes the
 * database lock, turns the requested key into a location through AccessRules, checks rights, locks
 * and running copies, and only then changes anything. The refuse helpers write the error answer
 * themselves and return true, on which the caller must return at once. A copy records its items
 * under the lock but copies their contents after releasing it, either on the request thread or on
 * a worker, and stays registered in ctx_.copies until the contents are done.
 */
#include "devserver/FileOpsService.h"

#include "devserver/AccessRules.h"
#include "devserver/Responder.h"
#include "devserver/Text.h"
#include "devserver/TransferService.h"

namespace stowra::devserver {

namespace {

// True for root itself and for paths below it. The slash check keeps siblings apart: "docs/a" is
// within "docs", but "docs2/a" is not, although it starts with the same letters. An empty root
// holds every path.
bool within(const std::string& path, const std::string& root)
{
    return root.empty() || path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Paths carry no leading slash, so an item placed in the root is just its name.
std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

bool refuseLocked(httplib::Response& res, const Account& account, const Item& item)
{
    if (!AccessRules::lockedByOther(account, item))
        return false;
    // Not a 409: the client reads an unknown 409 code on these requests as "the name exists".
    Responder::error(res, 403, "FileStatusError_locked", "The file is locked by " + item.lockUserName);
    return true;
}

// Answers and refuses a copy or move into a folder the account may not create items in, or one
// that does not exist; false when the items may go there.
bool refuseDestination(ServerContext& ctx, httplib::Response& res, const Account& account, const Location& folder,
                       const char* refusal)
{
    if (!AccessRules::canCreateIn(folder)) {
        Responder::error(res, 403, "AccessDenied", refusal);
        return true;
    }
    // The root has no folder item to look up, so the rights check above is enough for it.
    if (folder.root())
        return false;
    auto found = ctx.items.find(account.companyId, folder.area, folder.path);
    if (found && found->isFolder())
        return false;
    Responder::error(res, 404, "NoSuchKey", "The destination folder does not exist");
    return true;
}

// Removes one item only; callers walk a folder's descendants themselves. Unfinished uploads to the
// same path go too, both their rows and their partial content, so none is left pointing at a
// deleted item. Callers hold the database lock.
void removeItemAndContent(ServerContext& ctx, const Item& item)
{
    ctx.items.remove(item.id);
    if (!item.isFolder())
        ctx.content.removeContent(item.id);
    auto s = ctx.db.prepare("SELECT id FROM uploads WHERE company_id=? AND area=? AND path=?");
    s.bind(1, item.companyId).bind(2, item.area).bind(3, item.path);
    // The ids are gathered before any row is deleted, so the query is not stepping through a table
    // that is changing under it.
    std::vector<std::int64_t> uploads;
    while (s.step())
        uploads.push_back(s.integer(0));
    for (auto id : uploads) {
        auto d = ctx.db.prepare("DELETE FROM uploads WHERE id=?");
        d.bind(1, id);
        d.run();
        ctx.content.removePartial(id);
    }
}

// Answers 403 when one of the items (those inside a folder) may not be removed by the account; true when
// it did. Moving or renaming a folder takes everything in it along, so it needs the rights deleting needs.
bool refuseUnremovable(ServerContext& ctx, httplib::Response& res, const Account& account, bool shared,
                       const std::vector<Item>& items, const std::string& verb)
{
    // The location is worked out anew for each item, because rights are judged at the item's own
    // path and not at the folder being moved or deleted. The first refusal ends the check.
    for (const auto& d : items) {
        Location dl = AccessRules::locate(ctx.accounts, account, shared, d.path);
        if (AccessRules::lockedByOther(account, d) || !AccessRules::canRemove(account, dl, d)) {
            Responder::error(res, 403, "AccessDenied",
                             "The folder holds items you may not " + verb + ": " + StorageKey::fullPath(d.path));
            return true;
        }
    }
    return false;
}

} // namespace

FileOpsService::~FileOpsService()
{
    // Destroying a thread that is still joinable would end the process, and the workers use this
    // object and its context, so both must outlive them. A worker in its configured delay finishes
    // early once FaultInjector::wakeAll has been called; otherwise the join waits the delay out.
    std::lock_guard<std::mutex> g(workersMutex_);
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

std::optional<StorageKey> FileOpsService::sourceKey(const std::string& header)
{
    auto key = StorageKey::parse(header);
    // An empty path would name a whole storage root, which can be neither copied nor moved, and
    // keys of other endpoints do not name an item.
    if (!key || key->path.empty() ||
        (key->endpoint != StorageKey::Endpoint::File && key->endpoint != StorageKey::Endpoint::Folder))
        return std::nullopt;
    return key;
}

void FileOpsService::copy(const httplib::Request& req, httplib::Response& res, const Account& account,
                          const StorageKey& dest)
{
    // Only "0" allows overwriting; a missing header or another value means an existing item is
    // refused.
    bool overwrite = req.get_header_value("x-qrv-uptype") == "0";
    int permission = req.get_header_value("x-qrv-editpermission") == "1" ? 1 : 0;
    // Held from the first lookup until the new items and the running copy are recorded, so no
    // other request holding this lock can change the items between the checks and the inserts.
    auto guard = ctx_.db.lock();
    auto srcKey = sourceKey(req.get_header_value("x-qrv-copy-src"));
    if (!srcKey) {
        Responder::error(res, 400, "InvalidArgument", "x-qrv-copy-src is not a valid key");
        return;
    }
    Location srcLoc = AccessRules::locate(ctx_.accounts, account, srcKey->shared, srcKey->path);
    Location dstLoc = AccessRules::locate(ctx_.accounts, account, dest.shared, dest.path);
    if (!AccessRules::canRead(srcLoc)) {
        Responder::error(res, 403, "AccessDenied", "You may not read the source");
        return;
    }
    auto src = ctx_.items.find(account.companyId, srcLoc.area, srcLoc.path);
    if (!src) {
        Responder::error(res, 404, "NoSuchKey", "The source does not exist");
        return;
    }
    if (refuseDestination(ctx_, res, account, dstLoc, "You may not copy into this folder"))
        return;
    // dest is the folder to copy into, and the source's name is kept: "docs/a.txt" copied into "x"
    // becomes "x/a.txt".
    std::string target = join(dstLoc.path, StorageKey::nameOf(src->path));
    // Copying "a" into "a/b" gives the target "a/b/a", which lies within the source, so it is
    // refused. Copying "a" into its own parent gives the target "a" itself; that case is left to
    // the check for an existing item below.
    if (srcLoc.area == dstLoc.area && src->isFolder() && within(target, src->path) && target != src->path) {
        Responder::error(res, 400, "InvalidArgument", "A folder cannot be copied into itself");
        return;
    }
    // Both ends are checked: the source's contents may still be arriving from an earlier copy, and
    // so may an item at the target.
    if (TransferService::refuseWhileCopying(ctx_, res, account.companyId, srcLoc.area, srcLoc.path) ||
        TransferService::refuseWhileCopying(ctx_, res, account.companyId, dstLoc.area, target))
        return;
    auto existing = ctx_.items.find(account.companyId, dstLoc.area, target);
    if (existing) {
        if (!overwrite) {
            Responder::error(res, 409, "ItemExists", "An item of that name exists in the destination");
            return;
        }
        // An overwriting copy onto itself succeeds without doing anything. This must come before
        // the removal below, which would delete the source.
        if (srcLoc.area == dstLoc.area && target == src->path) {
            Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CopyResult/>");
            return;
        }
        if (existing->isFolder() || src->isFolder()) {
            Responder::error(res, 409, "ItemExists", "A folder is never overwritten by a copy");
            return;
        }
        if (refuseLocked(res, account, *existing))
            return;
        // dstLoc describes the destination folder; the right to overwrite is judged at the file's
        // own path.
        Location targetLoc = AccessRules::locate(ctx_.accounts, account, dest.shared, target);
        if (!AccessRules::canWriteFile(account, targetLoc, *existing)) {
            Responder::error(res, 403, "AccessDenied", "You may not overwrite that file");
            return;
        }
    }
    // The source comes first, followed by everything below it when it is a folder. Sizes, rows and
    // contents are all taken from this one list.
    std::vector<Item> items{*src};
    if (src->isFolder())
        for (auto& d : ctx_.items.descendants(account.companyId, srcLoc.area, src->path))
            items.push_back(d);
    std::int64_t bytes = 0;
    for (const auto& it : items)
        bytes += it.size;
    // Replacing a file gives space back only if this account owns it, as only then is it part of
    // the account's used bytes. With 90 used, 20 freed and 25 to copy, the result is 95, which
    // fits a quota of 100.
    std::int64_t freed = existing && existing->ownerId == account.userId ? existing->size : 0;
    if (ctx_.items.usedBytes(account.companyId, account.userId) - freed + bytes > account.quota) {
        Responder::error(res, 507, "QuotaExceeded", "Your storage is full");
        return;
    }
    // The refusals above, quota included, leave the existing file in place. It has to go before
    // the inserts because the copy takes over its path.
    if (existing)
        removeItemAndContent(ctx_, *existing);
    std::int64_t now = ctx_.settings.now();
    std::vector<std::pair<std::int64_t, std::int64_t>> contents; // (from, to)
    std::vector<std::int64_t> created;
    for (const auto& it : items) {
        // Starts from the source's fields, so type, size and hash carry over, while the place,
        // ownership, dates and version are set anew. The copy belongs to the requesting account,
        // whoever owned the source, and starts without a lock or read-only mark.
        Item c = it;
        c.area = dstLoc.area;
        // Swaps the source's prefix for the target. With source "docs/a" and target "x/a",
        // "docs/a/b.txt" becomes "x/a" plus "/b.txt". For the source itself the remainder is
        // empty, leaving the target alone.
        c.path = target + it.path.substr(src->path.size());
        c.parent = StorageKey::parentOf(c.path);
        c.ownerId = account.userId;
        c.owner = c.author = account.userName;
        c.ownername = c.authorname = account.displayName;
        c.creationdate = Text::httpDate(now);
        c.modified = now;
        c.version = ItemStore::nextVersion(it.version);
        c.editpermission = permission;
        c.readonly = 0;
        c.lockUserId.clear();
        c.lockUserName.clear();
        c.lockStart.clear();
        c.id = ctx_.items.insert(c);
        // An id of 0 means the insert failed. The rows made so far are taken back; no content
        // exists for them yet, so removing the rows is enough.
        if (!c.id) {
            for (auto id : created)
                ctx_.items.remove(id);
            Responder::error(res, 500, "InternalError", "Cannot record the copy");
            return;
        }
        created.push_back(c.id);
        if (!c.isFolder())
            contents.emplace_back(it.id, c.id);
    }
    // Registered before the lock is released, because the new rows become visible to other
    // requests then, while their contents are not there yet.
    std::int64_t copyId = ctx_.copies.start(account.companyId, srcLoc.area, src->path, dstLoc.area, target);
    // Copying contents can take long, so other requests may use the database meanwhile. finish
    // takes the lock again itself if it has to remove rows.
    guard.unlock();

    // Captures the lists and the id by value, since on a worker it runs on after copy has returned
    // and its locals are gone.
    auto finish = [this, contents, created, copyId] {
        bool ok = true;
        // copyContent stands before ok in the expression, so the remaining files are still tried
        // after one has failed.
        for (auto [from, to] : contents)
            ok = ctx_.content.copyContent(from, to) && ok;
        std::int64_t delay = ctx_.settings.limits().copyDelayMs;
        if (delay > 0)
            ctx_.faults.sleepFor(delay);
        // One failed file undoes the whole copy: rows and contents of all created items are
        // removed, so no item stays listed with its content missing.
        if (!ok) {
            auto g = ctx_.db.lock();
            for (auto id : created) {
                ctx_.items.remove(id);
                ctx_.content.removeContent(id);
            }
        }
        // Ends the registration last, after the delay and any cleanup, so requests are held off
        // until the outcome is settled.
        ctx_.copies.finish(copyId);
        return ok;
    };
    if (ctx_.settings.limits().copyDelayMs > 0) {
        // The copy runs on while the client goes on: its items answer 409 with the copy codes meanwhile.
        std::lock_guard<std::mutex> g(workersMutex_);
        workers_.emplace_back(finish);
        Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CopyResult/>");
        return;
    }
    // Without a delay the copy ends before the answer, so a content failure can still be reported.
    // On a worker the success answer does not wait for the result.
    if (!finish()) {
        Responder::error(res, 500, "InternalError", "Cannot copy the content");
        return;
    }
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CopyResult/>");
}

void FileOpsService::move(const httplib::Request& req, httplib::Response& res, const Account& account,
                          const StorageKey& target)
{
    bool overwrite = req.get_header_value("x-qrv-uptype") == "0";
    // A folder rename differs from a move only in the header naming the source; the rest of the
    // path through this method is the same.
    bool folderRename = req.has_header("x-qrv-folder-rename-src");
    std::string header = req.get_header_value(folderRename ? "x-qrv-folder-rename-src" : "x-qrv-move-src");
    if (target.path.empty()) {
        Responder::error(res, 400, "InvalidArgument", "A move needs a target path");
        return;
    }
    auto guard = ctx_.db.lock();
    auto srcKey = sourceKey(header);
    if (!srcKey) {
        Responder::error(res, 400, "InvalidArgument", "The move source is not a valid key");
        return;
    }
    Location srcLoc = AccessRules::locate(ctx_.accounts, account, srcKey->shared, srcKey->path);
    Location dstLoc = AccessRules::locate(ctx_.accounts, account, target.shared, target.path);
    // Unlike a copy, a move is given the full new path of the item, so the right to create is
    // judged at that path's parent.
    Location dstParent = AccessRules::locate(ctx_.accounts, account, target.shared, target.parentPath());
    if (!AccessRules::canRead(srcLoc)) {
        Responder::error(res, 403, "AccessDenied", "You may not reach the source");
        return;
    }
    auto src = ctx_.items.find(account.companyId, srcLoc.area, srcLoc.path);
    if (!src) {
        Responder::error(res, 404, "NoSuchKey", "The source does not exist");
        return;
    }
    // Moving an item onto itself succeeds unchanged. It is answered before the lock and rights
    // checks, and before the target lookup, which would find the source and report a conflict.
    if (srcLoc.area == dstLoc.area && srcLoc.path == dstLoc.path) {
        Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MoveResult/>");
        return;
    }
    if (refuseLocked(res, account, *src))
        return;
    if (!AccessRules::canRemove(account, srcLoc, *src)) {
        Responder::error(res, 403, "AccessDenied", "You may not move this item");
        return;
    }
    // The folder's own lock and rights were checked above; this covers everything inside it, so
    // one locked file deep down stops the whole move.
    if (src->isFolder() && refuseUnremovable(ctx_, res, account, srcKey->shared,
                                             ctx_.items.descendants(account.companyId, srcLoc.area, src->path), "move"))
        return;
    if (refuseDestination(ctx_, res, account, dstParent, "You may not move items into this folder"))
        return;
    // Moving "a" to "a/b" would put the folder beneath itself. A new name such as "ab" passes,
    // because within compares whole path segments.
    if (src->isFolder() && srcLoc.area == dstLoc.area && within(dstLoc.path, src->path)) {
        Responder::error(res, 400, "InvalidArgument", "A folder cannot be moved into itself");
        return;
    }
    if (TransferService::refuseWhileCopying(ctx_, res, account.companyId, srcLoc.area, srcLoc.path) ||
        TransferService::refuseWhileCopying(ctx_, res, account.companyId, dstLoc.area, dstLoc.path))
        return;
    auto existing = ctx_.items.find(account.companyId, dstLoc.area, dstLoc.path);
    if (existing) {
        // Overwriting is only for a file replacing a file; a folder on either side is a conflict
        // whatever the header says.
        if (!overwrite || existing->isFolder() || src->isFolder()) {
            Responder::error(res, 409, "ItemExists", "An item of that name exists at the target");
            return;
        }
        if (refuseLocked(res, account, *existing))
            return;
        if (!AccessRules::canWriteFile(account, dstLoc, *existing)) {
            Responder::error(res, 403, "AccessDenied", "You may not overwrite that file");
            return;
        }
        // The target must be free before moveTree puts the source there. The rights, lock and
        // running-copy checks have passed by now.
        removeItemAndContent(ctx_, *existing);
    }
    if (!ctx_.items.moveTree(*src, dstLoc.area, dstLoc.path)) {
        Responder::error(res, 500, "InternalError", "Cannot move the item");
        return;
    }
    // Partial uploads follow their file.
    auto up = ctx_.db.prepare("UPDATE uploads SET area=?, path=? WHERE company_id=? AND area=? AND path=?");
    // The first two values are the new place, the last three find uploads by the old one. Without
    // this, an upload begun before the move would stay tied to a path its file has left.
    up.bind(1, dstLoc.area).bind(2, dstLoc.path).bind(3, account.companyId).bind(4, srcLoc.area).bind(5, srcLoc.path);
    up.run();
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MoveResult/>");
}

void FileOpsService::remove(const httplib::Request&, httplib::Response& res, const Account& account,
                            const StorageKey& key)
{
    if (key.path.empty()) {
        Responder::error(res, 400, "InvalidArgument", "A storage root cannot be deleted");
        return;
    }
    auto guard = ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    if (!AccessRules::canRead(loc)) {
        Responder::error(res, 403, "AccessDenied", "You may not reach this item");
        return;
    }
    auto item = ctx_.items.find(account.companyId, loc.area, loc.path);
    if (!item) {
        Responder::error(res, 404, "NoSuchKey", "The item does not exist");
        return;
    }
    // Checked before locks and rights, so an item still being copied is reported as such and its
    // contents are not removed while they are being written.
    if (TransferService::refuseWhileCopying(ctx_, res, account.companyId, loc.area, loc.path))
        return;
    if (refuseLocked(res, account, *item))
        return;
    if (!AccessRules::canRemove(account, loc, *item)) {
        Responder::error(res, 403, "AccessDenied", "You may not delete this item");
        return;
    }
    // The whole tree is listed and checked before anything is deleted, so a refusal for one item
    // leaves all of them in place.
    std::vector<Item> below;
    if (item->isFolder()) {
        below = ctx_.items.descendants(account.companyId, loc.area, loc.path);
        if (refuseUnremovable(ctx_, res, account, key.shared, below, "delete"))
            return;
    }
    // The items inside go first and the folder last, each with its content and unfinished uploads.
    for (const auto& d : below)
        removeItemAndContent(ctx_, d);
    removeItemAndContent(ctx_, *item);
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DeleteResult/>");
}

void FileOpsService::changePermission(const httplib::Request& req, httplib::Response& res, const Account& account,
                                      const StorageKey& key)
{
    std::string value = req.get_header_value("x-qrv-editpermission");
    if (value != "0" && value != "1") {
        Responder::error(res, 400, "InvalidArgument", "x-qrv-editpermission must be 0 or 1");
        return;
    }
    auto guard = ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    // The root and items the account may not read yield no item, so both get the same 404 as a
    // missing one, without a lookup.
    auto item = loc.root() || !AccessRules::canRead(loc) ? std::nullopt
                                                         : ctx_.items.find(account.companyId, loc.area, loc.path);
    if (!item) {
        Responder::error(res, 404, "NoSuchKey", "The item does not exist");
        return;
    }
    if (TransferService::refuseWhileCopying(ctx_, res, account.companyId, loc.area, loc.path))
        return;
    if (refuseLocked(res, account, *item))
        return;
    if (!AccessRules::canChangePermission(account, loc, *item)) {
        Responder::error(res, 403, "AccessDenied", "Only the owner or a manager changes the edit permission");
        return;
    }
    // Only this item's row changes; for a folder, the items inside keep their own setting.
    item->editpermission = value == "1" ? 1 : 0;
    ctx_.items.update(*item);
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PermissionResult/>");
}

} // namespace stowra::devserver
