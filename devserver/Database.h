// The server's SQLite database: one connection shared by every request thread. A caller holds lock()
// for the whole of its read-modify-write so that each request sees and leaves a consistent state.
#pragma once

#include "devserver/SqlStatement.h"
#include "devserver/StatementCache.h"

#include <memory>

#include <mutex>
#include <string>

struct sqlite3;

namespace stowra::devserver {

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the database file and its tables; false with a message on failure.
    bool open(const std::string& file, std::string& error);

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    SqlStatement prepare(const char* sql);
    bool exec(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;

private:
    std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> cache_; // finalized before the connection closes
};

} // namespace stowra::devserver
