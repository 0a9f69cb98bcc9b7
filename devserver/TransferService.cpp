/*
 * Serves file content and what belongs to it: downloads, uploads in pieces, upload status,
 * thumbnails, folders and edit locks. Requests resolve their key to a Location, check rights and
 * items under the database lock and release it before slow work. An unfinished upload is a row in
 * uploads plus a partial file, and its pieces must follow one another without a gap. The lock is
 * free while a piece arrives, with beginPiece and endPiece marking it as in flight. The last piece
 * is checked against the digest, recorded together with the item, moved into place, and then the
 * row goes; finishInterruptedCommits completes that sequence after a crash.
 */
#include "devserver/TransferService.h"

#include "devserver/CrashPoint.h"
#include "devserver/Crypto.h"
#include "devserver/Responder.h"
#include "devserver/Text.h"
#include "devserver/Thumbnailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace stowra::devserver {

namespace {

bool isMd5(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// The digest is part of an upload's key and is compared as text, so it is brought to one spelling;
// otherwise a client that changes the case would not find its stored part again.
std::string lowerHex(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// received is the length of the stored part that counts, and so the offset at which the next piece
// has to start.
struct PartialUpload {
    std::int64_t id = 0;
    std::int64_t received = 0;
    std::int64_t userId = 0;
};

// Digest and size belong to the key, so a changed file sent to the same path starts an upload of
// its own instead of continuing the bytes of the old content.
std::optional<PartialUpload> findUpload(Database& db, std::int64_t company, const std::string& area,
                                        const std::string& path, const std::string& md5, std::int64_t size)
{
    auto s = db.prepare(
        "SELECT id, received, user_id FROM uploads WHERE company_id=? AND area=? AND path=? AND md5=? AND size=?");
    s.bind(1, company).bind(2, area).bind(3, path).bind(4, md5).bind(5, size);
    if (s.step())
        return PartialUpload{s.integer(0), s.integer(1), s.integer(2)};
    return std::nullopt;
}

// True while somebody else has an upload row for this path, whatever its digest; lock() uses it to
// refuse an edit lock on a file about to be replaced.
bool otherUserUploading(Database& db, std::int64_t company, const std::string& area, const std::string& path,
                        std::int64_t userId)
{
    auto s = db.prepare("SELECT 1 FROM uploads WHERE company_id=? AND area=? AND path=? AND user_id<>? LIMIT 1");
    s.bind(1, company).bind(2, area).bind(3, path).bind(4, userId);
    return s.step();
}

// bytes adds up the announced sizes, not what has arrived so far.
struct OpenUploads {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

// The user's unfinished uploads other than the one with id except.
OpenUploads openUploads(Database& db, std::int64_t userId, std::int64_t except)
{
    // Rows with an item_id are left out because their content is already recorded as an item and
    // counted there. SUM over no rows is NULL, hence the COALESCE.
    auto s = db.prepare("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM uploads WHERE user_id=? AND id<>? AND item_id=0");
    s.bind(1, userId).bind(2, except);
    if (!s.step())
        return {};
    return OpenUploads{s.integer(0), s.integer(1)};
}

void setReceived(Database& db, std::int64_t uploadId, std::int64_t received)
{
    auto s = db.prepare("UPDATE uploads SET received=? WHERE id=?");
    s.bind(1, received).bind(2, uploadId);
    s.run();
}

// Gives up an upload, row and partial file together. Callers hold the database lock.
void dropUpload(ServerContext& ctx, std::int64_t uploadId)
{
    auto s = ctx.db.prepare("DELETE FROM uploads WHERE id=?");
    s.bind(1, uploadId);
    s.run();
    ctx.content.removePartial(uploadId);
}

// "a-b" of x-qrv-file-write-range, inclusive.
std::optional<ByteRange> parseWriteRange(const std::string& text)
{
    // The first dash separates the numbers, so a second one belongs to the end as its sign. "0--1"
    // reads as 0 and -1, which is the empty piece of an empty file.
    auto dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    auto a = Text::parseInt(text.substr(0, dash));
    auto b = Text::parseInt(text.substr(dash + 1));
    // An end one below the start is allowed and means length 0; "0-1023" gives start 0 and length
    // 1024.
    if (!a || !b || *a < 0 || *b < *a - 1)
        return std::nullopt;
    return ByteRange{*a, *b - *a + 1};
}

// The header tells the client where to go on, so it can resend from that offset without asking for
// the status first.
void answer416(httplib::Response& res, std::int64_t offset)
{
    res.set_header("X-Qrv-Offset-In-Database", std::to_string(offset));
    Responder::error(res, 416, "InvalidRange", "The piece does not start where the stored part ends");
}

// A missing header and an unreadable number both give none, and the callers then skip their
// version check.
std::optional<std::int64_t> headerVersion(const httplib::Request& req)
{
    if (!req.has_header("x-qrv-timestamp"))
        return std::nullopt;
    return Text::parseInt(req.get_header_value("x-qrv-timestamp"));
}

// The timestamp is the item's version, the same number that later requests send back in
// x-qrv-timestamp and that headerVersion() reads.
std::string uploadDone(const Item& item)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UploadResult><timestamp>" + std::to_string(item.version) +
           "</timestamp><Size>" + std::to_string(item.size) + "</Size></UploadResult>";
}

} // namespace

// Names the holder of the lock to the client. The names come from users and are escaped; code is
// one of the literals passed by the callers.
void TransferService::lockConflict(httplib::Response& res, const Item& item, const char* code)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockFileResult><Code>" + std::string(code) +
                      "</Code><Message>The file is in use by another user</Message><UserName>" +
                      Text::xmlEscape(item.lockUserName) + "</UserName><UserId>" + Text::xmlEscape(item.lockUserId) +
                      "</UserId></LockFileResult>";
    Responder::xml(res, 409, std::move(doc));
}

// True means that the refusal is already written and the caller has only to return. It reads the
// registry with the caller's database lock still held, and that lock ends with the caller's scope.
bool TransferService::refuseWhileCopying(ServerContext& ctx, httplib::Response& res, std::int64_t company,
                                         const std::string& area, const std::string& path)
{
    auto role = ctx.copies.roleOf(company, area, path);
    if (!role)
        return false;
    if (*role == CopyRegistry::Role::Source)
        Responder::error(res, 409, "FileStatusError_isCopySource", "The item is being copied");
    else
        Responder::error(res, 409, "FileStatusError_isCopyDest", "The item is the destination of a running copy");
    return true;
}

// The connection is a parameter because a status query may run on a leased reader instead of the
// main database.
void TransferService::noteStorage(httplib::Response& res, const Account& account, Database& db)
{
    Responder::storageTotal(res, ItemStore::usedBytes(db, account.companyId, account.userId), account.quota);
}

void TransferService::download(const httplib::Request& req, httplib::Response& res, const Account& account,
                               const StorageKey& key, Database::Held held)
{
    // Goes on with the lock that was taken for the account check, if there is one, so the request
    // does not have to wait for it twice.
    auto lock = held.owns_lock() ? std::move(held) : ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    if (!AccessRules::canRead(loc) || loc.root()) {
        lock.unlock();
        Responder::error(res, 403, "AccessDenied", "You may not read this item");
        return;
    }
    // With md5= the request asks how much of an upload is stored. This comes before the item
    // look-up because the file of a first upload does not exist yet.
    if (req.has_param("md5")) {
        uploadStatus(req, res, account, loc, ctx_.db);
        return;
    }
    auto item = ctx_.items.find(account.companyId, loc.area, loc.path);
    if (!item || item->isFolder()) {
        lock.unlock();
        Responder::error(res, 404, "NoSuchKey", "The file does not exist");
        return;
    }
    if (req.has_param("thumbnail")) {
        lock.unlock(); // scaling is slow and needs no database
        thumbnail(req, res, *item);
        return;
    }
    if (ctx_.copies.roleOf(account.companyId, loc.area, loc.path) == CopyRegistry::Role::Destination) {
        lock.unlock();
        Responder::error(res, 409, "FileStatusError_isCopyDest", "The file is still being copied");
        return;
    }
    // A client that fetched its first pieces at version 7 sends 7; once the file is at 8, the next
    // piece is refused and the client has to start again.
    if (auto v = headerVersion(req); v && *v < item->version) {
        // A piece of a newer version would not fit the pieces already fetched.
        lock.unlock();
        Responder::error(res, 409, "ResourceChanged", "The file changed since that version");
        return;
    }
    // A date that cannot be read is ignored and the file is sent. Equal times count as unchanged.
    if (req.has_header("If-Modified-Since")) {
        auto since = Text::parseHttpDate(req.get_header_value("If-Modified-Since"));
        if (since && item->modified <= *since) {
            lock.unlock();
            res.status = 304;
            return;
        }
    }
    // The content is mapped while the lock is held, and uploads commit under the same lock, so the
    // bytes belong to the row just read. An empty file has no mapping, so null is an error only
    // when the size is above 0.
    auto file = item->size > 0 ? ctx_.content.mapContent(item->id) : nullptr;
    noteStorage(res, account, ctx_.db);
    lock.unlock();
    if (item->size > 0 && !file) {
        Responder::error(res, 500, "InternalError", "The stored content is missing");
        return;
    }
    res.set_header("Last-Modified", Text::httpDate(item->modified));
    Responder::rangedFile(req, res, std::move(file), item->size, "application/octet-stream");
}

// Answers a status query from a leased reader connection, so it need not wait behind the writers.
// False means that nothing was written to res and account is untouched, so the request can still
// take the locked way, which words the refusals.
bool TransferService::statusWithoutLock(const httplib::Request& req, httplib::Response& res, const StorageKey& key,
                                        std::optional<Account>& account)
{
    auto parsed = AccountStore::parseAuthorization(req.get_header_value("Authorization"));
    if (!parsed)
        return false;
    const SessionRules rules = ctx_.sessionRules();
    auto reader = ctx_.readers.lease();
    if (!reader)
        return false;
    // Every read below sees one committed state.
    struct ReadTransaction {
        Database& db;
        bool begun = db.exec("BEGIN");
        ~ReadTransaction()
        {
            if (begun)
                db.exec("COMMIT");
        }
    } transaction{reader->db};
    // transaction is declared after reader and so is destroyed first: the COMMIT runs before the
    // connection goes back.
    if (!transaction.begun)
        return false;
    auto acc = reader->accounts.liveAuthorization(*parsed, rules);
    if (!acc)
        return false;
    // Set before the device check, which reads it from the account.
    acc->deviceId = req.get_header_value("X-Device-Id");
    if (acc->requireDevice && !reader->accounts.hasDevice(acc->userId, acc->deviceId))
        return false;
    Location loc = AccessRules::locate(reader->accounts, *acc, key.shared, key.path);
    if (!AccessRules::canRead(loc) || loc.root())
        return false;
    uploadStatus(req, res, *acc, loc, reader->db);
    // Handed out last, since loc and the answer above were still built from acc.
    account = std::move(acc);
    return true;
}

// Reports the stored length for a digest, 0 when there is none or the digest is malformed. The
// size is not asked for, so of several uploads with the same digest the longest part counts. The
// caller vouches for db, either by its lock or by its read transaction.
void TransferService::uploadStatus(const httplib::Request& req, httplib::Response& res, const Account& account,
                                   const Location& loc, Database& db)
{
    std::string md5 = lowerHex(req.get_param_value("md5"));
    std::int64_t offset = 0;
    if (isMd5(md5)) {
        auto s = db.prepare("SELECT MAX(received) FROM uploads WHERE company_id=? AND area=? AND path=? AND md5=?");
        // The aggregate gives one row even when no upload matches; its value is then NULL.
        s.bind(1, account.companyId).bind(2, loc.area).bind(3, loc.path).bind(4, md5);
        if (s.step())
            offset = s.integer(0);
    }
    noteStorage(res, account, db);
    Responder::ranged(req, res,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UploadStatus><offset>" + std::to_string(offset) +
                          "</offset></UploadStatus>",
                      Responder::kXml);
}

// Runs without the database lock, on the caller's own copy of the item.
void TransferService::thumbnail(const httplib::Request& req, httplib::Response& res, const Item& item)
{
    std::string spec = req.get_param_value("thumbnail");
    auto x = spec.find('x');
    // "200x150" gives 200 and 150. Without an "x", or with an empty side as in "200x", a number
    // stays none and the request is refused.
    auto w = x == std::string::npos ? std::nullopt : Text::parseInt(spec.substr(0, x));
    auto h = x == std::string::npos ? std::nullopt : Text::parseInt(spec.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 2048 || *h > 2048) {
        Responder::error(res, 400, "InvalidArgument", "thumbnail= takes WIDTHxHEIGHT up to 2048");
        return;
    }
    if (!Thumbnailer::isPictureName(StorageKey::nameOf(item.path))) {
        Responder::error(res, 404, "NoSuchKey", "No picture at this key");
        return;
    }
    auto png = Thumbnailer::thumbnail(ctx_.content.contentPath(item.id), static_cast<int>(*w), static_cast<int>(*h));
    if (!png) {
        Responder::error(res, 404, "NoSuchKey", "The picture cannot be read");
        return;
    }
    // Taken before the picture is moved into the answer. It gives the length of the whole picture,
    // also when only a range of it is sent.
    res.set_header("X-Qrv-Thumbnail-Length", std::to_string(png->size()));
    Responder::ranged(req, res, std::move(*png), "image/png");
}

// Works in four phases: it checks the request alone, checks rights, quota and offset under the
// lock and claims the piece, receives the body without the lock, then takes the lock again to
// count the bytes or to commit the file. Whatever was read in the second phase may have changed by
// the fourth.
void TransferService::upload(const httplib::Request& req, httplib::Response& res, RequestBody& body,
                             const Account& account, const StorageKey& key, Database::Held held)
{
    std::string md5 = lowerHex(req.get_param_value("md5"));
    auto size = Text::parseInt(req.get_param_value("size"));
    if (!isMd5(md5) || !size || *size < 0 || key.path.empty()) {
        Responder::error(res, 400, "InvalidArgument", "An upload needs md5= (32 hex digits) and size=");
        return;
    }
    Limits limits = ctx_.settings.limits();
    if (*size > limits.maxFileBytes) {
        Responder::error(res, 413, "EntityTooLarge", "The file is larger than this server accepts");
        return;
    }
    // A length of -1 stands for "no range given": the body then starts at byte 0 and
    // Content-Length tells how long it is.
    ByteRange piece{0, -1};
    if (req.has_header("x-qrv-file-write-range")) {
        auto r = parseWriteRange(req.get_header_value("x-qrv-file-write-range"));
        // For a file of 1000 bytes "500-999" gives 500 + 500 and fits, while "500-1000" gives 1001
        // and is refused.
        if (!r || r->start + r->length > *size) {
            Responder::error(res, 400, "InvalidArgument", "x-qrv-file-write-range does not fit the file size");
            return;
        }
        piece = *r;
    } else if (*size > 0 && !req.has_header("Content-Length")) {
        Responder::error(res, 400, "InvalidArgument", "A piece needs x-qrv-file-write-range or a length");
        return;
    }
    // The length can be missing here only for an empty file, as the case of a larger one was
    // refused above. An unreadable number becomes 0 and fails the comparison that follows.
    if (piece.length < 0) {
        auto len = Text::parseInt(req.get_header_value("Content-Length"));
        piece.length = len ? *len : 0;
    }
    if (req.has_header("Content-Length")) {
        auto len = Text::parseInt(req.get_header_value("Content-Length"));
        if (!len || *len != piece.length) {
            Responder::error(res, 400, "InvalidArgument", "The body length does not match the announced range");
            return;
        }
    }
    // POST may create the file and may also replace one; another method only replaces a file that
    // exists.
    bool create = req.method == "POST";

    auto lock = held.owns_lock() ? std::move(held) : ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    Location parentLoc = AccessRules::locate(ctx_.accounts, account, key.shared, key.parentPath());
    if (!loc.member) {
        lock.unlock();
        Responder::error(res, 403, "AccessDenied", "You are not a member of this shared folder");
        return;
    }
    // The root has no row in the items, so only a parent below it is looked up.
    if (!parentLoc.root()) {
        auto parent = ctx_.items.find(account.companyId, loc.area, parentLoc.path);
        if (!parent || !parent->isFolder()) {
            lock.unlock();
            Responder::error(res, 404, "NoSuchKey", "The folder of this file does not exist");
            return;
        }
    }
    if (refuseWhileCopying(ctx_, res, account.companyId, loc.area, loc.path))
        return;
    auto existing = ctx_.items.find(account.companyId, loc.area, loc.path);
    if (existing && existing->isFolder()) {
        lock.unlock();
        Responder::error(res, 409, "FolderExists", "A folder of that name exists");
        return;
    }
    if (!existing && !create) {
        // A replacement of a file that is gone: the client repeats it as a creation.
        if (auto stale = findUpload(ctx_.db, account.companyId, loc.area, loc.path, md5, *size))
            dropUpload(ctx_, stale->id);
        lock.unlock();
        Responder::error(res, 410, "Gone", "The file no longer exists");
        return;
    }
    if (existing) {
        if (AccessRules::lockedByOther(account, *existing)) {
            lock.unlock();
            lockConflict(res, *existing, "FileStatusError_locked");
            return;
        }
        if (!AccessRules::canWriteFile(account, loc, *existing)) {
            lock.unlock();
            Responder::error(res, 403, "AccessDenied", "You may not change this file");
            return;
        }
        // A stamp older than the stored version is a conflict unless that version is this device's own
        // last save: an opened copy is saved again and again with the stamp it was opened with.
        bool ownLastSave = existing->author == account.userName && existing->deviceid == account.deviceId;
        // A device opens version 5 and saves, which makes 6; its second save still carries 5 and
        // passes, while the same stamp from another device gets the 409.
        if (auto v = headerVersion(req); v && *v < existing->version && !ownLastSave) {
            lock.unlock();
            Responder::error(res, 409, "ResourceChanged", "The file changed on the server since your version");
            return;
        }
    } else if (!AccessRules::canCreateIn(parentLoc)) {
        lock.unlock();
        Responder::error(res, 403, "AccessDenied", "You may not create files here");
        return;
    }
    // The upload being continued is left out of the open ones, because its full size is added
    // again in the quota test.
    auto partial = findUpload(ctx_.db, account.companyId, loc.area, loc.path, md5, *size);
    // Unfinished uploads hold their whole size against the quota, so many half-sent files cannot fill the disk.
    OpenUploads open = openUploads(ctx_.db, account.userId, partial ? partial->id : 0);
    std::int64_t used = ctx_.items.usedBytes(account.companyId, account.userId) + open.bytes;
    // Replacing one's own file gives its bytes back: with a quota of 100, 60 in use and an own
    // file of 30, a new content of 50 comes to 80 and fits. The size of somebody else's file is
    // not taken off.
    std::int64_t freed = existing && existing->ownerId == account.userId ? existing->size : 0;
    if (used - freed + *size > account.quota) {
        lock.unlock();
        Responder::error(res, 507, "QuotaExceeded", "Your storage is full");
        return;
    }
    // The limit concerns new uploads only, so one already begun can still be finished.
    if (!partial && open.count >= ctx_.settings.limits().maxOpenUploads) {
        lock.unlock();
        Responder::error(res, 507, "TooManyUploads", "Finish or give up some of your unfinished uploads first");
        return;
    }
    if (!partial) {
        // Without a stored part only a piece from byte 0 makes sense. A creation is told to
        // restart at offset 0, a replacement that its part is gone.
        if (piece.start != 0) {
            lock.unlock();
            if (!create)
                Responder::error(res, 410, "Gone", "The stored part of this upload is gone");
            else
                answer416(res, 0);
            return;
        }
        auto s = ctx_.db.prepare(
            "INSERT INTO uploads (company_id, area, path, md5, size, received, user_id, started) VALUES (?,?,?,?,?,0,?,?)");
        s.bind(1, account.companyId).bind(2, loc.area).bind(3, loc.path).bind(4, md5).bind(5, *size);
        s.bind(6, account.userId).bind(7, ctx_.settings.now());
        if (!s.run()) {
            lock.unlock();
            Responder::error(res, 500, "InternalError", "Cannot record the upload");
            return;
        }
        partial = PartialUpload{ctx_.db.lastInsertId(), 0, account.userId};
        // Created empty while the lock is held. The open further down has no O_CREAT, so ENOENT
        // there means that the file has disappeared since.
        int fd = ::open(ctx_.content.partialPath(partial->id).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    } else if (partial->received != piece.start) {
        // With 4096 bytes stored, a piece starting at 0 or at 8192 is refused with 4096 as the
        // offset, which keeps the partial file free of gaps.
        lock.unlock();
        answer416(res, partial->received);
        return;
    }
    // Claims the upload for this request. Both ways on from here lead to endPiece; a new return in
    // between would leave the claim standing.
    if (!ctx_.content.beginPiece(partial->id)) {
        lock.unlock();
        answer416(res, partial->received);
        return;
    }
    // Receiving takes as long as the client's network does, and other requests must not wait for
    // that.
    lock.unlock();

    // The piece goes straight to the partial file at its offset; memory holds one network buffer.
    std::int64_t cut = Responder::cutLimit(res);
    int fd = ::open(ctx_.content.partialPath(partial->id).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // The stored part vanished (its file was deleted meanwhile): the upload starts over.
        body.drain();
        // Taken only after the rest of the body was drained, so the lock is not held while waiting
        // for the network.
        lock.lock();
        ctx_.content.endPiece(partial->id);
        dropUpload(ctx_, partial->id);
        lock.unlock();
        Responder::error(res, 410, "Gone", "The stored part of this upload is gone");
        return;
    }
    std::int64_t written = 0;
    bool diskOk = fd >= 0 && ::lseek(fd, static_cast<off_t>(piece.start), SEEK_SET) >= 0;
    // Bytes past the piece's start (of a piece cut short) are dropped. A file of that length already is
    // left alone: a truncation makes the file system write the file out when it is closed, which would
    // cost every small upload a disk write while it waits.
    struct stat partialStat {};
    if (fd >= 0 && (::fstat(fd, &partialStat) != 0 || partialStat.st_size != static_cast<off_t>(piece.start)))
        ::ftruncate(fd, static_cast<off_t>(piece.start));
    bool cutDone = false;
    // The network hands over a few KiB at a time; they are gathered so the disk sees large writes.
    std::vector<char> pending;
    pending.reserve(256 * 1024);
    // write may take less than it was given, so it is repeated until the buffer is empty. After a
    // failure written still counts what did reach the file, and the rest is discarded.
    auto flush = [&] {
        std::size_t off = 0;
        while (diskOk && off < pending.size()) {
            ssize_t w = ::write(fd, pending.data() + off, pending.size() - off);
            if (w <= 0)
                diskOk = false;
            else
                off += static_cast<std::size_t>(w);
        }
        written += static_cast<std::int64_t>(off);
        pending.clear();
    };
    // Counts bytes taken from the network, while written counts those on disk. The two agree after
    // the last flush if the disk took everything.
    std::int64_t accepted = 0;
    bool connectionOk = body.read([&](const char* data, std::size_t n) {
        // After a disk error or a cut the body is still read but thrown away, so that returning
        // true does not break off the request.
        if (!diskOk || cutDone)
            return true;
        std::size_t take = n;
        // Bytes beyond the announced length are dropped and never reach the file.
        if (accepted + static_cast<std::int64_t>(n) > piece.length)
            take = static_cast<std::size_t>(piece.length - accepted);
        // A negative cut means no limit. With a cut at 1000 and 800 bytes accepted, a block of 400
        // gives only 200 more and ends the piece.
        if (cut >= 0 && accepted + static_cast<std::int64_t>(take) >= cut) {
            take = static_cast<std::size_t>(std::max<std::int64_t>(0, cut - accepted));
            cutDone = true;
        }
        pending.insert(pending.end(), data, data + take);
        accepted += static_cast<std::int64_t>(take);
        if (pending.size() >= 256 * 1024)
            flush();
        return true;
    });
    // Writes what is left below the 256 KiB mark; for a small piece this is its only write.
    flush();
    if (fd >= 0)
        ::close(fd);

    // An empty file meets this at once, with 0 + 0 equal to its size, and goes through the same
    // check and commit.
    bool lastPiece = piece.start + written == *size && connectionOk && diskOk && !cutDone;
    std::string actual;
    if (lastPiece) {
        // The last piece: the whole content must match the digest announced with every piece. It is read
        // while the piece still counts as in flight (no other piece of this upload writes meanwhile) and
        // before the lock is taken again, so the check and the commit take the lock once.
        crashPoint("received");
        actual = Crypto::md5OfFile(ctx_.content.partialPath(partial->id));
    }
    lock.lock();
    ctx_.content.endPiece(partial->id);
    if (!lastPiece) {
        // Bytes on disk count, except those that complete the file: the last piece counts once the whole
        // content is checked and stored, so a crash before that leaves it to be sent again.
        // A refused (over-long) request keeps nothing of its piece.
        std::int64_t kept = body.tooLarge() ? piece.start : piece.start + written;
        // For a file of 1000 bytes, a piece from 0 that stops after 200 leaves 200 as the next
        // offset. A piece from 600 that wrote all its bytes but lost the connection would reach
        // 1000, so the offset stays at 600.
        setReceived(ctx_.db, partial->id, kept >= *size ? piece.start : kept);
    }
    // Tested first, since a cut piece is also shorter than announced and would otherwise be
    // answered as IncompleteBody.
    if (cutDone) {
        lock.unlock();
        Responder::cutNow(res);
        return;
    }
    if (!diskOk) {
        lock.unlock();
        Responder::error(res, 507, "InsufficientStorage", "The server could not store the piece");
        return;
    }
    if (!connectionOk || written != piece.length) {
        lock.unlock();
        Responder::error(res, 400, "IncompleteBody", "The piece ended before its announced length");
        return;
    }
    // The offset in this answer equals the one just stored, and the next piece has to start there.
    if (piece.start + written < *size) {
        noteStorage(res, account, ctx_.db);
        lock.unlock();
        Responder::xml(res, 200,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UploadStatus><offset>" +
                           std::to_string(piece.start + written) + "</offset></UploadStatus>");
        return;
    }
    // Nothing tells which piece was wrong, so the whole upload is dropped and a new attempt starts
    // at byte 0.
    if (actual != md5) {
        dropUpload(ctx_, partial->id);
        lock.unlock();
        Responder::error(res, 400, "InvalidArgument", "The content does not match its MD5 digest");
        return;
    }
    crashPoint("checked");
    // Looked up again, because the file may have been replaced, deleted or created while the lock
    // was free. This result, not the earlier one, decides between update and insert.
    existing = ctx_.items.find(account.companyId, loc.area, loc.path);
    std::int64_t now = ctx_.settings.now();
    Item item;
    // A replaced file keeps its id, owner, creation date and lock; only the fields set after this
    // block change.
    if (existing) {
        item = *existing;
    } else {
        item.companyId = account.companyId;
        item.area = loc.area;
        item.path = loc.path;
        item.parent = key.parentPath();
        item.type = 0;
        item.ownerId = account.userId;
        item.owner = account.userName;
        item.ownername = account.displayName;
        auto created = Text::parseHttpDate(req.get_header_value("x-qrv-creationdate"));
        // The client's date is parsed and written anew, so the stored text has one form; a missing
        // or unreadable date becomes the present time.
        item.creationdate = Text::httpDate(created ? *created : now);
        item.editpermission = req.get_header_value("x-qrv-editpermission") == "1" ? 1 : 0;
    }
    item.size = *size;
    item.md5 = md5;
    item.author = account.userName;
    item.authorname = account.displayName;
    item.modified = now;
    item.version = ItemStore::nextVersion(item.version);
    item.deviceid = account.deviceId;
    // The item and the upload's destination are recorded in one transaction, then the content takes its
    // place. A crash between the two is finished at the next start (finishInterruptedCommits).
    bool recorded = ctx_.db.exec("BEGIN IMMEDIATE");
    if (recorded) {
        if (existing)
            recorded = ctx_.items.update(item);
        else
            recorded = (item.id = ctx_.items.insert(item)) != 0;
        // A nonzero item_id marks the upload as recorded: finishInterruptedCommits looks for it,
        // and openUploads no longer counts the row.
        auto mark = ctx_.db.prepare("UPDATE uploads SET item_id=? WHERE id=?");
        mark.bind(1, item.id).bind(2, partial->id);
        recorded = recorded && mark.run();
        // A failed COMMIT counts as not recorded. After a ROLLBACK the last operand keeps the
        // result false even though the statement itself succeeded.
        recorded = ctx_.db.exec(recorded ? "COMMIT" : "ROLLBACK") && recorded;
    }
    if (!recorded) {
        dropUpload(ctx_, partial->id);
        lock.unlock();
        Responder::error(res, 500, "InternalError", "Cannot store the file");
        return;
    }
    crashPoint("recorded");
    bool committed = ctx_.content.commitPartial(partial->id, item.id);
    crashPoint("moved");
    if (!committed) {
        // The transaction is already committed and cannot be rolled back, so the item is undone by
        // hand: the earlier row is written back, or the new one removed.
        if (existing)
            ctx_.items.update(*existing);
        else
            ctx_.items.remove(item.id);
        dropUpload(ctx_, partial->id);
        lock.unlock();
        Responder::error(res, 500, "InternalError", "Cannot store the file");
        return;
    }
    // Comes last: until the content is in place, the row is what lets the next start finish the
    // work. The partial file has become the item's content, so dropUpload is not used.
    auto del = ctx_.db.prepare("DELETE FROM uploads WHERE id=?");
    del.bind(1, partial->id);
    del.run();
    noteStorage(res, account, ctx_.db);
    lock.unlock();
    Responder::xml(res, 200, uploadDone(item));
}

// Completes uploads that stopped between the recorded transaction and the removal of their row.
// Each row goes only after its content was dealt with, so a crash in here is picked up by the next
// run.
void TransferService::finishInterruptedCommits(ServerContext& ctx)
{
    auto lock = ctx.db.lock();
    auto s = ctx.db.prepare("SELECT id, item_id FROM uploads WHERE item_id<>0");
    // Collected first, so that no row is deleted from the table while the SELECT is still stepping
    // through it.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    while (s.step())
        pending.emplace_back(s.integer(0), s.integer(1));
    s.reset();
    for (auto [uploadId, itemId] : pending) {
        // Recorded but not yet in place: the checked content becomes the item's. Gone: it already is.
        if (::access(ctx.content.partialPath(uploadId).c_str(), F_OK) == 0)
            ctx.content.commitPartial(uploadId, itemId);
        auto d = ctx.db.prepare("DELETE FROM uploads WHERE id=?");
        d.bind(1, uploadId);
        d.run();
    }
}

// upload() passes received, checked, recorded and moved in this order. At the first two the item
// is still unchanged, at recorded the content waits to be moved, and at moved only the upload's
// row is left over.
void TransferService::crashPoint(const char* name) const { CrashPoint::reach(ctx_.dataDir, ctx_.crashPoint, name); }

// Creates a single folder and no missing parents. An existing item of that name, file or folder,
// is a conflict.
void TransferService::makeFolder(const httplib::Request& req, httplib::Response& res, const Account& account,
                                 const StorageKey& key)
{
    if (key.path.empty()) {
        Responder::error(res, 400, "InvalidArgument", "The root folder exists");
        return;
    }
    auto lock = ctx_.db.lock();
    Location parentLoc = AccessRules::locate(ctx_.accounts, account, key.shared, key.parentPath());
    std::string area = key.shared ? "s" : account.area();
    if (!AccessRules::canCreateIn(parentLoc)) {
        lock.unlock();
        Responder::error(res, 403, "AccessDenied", "You may not create a folder here");
        return;
    }
    if (!parentLoc.root()) {
        auto parent = ctx_.items.find(account.companyId, area, parentLoc.path);
        if (!parent || !parent->isFolder()) {
            lock.unlock();
            Responder::error(res, 404, "NoSuchKey", "The parent folder does not exist");
            return;
        }
    }
    if (ctx_.items.find(account.companyId, area, key.path)) {
        lock.unlock();
        Responder::error(res, 409, "FolderExists", "An item of that name exists");
        return;
    }
    std::int64_t now = ctx_.settings.now();
    Item f;
    f.companyId = account.companyId;
    f.area = area;
    f.path = key.path;
    f.parent = key.parentPath();
    // 1 is a folder; upload() stores files with 0.
    f.type = 1;
    f.ownerId = account.userId;
    f.owner = f.author = account.userName;
    f.ownername = f.authorname = account.displayName;
    auto created = Text::parseHttpDate(req.get_header_value("x-qrv-creationdate"));
    f.creationdate = Text::httpDate(created ? *created : now);
    f.modified = now;
    // A new folder has no earlier version to follow, hence the 0.
    f.version = ItemStore::nextVersion(0);
    f.deviceid = account.deviceId;
    f.editpermission = req.get_header_value("x-qrv-editpermission") == "1" ? 1 : 0;
    if (!ctx_.items.insert(f)) {
        lock.unlock();
        Responder::error(res, 500, "InternalError", "Cannot create the folder");
        return;
    }
    lock.unlock();
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MakeFolderResult/>");
}

// Sets (1) or clears (0) the edit lock of a file. The lock consists of three fields of the item,
// and upload() and this method test it through AccessRules::lockedByOther.
void TransferService::lock(const httplib::Request& req, httplib::Response& res, const Account& account,
                           const StorageKey& key)
{
    std::string flag = req.get_header_value("x-qrv-lock-flg");
    if (flag != "0" && flag != "1") {
        Responder::error(res, 400, "InvalidArgument", "x-qrv-lock-flg must be 0 or 1");
        return;
    }
    auto guard = ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    if (!AccessRules::canRead(loc) || loc.root()) {
        guard.unlock();
        Responder::error(res, 403, "AccessDenied", "You may not lock this item");
        return;
    }
    // The path is tried as it came first, so a file that really lies in a folder named LOCKFILE is
    // found without any rewriting.
    auto item = ctx_.items.find(account.companyId, loc.area, loc.path);
    if (!item) {
        // The client turns every "/FILE/" of the key into "/LOCKFILE/", folders named FILE included.
        std::string marker = key.shared ? "LOCKSHAREFILE" : "LOCKFILE";
        std::string original = key.shared ? "SHAREFILE" : "FILE";
        // Slashes at both ends let the first and last names match as whole names too:
        // "a/LOCKFILE/b" becomes "/a/LOCKFILE/b/", then "/a/FILE/b/", and "a/FILE/b" once they are
        // taken off.
        std::string path = "/" + loc.path + "/";
        // Searching from the start each time also catches two markers in a row, which share a
        // slash. It ends because the replacement is not itself a marker.
        for (std::size_t p; (p = path.find("/" + marker + "/")) != std::string::npos;)
            path.replace(p + 1, marker.size(), original);
        path = path.substr(1, path.size() - 2);
        // loc.path follows the rewritten path, since the copy and upload checks below use it.
        if (path != loc.path && (item = ctx_.items.find(account.companyId, loc.area, path)))
            loc.path = path;
    }
    if (!item || item->isFolder()) {
        guard.unlock();
        Responder::error(res, 404, "NoSuchKey", "The file does not exist");
        return;
    }
    if (refuseWhileCopying(ctx_, res, account.companyId, loc.area, loc.path))
        return;
    if (flag == "1") {
        // The holder's own lock does not stand in the way; locking again just renews the start
        // time.
        if (AccessRules::lockedByOther(account, *item)) {
            guard.unlock();
            lockConflict(res, *item, "FileStatusError_locked");
            return;
        }
        if (otherUserUploading(ctx_.db, account.companyId, loc.area, loc.path, account.userId)) {
            Item updating = *item;
            guard.unlock();
            lockConflict(res, updating, "FileStatusError_updating");
            return;
        }
        if (!AccessRules::canWriteFile(account, loc, *item)) {
            guard.unlock();
            Responder::error(res, 403, "AccessDenied", "You may not edit this file, so you may not lock it");
            return;
        }
        item->lockUserId = account.userName;
        item->lockUserName = account.displayName;
        item->lockStart = Text::httpDate(ctx_.settings.now());
    } else {
        // A manager of the folder may also clear a lock held by somebody else.
        if (AccessRules::lockedByOther(account, *item) && !loc.manager) {
            guard.unlock();
            lockConflict(res, *item, "FileStatusError_locked");
            return;
        }
        item->lockUserId.clear();
        item->lockUserName.clear();
        item->lockStart.clear();
    }
    // The item's version and modified time stay as they were, so locking does not make a client's
    // copy look outdated.
    ctx_.items.update(*item);
    guard.unlock();
    Responder::xml(res, 200,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockFileResult><Code>OK</Code></LockFileResult>");
}

} // namespace stowra::devserver
