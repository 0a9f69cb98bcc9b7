// Prepared statements kept for reuse, keyed by their SQL text: parsing a statement costs more than
// running most of ours. A statement in use is taken out, so nested use of the same SQL gets its own.
// Thread-safe; the statements themselves are used under the database lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace stowra::devserver {

class StatementCache {
public:
    ~StatementCache();
    sqlite3_stmt* take(sqlite3* db, const std::string& sql);
    void giveBack(const std::string& sql, sqlite3_stmt* stmt);

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<sqlite3_stmt*>> free_;
};

} // namespace stowra::devserver
