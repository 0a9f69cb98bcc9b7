/*
 * Answers folder listings as XML and searches as CSV. Both take the database lock, settle which
 * folders the account may read, and build a cache key from everything that shapes the answer. They
 * then give rendering() a reader that collects Row values under the lock and returns a second
 * function, which turns those rows into text after the lock is released. Whatever needs the
 * database therefore has to be in the Row before that second step. The finished text goes to the
 * Responder, which cuts the requested range from it.
 */
#include "devserver/ListingService.h"

#include "devserver/AccessRules.h"
#include "devserver/CrashPoint.h"
#include "devserver/Responder.h"
#include "devserver/Text.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>

namespace stowra::devserver {

namespace {

// Only the value is escaped. The element name goes out as it is, so it has to be a plain literal
// like those in addContents.
void add(std::string& out, const char* name, const std::string& value)
{
    out += '<';
    out += name;
    out += '>';
    Text::appendXmlEscaped(out, value);
    out += "</";
    out += name;
    out += '>';
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the unsigned char. The work goes byte by byte, so in the default locale letters
    // outside ASCII keep their case and match only as written.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string keyOf(const Item& item)
{
    return item.isFolder() ? StorageKey::folderKey(item.isShared(), item.path)
                           : StorageKey::fileKey(item.isShared(), item.path);
}

// About the size of one entry, so a large listing is written into one allocation.
constexpr std::size_t kEntryBytes = 1024;
// Rows of a folder read under one hold of the database lock (a few milliseconds' worth), and the reads
// that let it go between batches before one holds it throughout.
constexpr std::size_t kBatchRows = 2000;
// Attempts 0 and 1 release the lock between batches; attempt 2 keeps it to the end.
constexpr int kReleasingReads = 2;

// Parts are written with their lengths, so no part (a search text may hold anything) can pass for others.
void addKeyPart(std::string& key, const std::string& part)
{
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

// The parts "ab", "c" give "2:ab1:c" and the parts "a", "bc" give "1:a2:bc", where plain joining
// would give "abc" for both.
std::string cacheKey(std::initializer_list<std::string> parts)
{
    std::string key;
    for (const auto& p : parts)
        addKeyPart(key, p);
    return key;
}

} // namespace

template <typename Read>
std::shared_ptr<const std::string> ListingService::rendering(Database::Held& lock, const std::string& key,
                                                             const std::uint64_t& version, Read&& read)
{
    // The version was read under this same hold of the lock, so a match means the kept text still
    // shows the current rows.
    if (auto kept = ctx_.answers.find(key, version)) {
        lock.unlock();
        return kept;
    }
    // Asked here and again before storing. A text made while a copy was running shows its
    // destination as copying, and no version change would retire that text once the copy ends.
    const bool copying = ctx_.copies.running();
    auto render = read();
    lock.unlock();
    // exchange returns the old value, so of several threads arriving together just one enters.
    // Without a crash point the flag is not touched.
    if (!ctx_.crashPoint.empty() && !renderingHeld_.exchange(true))
        CrashPoint::reach(ctx_.dataDir, ctx_.crashPoint, "rendering");
    auto text = std::make_shared<const std::string>(render());
    // Stored under the version the rows were read at: a change meanwhile gave the folder a newer one.
    if (!copying && !ctx_.copies.running())
        ctx_.answers.store(key, version, text);
    return text;
}

ListingService::Row ListingService::rowOf(Item item)
{
    Row row;
    // Only folders are looked up. A file gets false here, even one of size 0, and so shows isEmpty
    // as "0".
    row.empty = item.isFolder() && !ctx_.items.hasChildren(item.companyId, item.area, item.path);
    row.copying = ctx_.copies.roleOf(item.companyId, item.area, item.path) == CopyRegistry::Role::Destination;
    // The item is moved last because both lookups above still read its fields.
    row.item = std::move(item);
    return row;
}

void ListingService::addContents(std::string& c, const Account& account, const Row& row, const std::string& fatherId,
                                 bool manager)
{
    const Item& item = row.item;
    const bool copying = row.copying;
    c += "<Contents>";
    add(c, "Name", StorageKey::nameOf(item.path));
    add(c, "resourcename", keyOf(item));
    add(c, "folderid", std::to_string(item.id));
    add(c, "fatherid", fatherId);
    add(c, "author", item.author);
    add(c, "deviceid", item.deviceid);
    add(c, "Type", item.isFolder() ? "folder" : "file");
    add(c, "Size", std::to_string(item.size));
    add(c, "LastModified", Text::httpDate(item.modified));
    add(c, "isEmpty", row.empty ? "1" : "0");
    // Everything in a user's own area counts as owned by the viewer; in the shared area the
    // owner's name has to equal the viewer's user name.
    add(c, "isowner", !item.isShared() || item.owner == account.userName ? "1" : "0");
    add(c, "editpermission", std::to_string(item.editpermission));
    add(c, "timestamp", std::to_string(item.version));
    add(c, "fullpath", StorageKey::fullPath(item.path));
    add(c, "ownername", item.ownername);
    add(c, "creationdate", item.creationdate);
    add(c, "owner", item.owner);
    add(c, "authorname", item.authorname);
    add(c, "offlineflg", "0");
    add(c, "expiretime", "-1");
    add(c, "isReadOnly", item.readonly ? "1" : "0");
    add(c, "lockUserId", item.lockUserId);
    add(c, "lockUserName", item.lockUserName);
    add(c, "lockStartTime", item.lockStart);
    // The copy fields are filled just for the destination of a running copy. The progress is a
    // fixed "0", so it tells that a copy runs, not how far it has come.
    add(c, "actionType", copying ? "COPY" : "");
    add(c, "actionFileType", copying ? "1" : "");
    add(c, "actionProgress", copying ? "0" : "");
    add(c, "actionSrc", "");
    add(c, "actionDest", "");
    add(c, "isManager", manager ? "1" : "0");
    c += "</Contents>\n";
}

void ListingService::list(const httplib::Request& req, httplib::Response& res, const Account& account,
                          const StorageKey& key)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult xmlns=\"" +
                             Text::xmlEscape(ctx_.xmlNamespace) + "\">\n";
    const std::string tail = "</ListBucketResult>\n";
    // Taken before locate, which already needs the accounts, and held until the rows are
    // collected, so permission, folder and rows belong together. Each early answer releases it
    // before writing the response.
    auto lock = ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    if (loc.shared && loc.root()) {
        // The shared root shows the top-level folders this user belongs to (few, and memberships change
        // no folder's version: never kept).
        std::string doc = head;
        for (const auto& m : ctx_.accounts.memberships(account.userId)) {
            // A membership whose folder has no row is left out of the listing. The entries get "0"
            // as father, like those of any root.
            auto item = ctx_.items.find(account.companyId, "s", m.shareName);
            if (item)
                addContents(doc, account, rowOf(std::move(*item)), "0", m.manager);
        }
        lock.unlock();
        Responder::ranged(req, res, doc + tail, Responder::kXml);
        return;
    }
    if (!AccessRules::canRead(loc)) {
        lock.unlock();
        Responder::error(res, 403, "AccessDenied", "You are not a member of this shared folder");
        return;
    }
    std::string fatherId = "0";
    if (!loc.root()) {
        auto folder = ctx_.items.find(account.companyId, loc.area, loc.path);
        // A path that leads to a file is answered just like one that leads nowhere.
        if (!folder || !folder->isFolder()) {
            lock.unlock();
            Responder::error(res, 404, "NoSuchKey", "The folder does not exist");
            return;
        }
        fatherId = std::to_string(folder->id);
    }
    // "isowner" and "isManager" depend on who asks, so the viewer is part of the key.
    std::string entry = cacheKey({"list", std::to_string(account.companyId), loc.area, loc.path, fatherId,
                                  account.userName, loc.manager ? "1" : "0"});
    auto folderVersion = [&] { return ctx_.items.versions().folder(account.companyId, loc.area, loc.path); };
    // rendering() gets this variable by reference and the reader below may raise it, so the text
    // is stored under the version the rows were finally read at, not the one first looked up.
    std::uint64_t version = folderVersion();
    auto doc = rendering(lock, entry, version, [&] {
        // A large folder is read in batches, the lock let go between them so other requests get through.
        // Every change of the folder gives it a new version: rows read while it stood are one state of
        // the folder. A change meanwhile starts the reading again, the last time under the lock throughout.
        std::vector<Row> rows;
        for (int attempt = 0;; ++attempt) {
            rows.clear();
            std::string after;
            for (;;) {
                auto batch = ctx_.items.childrenAfter(account.companyId, loc.area, loc.path, after, kBatchRows);
                for (auto& item : batch)
                    rows.push_back(rowOf(std::move(item)));
                // A short batch means the end. With exactly 4000 children the reads give 2000,
                // 2000 and 0 rows, and the empty batch leaves the loop before rows.back() is used.
                if (batch.size() < kBatchRows)
                    break;
                after = rows.back().item.path;
                if (attempt < kReleasingReads)
                    ctx_.db.letWaitersIn(lock);
            }
            const std::uint64_t now = folderVersion();
            // Changes are made under the database lock, so an attempt that keeps it finds the
            // version unmoved. This is what ends the outer loop by the third attempt.
            if (now == version)
                break;
            version = now;
        }
        // The references stay valid because rendering() calls this function before list() goes on.
        // The rows are moved in, as the reader's own variable is gone by then.
        return [&, rows = std::move(rows)] {
            std::string out = head;
            out.reserve(head.size() + tail.size() + rows.size() * kEntryBytes);
            for (const auto& row : rows)
                addContents(out, account, row, fatherId, loc.manager);
            out += tail;
            return out;
        };
    });
    Responder::ranged(req, res, std::move(doc), Responder::kXml);
}

std::string ListingService::csvRow(const Row& hit)
{
    const Item& item = hit.item;
    const bool copying = hit.copying;
    // The position is the meaning here, so a new value may not go in between. The copy progress
    // comes before the copy file type, the other way round than in the XML, and the last two
    // columns stay empty.
    const std::string fields[] = {
        std::to_string(item.editpermission),
        Text::httpDate(item.modified),
        StorageKey::nameOf(item.path),
        std::to_string(item.size),
        item.isFolder() ? "folder" : "file",
        item.author,
        item.authorname,
        item.creationdate,
        StorageKey::fullPath(item.path),
        item.owner,
        item.ownername,
        std::to_string(item.version),
        keyOf(item),
        hit.empty ? "1" : "0",
        std::to_string(item.id),
        item.lockUserId,
        item.lockUserName,
        item.lockStart,
        copying ? "COPY" : "",
        copying ? "0" : "",
        copying ? "1" : "",
        "",
        "",
    };
    std::string line;
    for (const auto& f : fields) {
        // This test for the first field works because that field is a number. Were it an empty
        // text, the comma after it would be lost and the columns would shift.
        if (!line.empty())
            line += ',';
        line += Text::csvField(f);
    }
    line += "\r\n";
    return line;
}

void ListingService::search(const httplib::Request& req, httplib::Response& res, const Account& account,
                            const StorageKey& key)
{
    // With both parameters given, filename wins and authname is ignored.
    bool byName = req.has_param("filename");
    if (!byName && !req.has_param("authname")) {
        Responder::error(res, 400, "InvalidArgument", "A search needs filename= or authname=");
        return;
    }
    // Lowered before it enters the key, so "Report" and "report" share one kept answer. An empty
    // text is found in every name and therefore matches every item.
    std::string needle = lower(req.get_param_value(byName ? "filename" : "authname"));
    auto lock = ctx_.db.lock();
    Location loc = AccessRules::locate(ctx_.accounts, account, key.shared, key.path);
    std::vector<std::pair<std::string, std::string>> roots; // (area, path) searched
    if (loc.shared && loc.root()) {
        // Searching the shared root means searching below each folder the user belongs to. Those
        // top-level folders are starting points and do not turn up as hits themselves.
        for (const auto& m : ctx_.accounts.memberships(account.userId))
            roots.emplace_back("s", m.shareName);
    } else {
        if (!AccessRules::canRead(loc)) {
            lock.unlock();
            Responder::error(res, 403, "AccessDenied", "You are not a member of this shared folder");
            return;
        }
        if (!loc.root()) {
            auto folder = ctx_.items.find(account.companyId, loc.area, loc.path);
            if (!folder || !folder->isFolder()) {
                lock.unlock();
                Responder::error(res, 404, "NoSuchKey", "The folder does not exist");
                return;
            }
        }
        roots.emplace_back(loc.area, loc.path);
    }
    // Rows do not depend on who asks; the roots searched do (memberships), so they are part of the key.
    std::string entry = cacheKey({"search", std::to_string(account.companyId), byName ? "name" : "author", needle});
    for (const auto& [area, path] : roots) {
        addKeyPart(entry, area);
        addKeyPart(entry, path);
    }
    // Hits may lie at any depth, so the version of a single folder would miss changes further
    // down. All roots share one area, which makes the first one enough; without roots the answer
    // is empty and "s" merely fills the argument.
    std::uint64_t version = ctx_.items.versions().area(account.companyId, roots.empty() ? "s" : roots.front().first);
    auto out = rendering(lock, entry, version, [&] {
        std::vector<Row> hits;
        for (const auto& [area, path] : roots) {
            for (auto& item : ctx_.items.descendants(account.companyId, area, path)) {
                // A name search looks at the last part of the path, so a match in a parent
                // folder's name does not bring up what is below it. An author search accepts
                // either of the two author fields.
                bool hit = byName ? lower(StorageKey::nameOf(item.path)).find(needle) != std::string::npos
                                  : lower(item.author).find(needle) != std::string::npos ||
                                        lower(item.authorname).find(needle) != std::string::npos;
                if (hit)
                    hits.push_back(rowOf(std::move(item)));
            }
        }
        // No hits give an empty body; there is no heading row.
        return [hits = std::move(hits)] {
            std::string rows;
            for (const auto& hit : hits)
                rows += csvRow(hit);
            return rows;
        };
    });
    Responder::ranged(req, res, std::move(out), "text/csv; charset=UTF-8");
}

} // namespace stowra::devserver
