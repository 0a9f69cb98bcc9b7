/*
 * Lends prepared statements by SQL text: take removes one from its list or prepares a new one, and
 * giveBack appends it again, so the lists hold just the idle ones. A statement must come back
 * already reset.
 */
#include "devserver/StatementCache.h"

#include <sqlite3.h>

#include <cstdio>

namespace stowra::devserver {

StatementCache::~StatementCache()
{
    // A statement still lent out is not in free_ and is not finalized here.
    for (auto& [sql, list] : free_)
        for (auto* s : list)
            sqlite3_finalize(s);
}

sqlite3_stmt* StatementCache::take(sqlite3* db, const std::string& sql)
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = free_.find(sql);
        if (it != free_.end() && !it->second.empty()) {
            sqlite3_stmt* s = it->second.back();
            it->second.pop_back();
            return s;
        }
    }
    // Preparing happens outside the mutex, so it does not keep other threads waiting for the
    // lists.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "devserver: cannot prepare statement: %s\n", sqlite3_errmsg(db));
        return nullptr;
    }
    return s;
}

void StatementCache::giveBack(const std::string& sql, sqlite3_stmt* stmt)
{
    std::lock_guard<std::mutex> g(mutex_);
    free_[sql].push_back(stmt);
}

} // namespace stowra::devserver
