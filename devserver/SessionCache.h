// Live sessions as the account check last read them, so that the check of a request is a lookup
// rather than a query joining three tables: with a few transfers at once, that query was most of
// the time a status query held the database lock. An entry holds only while the account tables are
// unchanged since it was read (Database::accountsVersion): a sign-in, a sign-out, a password, a
// suspension, a device or a membership drops every entry. The session's times are checked again at
// each use; an entry that is due its once-a-minute write or has expired is not used, so the check
// falls back to the database, which writes or closes as before.
//
// Thread: the caller holds the database lock.
#pragma once

#include "devserver/Account.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace stowra::devserver {

struct SessionRules;

class SessionCache {
public:
    // Kept at most; when full, every entry is dropped and the cache fills again.
    static constexpr std::size_t kMaxEntries = 4096;
    // A session's last use is written once a minute.
    static constexpr std::int64_t kLastUseWriteSeconds = 60;

    struct Session {
        std::int64_t userId = 0;
        std::string userKeyDigest;
        std::int64_t created = 0;
        std::int64_t lastUsed = 0;
        Account account; // without the user key, which each request brings
    };

    // The session of that token digest as read while the account tables stood at version, when it is
    // neither expired nor due its write of the last use under rules; none otherwise.
    const Session* find(const std::string& tokenDigest, std::uint64_t version, const SessionRules& rules);
    // Keeps a session read from the database while the account tables stood at version.
    void keep(const std::string& tokenDigest, Session session, std::uint64_t version);

private:
    std::uint64_t version_ = 0;
    std::unordered_map<std::string, Session> entries_;
};

} // namespace stowra::devserver
