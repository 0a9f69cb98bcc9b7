// The server's SQLite database: one connection shared by every request thread. A caller holds lock()
// for the whole of its read-modify-write so that each request sees and leaves a consistent state.
// Requests that only read may use readers of their own (openReader, ReaderPool) instead.
#pragma once

#include "devserver/SqlStatement.h"
#include "devserver/StatementCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace stowra::devserver {

class Database {
public:
    // The lock as a request holds it; one taken early (by the account check) is handed on to the handler.
    using Held = std::unique_lock<std::recursive_mutex>;

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the database file and its tables; false with a message on failure.
    bool open(const std::string& file, std::string& error);
    // Opens a second connection to the file another Database has opened, for reading only: it reads the
    // last committed state while that one writes, and takes no lock of this class (lock() is not for it).
    bool openReader(const std::string& file, std::string& error);

    Held lock()
    {
        ++waiting_;
        Held held(mutex_);
        --waiting_;
        ++taken_;
        return held;
    }
    // Lets the threads waiting in lock() go first, then takes the lock again: a long reading done in
    // parts keeps no request waiting for all of it. At once when none waits.
    void letWaitersIn(Held& held);
    SqlStatement prepare(const char* sql);
    bool exec(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    // Counts the row changes to the tables that say who may sign in and what an account is (companies,
    // users, devices, sessions, shares and their members), counted as they are made; what was read of
    // them holds while the count stays the same. A DELETE without WHERE on them would not be counted
    // (SQLite empties such a table without visiting its rows): the server makes none.
    std::uint64_t accountsVersion() const { return accountsVersion_.load(std::memory_order_relaxed); }

private:
    static void rowChanged(void* self, int operation, const char* database, const char* table, long long rowId);

    std::recursive_mutex mutex_;
    std::atomic<int> waiting_ = 0;         // threads inside lock() that do not hold it yet
    std::atomic<std::uint64_t> taken_ = 0; // times lock() took the lock
    std::atomic<std::uint64_t> accountsVersion_ = 0;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> cache_; // finalized before the connection closes
};

} // namespace stowra::devserver
