/*
 * Turns calls about stored files and folders into SQL on the items table, and rows back into Item
 * values. Lookups build their SELECT from one shared column list and pass each row to one reader,
 * so the two have to change together. Writes also report the touched company, area and path to
 * versions_, which is how a kept listing is told from a newer state. The tree lives in the text of
 * the rows: parent holds the path of the folder above, and everything below a folder is found as a
 * range of paths.
 */
#include "devserver/ItemStore.h"

#include <chrono>

namespace stowra::devserver {

namespace {

// The order counts: readItem takes the values by position, so a column put in the middle shifts
// the indexes of all later ones there.
const char* const kColumns =
    "id, company_id, area, path, parent, type, size, md5, owner_id, owner, ownername, author, authorname, "
    "creationdate, modified, version, editpermission, readonly, lock_user_id, lock_user_name, lock_start, deviceid";

Item readItem(const SqlStatement& s)
{
    Item it;
    it.id = s.integer(0);
    it.companyId = s.integer(1);
    it.area = s.text(2);
    it.path = s.text(3);
    it.parent = s.text(4);
    it.type = static_cast<int>(s.integer(5));
    it.size = s.integer(6);
    it.md5 = s.text(7);
    it.ownerId = s.integer(8);
    it.owner = s.text(9);
    it.ownername = s.text(10);
    it.author = s.text(11);
    it.authorname = s.text(12);
    it.creationdate = s.text(13);
    it.modified = s.integer(14);
    it.version = s.integer(15);
    it.editpermission = static_cast<int>(s.integer(16));
    it.readonly = static_cast<int>(s.integer(17));
    it.lockUserId = s.text(18);
    it.lockUserName = s.text(19);
    it.lockStart = s.text(20);
    it.deviceid = s.text(21);
    return it;
}

std::vector<Item> readAll(SqlStatement& s)
{
    std::vector<Item> out;
    while (s.step())
        out.push_back(readItem(s));
    return out;
}

// Bounds of the paths strictly below path: "p/" <= x < "p0" ("0" follows "/").
std::pair<std::string, std::string> subtreeBounds(const std::string& path)
{
    // The root has no prefix to put a slash after. Its lower bound "" also admits a row with an
    // empty path, which descendants filters out itself.
    if (path.empty())
        return {"", "\xff"}; // above every UTF-8 lead byte
    // For "a/b" the bounds are "a/b/" and "a/b0". "a/b/c" lies between them; the neighbours
    // "a/b.txt" and "a/bc" do not, as "." sorts before "/" and "c" after "0".
    return {path + "/", path + "0"};
}

} // namespace

std::optional<Item> ItemStore::find(std::int64_t company, const std::string& area, const std::string& path)
{
    auto s = db_.prepare(
        (std::string("SELECT ") + kColumns + " FROM items WHERE company_id=? AND area=? AND path=?").c_str());
    s.bind(1, company).bind(2, area).bind(3, path);
    if (s.step())
        return readItem(s);
    return std::nullopt;
}

std::optional<Item> ItemStore::findById(std::int64_t id)
{
    auto s = db_.prepare((std::string("SELECT ") + kColumns + " FROM items WHERE id=?").c_str());
    s.bind(1, id);
    if (s.step())
        return readItem(s);
    return std::nullopt;
}

std::vector<Item> ItemStore::childrenAfter(std::int64_t company, const std::string& area, const std::string& parent,
                                           const std::string& afterPath, std::size_t limit)
{
    // The path bound makes each batch start where the last one ended, along the (company, area, path) key.
    auto s = db_.prepare((std::string("SELECT ") + kColumns +
                          " FROM items WHERE company_id=? AND area=? AND parent=? AND path>? ORDER BY path LIMIT ?")
                             .c_str());
    // With an empty afterPath the condition path>'' still drops a row for the root itself, so the
    // root is not listed as its own child.
    s.bind(1, company).bind(2, area).bind(3, parent).bind(4, afterPath).bind(5, static_cast<std::int64_t>(limit));
    return readAll(s);
}

std::vector<Item> ItemStore::descendants(std::int64_t company, const std::string& area, const std::string& path)
{
    auto [lo, hi] = subtreeBounds(path);
    auto s = db_.prepare((std::string("SELECT ") + kColumns +
                          " FROM items WHERE company_id=? AND area=? AND path>=? AND path<? AND path<>'' ORDER BY path")
                             .c_str());
    s.bind(1, company).bind(2, area).bind(3, lo).bind(4, hi);
    return readAll(s);
}

bool ItemStore::hasChildren(std::int64_t company, const std::string& area, const std::string& path)
{
    // One matching row settles the answer, hence LIMIT 1. The test on path keeps a root row with
    // an empty parent from counting as its own child.
    auto s = db_.prepare("SELECT 1 FROM items WHERE company_id=? AND area=? AND parent=? AND path<>'' LIMIT 1");
    s.bind(1, company).bind(2, area).bind(3, path);
    return s.step();
}

// Gives the id of the new row, or 0 when the statement fails. The id inside the given item is not
// used.
std::int64_t ItemStore::insert(const Item& it)
{
    auto s = db_.prepare(
        "INSERT INTO items (company_id, area, path, parent, type, size, md5, owner_id, owner, ownername, author, "
        "authorname, creationdate, modified, version, editpermission, readonly, lock_user_id, lock_user_name, "
        "lock_start, deviceid) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    s.bind(1, it.companyId).bind(2, it.area).bind(3, it.path).bind(4, it.parent).bind(5, it.type).bind(6, it.size);
    s.bind(7, it.md5).bind(8, it.ownerId).bind(9, it.owner).bind(10, it.ownername).bind(11, it.author);
    s.bind(12, it.authorname).bind(13, it.creationdate).bind(14, it.modified).bind(15, it.version);
    s.bind(16, it.editpermission).bind(17, it.readonly).bind(18, it.lockUserId).bind(19, it.lockUserName);
    s.bind(20, it.lockStart).bind(21, it.deviceid);
    if (!s.run())
        return 0;
    versions_.itemChanged(it.companyId, it.area, it.path);
    return db_.lastInsertId();
}

// Writes the fields that change in place. Company, area, path, parent and type are not in the SET
// list, so changing them in the item has no effect on the row; moveTree does the relocating.
bool ItemStore::update(const Item& it)
{
    auto s = db_.prepare(
        "UPDATE items SET size=?, md5=?, owner_id=?, owner=?, ownername=?, author=?, authorname=?, creationdate=?, "
        "modified=?, version=?, editpermission=?, readonly=?, lock_user_id=?, lock_user_name=?, lock_start=?, "
        "deviceid=? WHERE id=?");
    s.bind(1, it.size).bind(2, it.md5).bind(3, it.ownerId).bind(4, it.owner).bind(5, it.ownername);
    s.bind(6, it.author).bind(7, it.authorname).bind(8, it.creationdate).bind(9, it.modified).bind(10, it.version);
    s.bind(11, it.editpermission).bind(12, it.readonly).bind(13, it.lockUserId).bind(14, it.lockUserName);
    s.bind(15, it.lockStart).bind(16, it.deviceid).bind(17, it.id);
    // Reported ahead of the write, so a failed update also gives the folder a newer version. That
    // costs one more rendering and nothing else.
    versions_.itemChanged(it.companyId, it.area, it.path);
    return s.run();
}

bool ItemStore::remove(std::int64_t id)
{
    {
        // The place has to be read before the DELETE, since afterwards the id leads nowhere. An id
        // without a row reports no change. The block ends this statement before the next one
        // starts.
        auto where = db_.prepare("SELECT company_id, area, path FROM items WHERE id=?");
        where.bind(1, id);
        if (where.step())
            versions_.itemChanged(where.integer(0), where.text(1), where.text(2));
    }
    auto s = db_.prepare("DELETE FROM items WHERE id=?");
    s.bind(1, id);
    return s.run();
}

bool ItemStore::moveTree(const Item& item, const std::string& newArea, const std::string& newPath)
{
    if (item.isFolder())
        versions_.everythingChanged(); // every listing below moves along
    versions_.itemChanged(item.companyId, item.area, item.path);
    versions_.itemChanged(item.companyId, newArea, newPath);
    auto [lo, hi] = subtreeBounds(item.path);
    // The old prefix is cut by its length in bytes: substr on text counts characters, which would
    // cut names below a folder whose name is not ASCII.
    auto below = db_.prepare("UPDATE items SET area=?1, path=?2 || CAST(substr(CAST(path AS BLOB), ?3) AS TEXT), "
                             "parent=?2 || CAST(substr(CAST(parent AS BLOB), ?3) AS TEXT) "
                             "WHERE company_id=?4 AND area=?5 AND path>=?6 AND path<?7");
    // substr counts from 1, so the length plus 1 is the first byte after the old prefix. Moving
    // "a/b" to "x" gives 4: the path "a/b/c" leaves "/c" and becomes "x/c", while its parent "a/b"
    // leaves nothing and becomes "x".
    below.bind(1, newArea).bind(2, newPath).bind(3, static_cast<std::int64_t>(item.path.size() + 1));
    below.bind(4, item.companyId).bind(5, item.area).bind(6, lo).bind(7, hi);
    if (!below.run())
        return false;
    // The item's own path lies outside the range above, so it gets its own update. Its parent is
    // cut from the new path: "x/y/z" gives "x/y", and a name without a slash gives "", the root.
    auto self = db_.prepare("UPDATE items SET area=?, path=?, parent=? WHERE id=?");
    auto slash = newPath.rfind('/');
    self.bind(1, newArea)
        .bind(2, newPath)
        .bind(3, slash == std::string::npos ? std::string() : newPath.substr(0, slash));
    self.bind(4, item.id);
    return self.run();
}

std::int64_t ItemStore::usedBytes(Database& db, std::int64_t company, std::int64_t ownerId)
{
    auto s = db.prepare("SELECT bytes FROM storage_used WHERE company_id=? AND owner_id=?");
    s.bind(1, company).bind(2, ownerId);
    // An owner without a row in storage_used counts as using nothing.
    return s.step() ? s.integer(0) : 0;
}

std::int64_t ItemStore::nextVersion(std::int64_t previous)
{
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // The clock may stand still or step back between two changes, yet stamps must grow. With
    // previous 1000, a clock at 1500 gives 1500, while one at 1000 or 990 gives 1001.
    return now > previous ? now : previous + 1;
}

} // namespace stowra::devserver
