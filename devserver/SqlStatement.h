// One prepared SQLite statement with typed binding and column access. Owned by the thread that made it,
// used while the database lock is held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace stowra::devserver {

class StatementCache;

class SqlStatement {
public:
    SqlStatement(sqlite3* db, const char* sql);
    // A statement borrowed from the cache: it goes back there (reset) instead of being finalized.
    SqlStatement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache, std::string sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    // Binding is 1-based like SQLite's own.
    SqlStatement& bind(int index, const std::string& value);
    SqlStatement& bind(int index, std::int64_t value);
    SqlStatement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqlStatement& bindNull(int index);

    // Steps once: true while a row is available.
    bool step();
    // Runs a statement that returns no rows; false on an error.
    bool run();
    void reset();

    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
    StatementCache* cache_ = nullptr;
    std::string sql_;
};

} // namespace stowra::devserver
