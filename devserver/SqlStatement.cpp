/*
 * Wraps one SQLite statement from preparation to release: bind the parameters, step or run, read
 * the columns of the current row, and reset before binding again. A statement that could not be
 * prepared leaves stmt_ null; binding then does nothing, step and run return false, and columns
 * read as empty, null or 0, so a chain of calls needs no check in between.
 */
#include "devserver/SqlStatement.h"

#include "devserver/StatementCache.h"

#include <sqlite3.h>

#include <cstdio>

namespace stowra::devserver {

SqlStatement::SqlStatement(sqlite3* db, const char* sql) : db_(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "devserver: cannot prepare statement: %s\n", sqlite3_errmsg(db));
        stmt_ = nullptr;
    }
}

SqlStatement::SqlStatement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache, std::string sql)
    : db_(db), stmt_(stmt), cache_(cache), sql_(std::move(sql))
{
}

SqlStatement::~SqlStatement()
{
    if (!stmt_)
        return;
    if (cache_) {
        // The next user must find neither a half-read result nor old parameters; clearing is a
        // separate call because sqlite3_reset keeps the bindings.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        cache_->giveBack(sql_, stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), failed_(other.failed_), cache_(other.cache_), sql_(std::move(other.sql_))
{
    // Leaves the source with nothing to release, so one statement is not finalized or given back
    // twice.
    other.stmt_ = nullptr;
}

SqlStatement& SqlStatement::bind(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be a temporary.
    if (stmt_)
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::int64_t value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

SqlStatement& SqlStatement::bindNull(int index)
{
    if (stmt_)
        sqlite3_bind_null(stmt_, index);
    return *this;
}

bool SqlStatement::step()
{
    if (!stmt_)
        return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        failed_ = true;
        std::fprintf(stderr, "devserver: statement failed: %s\n", sqlite3_errmsg(db_));
    }
    return false;
}

bool SqlStatement::run()
{
    if (!stmt_)
        return false;
    int rc = sqlite3_step(stmt_);
    // A statement that yields a row counts as success as well; further rows are not fetched.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "devserver: statement failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

void SqlStatement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

std::string SqlStatement::text(int column) const
{
    const unsigned char* t = stmt_ ? sqlite3_column_text(stmt_, column) : nullptr;
    if (!t)
        return {};
    // The text is fetched before its size because sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the converted form.
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> SqlStatement::optionalText(int column) const
{
    if (!stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

std::int64_t SqlStatement::integer(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

} // namespace stowra::devserver
