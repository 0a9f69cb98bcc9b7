#include "devserver/Database.h"

#include <string_view>
#include <thread>

#include <sqlite3.h>

#include <cstdio>

namespace stowra::devserver {

namespace {

// Session tokens, account keys and link tokens are stored as SHA-256 digests: the server only compares
// them, and a copy of the database lets nobody in. Version 2 of the layout; older folders start afresh.
constexpr int kSchemaVersion = 2;

// Storage areas: "u<user id>" is a user's own folder, "s" the company's shared storage whose first path
// component is a shared folder. Paths are relative, without leading or trailing "/"; "" is the area root.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS companies (
  id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '',
  require_device INTEGER NOT NULL DEFAULT 0, auto_register_device INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, name TEXT NOT NULL, display_name TEXT NOT NULL,
  pw_salt TEXT NOT NULL, pw_hash TEXT NOT NULL, pw_iterations INTEGER NOT NULL,
  quota INTEGER NOT NULL DEFAULT 10737418240, suspended INTEGER NOT NULL DEFAULT 0,
  UNIQUE(company_id, name));
CREATE TABLE IF NOT EXISTS devices (
  user_id INTEGER NOT NULL, device_id TEXT NOT NULL, PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY, user_key TEXT NOT NULL UNIQUE, user_id INTEGER NOT NULL,
  device_id TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL, last_used INTEGER NOT NULL,
  closed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS shares (
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, name TEXT NOT NULL, UNIQUE(company_id, name));
CREATE TABLE IF NOT EXISTS share_members (
  share_id INTEGER NOT NULL, user_id INTEGER NOT NULL, is_manager INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(share_id, user_id));
CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, area TEXT NOT NULL, path TEXT NOT NULL,
  parent TEXT NOT NULL, type INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0, md5 TEXT NOT NULL DEFAULT '',
  owner_id INTEGER NOT NULL, owner TEXT NOT NULL, ownername TEXT NOT NULL, author TEXT NOT NULL,
  authorname TEXT NOT NULL, creationdate TEXT NOT NULL, modified INTEGER NOT NULL, version INTEGER NOT NULL,
  editpermission INTEGER NOT NULL DEFAULT 0, readonly INTEGER NOT NULL DEFAULT 0,
  lock_user_id TEXT NOT NULL DEFAULT '', lock_user_name TEXT NOT NULL DEFAULT '',
  lock_start TEXT NOT NULL DEFAULT '', deviceid TEXT NOT NULL DEFAULT '',
  UNIQUE(company_id, area, path));
CREATE INDEX IF NOT EXISTS items_parent ON items(company_id, area, parent);
CREATE INDEX IF NOT EXISTS items_owner ON items(company_id, owner_id, type);
-- The bytes of the files each user owns, kept by the triggers below in the statement that changes them,
-- so reading a user's total costs one lookup however many files the user holds.
CREATE TABLE IF NOT EXISTS storage_used (
  company_id INTEGER NOT NULL, owner_id INTEGER NOT NULL, bytes INTEGER NOT NULL,
  PRIMARY KEY(company_id, owner_id)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS items_used_insert AFTER INSERT ON items WHEN NEW.type=0 BEGIN
  INSERT INTO storage_used (company_id, owner_id, bytes) VALUES (NEW.company_id, NEW.owner_id, NEW.size)
    ON CONFLICT(company_id, owner_id) DO UPDATE SET bytes=bytes+excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS items_used_delete AFTER DELETE ON items WHEN OLD.type=0 BEGIN
  UPDATE storage_used SET bytes=bytes-OLD.size WHERE company_id=OLD.company_id AND owner_id=OLD.owner_id;
END;
CREATE TRIGGER IF NOT EXISTS items_used_update AFTER UPDATE OF company_id, owner_id, type, size ON items BEGIN
  UPDATE storage_used SET bytes=bytes-OLD.size
    WHERE OLD.type=0 AND company_id=OLD.company_id AND owner_id=OLD.owner_id;
  INSERT INTO storage_used (company_id, owner_id, bytes) SELECT NEW.company_id, NEW.owner_id, NEW.size WHERE NEW.type=0
    ON CONFLICT(company_id, owner_id) DO UPDATE SET bytes=bytes+excluded.bytes;
END;
CREATE TABLE IF NOT EXISTS uploads (
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, area TEXT NOT NULL, path TEXT NOT NULL,
  md5 TEXT NOT NULL, size INTEGER NOT NULL, received INTEGER NOT NULL DEFAULT 0, user_id INTEGER NOT NULL,
  started INTEGER NOT NULL, item_id INTEGER NOT NULL DEFAULT 0, UNIQUE(company_id, area, path, md5, size));
CREATE INDEX IF NOT EXISTS uploads_user ON uploads(user_id);
CREATE TABLE IF NOT EXISTS links (
  token TEXT PRIMARY KEY, item_id INTEGER NOT NULL, user_id INTEGER NOT NULL, expires INTEGER NOT NULL,
  remaining INTEGER NOT NULL, pw_salt TEXT NOT NULL DEFAULT '', pw_hash TEXT NOT NULL DEFAULT '',
  pw_iterations INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS netprints (
  key TEXT PRIMARY KEY, user_id INTEGER NOT NULL, file_name TEXT NOT NULL, print_id TEXT NOT NULL,
  upload_date TEXT NOT NULL, end_date TEXT NOT NULL, result_code TEXT NOT NULL, access_key TEXT NOT NULL,
  created INTEGER NOT NULL);
)SQL";

// The server is the database's only user. This file system layer takes one exclusive lock on the file
// for the whole process, so no other process opens it, and the connections within the process
// coordinate in memory: no lock system call per statement, and readers on connections of their own
// read while the main connection writes (which a connection-wide exclusive locking mode rules out).
constexpr const char* kProcessLockedFiles = "unix-excl";

} // namespace

Database::~Database()
{
    cache_.reset();
    if (db_)
        sqlite3_close(db_);
}

bool Database::openReader(const std::string& file, std::string& error)
{
    // Opened for writing as far as the file system layer is concerned (a read-only connection would take
    // a lock system call per read), refused every write by query_only. One thread uses it at a time.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kProcessLockedFiles) !=
        SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (!exec("PRAGMA query_only=1; PRAGMA cache_size=-8192;")) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool Database::open(const std::string& file, std::string& error)
{
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        kProcessLockedFiles) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_update_hook(db_, &Database::rowChanged, this);
    // Every write goes through the one lock; a checkpoint (two disk syncs) holds it for milliseconds, so
    // they come rarely, and the pages rewritten by many requests meanwhile are copied back once. The
    // page cache holds the indexes of a few hundred thousand items.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
              "PRAGMA foreign_keys=OFF; PRAGMA wal_autocheckpoint=16384; PRAGMA cache_size=-65536;")) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    bool hasTables = false;
    int version = 0;
    {
        auto t = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='users'");
        hasTables = t.step();
        auto v = prepare("PRAGMA user_version");
        if (v.step())
            version = static_cast<int>(v.integer(0));
    }
    if (hasTables && version != kSchemaVersion) {
        error = file + " has an older layout (keys in clear); start with a fresh --data folder";
        return false;
    }
    if (!exec(kSchema) || !exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str())) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // The totals are summed afresh once at start: a folder written before they were kept has none.
    if (!exec("BEGIN; DELETE FROM storage_used; "
              "INSERT INTO storage_used (company_id, owner_id, bytes) SELECT company_id, owner_id, SUM(size) "
              "FROM items WHERE type=0 GROUP BY company_id, owner_id; COMMIT;")) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

SqlStatement Database::prepare(const char* sql)
{
    if (!cache_)
        cache_ = std::make_unique<StatementCache>();
    std::string text = sql;
    sqlite3_stmt* stmt = cache_->take(db_, text);
    return SqlStatement(db_, stmt, cache_.get(), std::move(text));
}

bool Database::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "devserver: %s\n", message ? message : "statement failed");
        sqlite3_free(message);
        return false;
    }
    return true;
}

void Database::letWaitersIn(Held& held)
{
    if (waiting_.load() == 0)
        return;
    const std::uint64_t taken = taken_.load();
    held.unlock();
    // Until a waiter has taken the lock; the bound keeps a waiter slow to wake from stalling this thread.
    for (int spin = 0; spin < 10000 && taken_.load() == taken; ++spin)
        std::this_thread::yield();
    held.lock();
}

void Database::rowChanged(void* self, int, const char*, const char* table, sqlite3_int64)
{
    static constexpr std::string_view kAccountTables[] = {"companies", "users",  "devices",
                                                          "sessions",  "shares", "share_members"};
    for (std::string_view name : kAccountTables) {
        if (name == table) {
            static_cast<Database*>(self)->accountsVersion_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

} // namespace stowra::devserver
