// Companies, users, their devices, sign-in sessions and shared folder membership. Every call expects the
// caller to hold the database lock, or the reader the store was made for (and then only reads).
#pragma once

#include "devserver/Account.h"
#include "devserver/Crypto.h"
#include "devserver/Database.h"
#include "devserver/SessionCache.h"

#include <optional>
#include <vector>

namespace stowra::devserver {

struct StoredPassword {
    std::int64_t userId = 0;
    PasswordHash hash;
};

struct NewSession {
    std::string token;   // VarID
    std::string userKey; // UserKey; both are kept only as digests
};

// How long sessions live: unused for idleSeconds, or maxSeconds after the sign-in, they end.
struct SessionRules {
    std::int64_t now = 0;
    std::int64_t idleSeconds = 0;
    std::int64_t maxSeconds = 0;
};

// "ZulID:VarID:KigyoID:UserKey" read apart, its two keys also as the digests they are stored as.
struct AuthorizationKey {
    std::int64_t userId = 0;
    std::int64_t companyId = 0;
    std::string tokenDigest;
    std::string userKey;
    std::string userKeyDigest;
};

struct ShareMembership {
    std::string shareName;
    bool manager = false;
};

class AccountStore {
public:
    explicit AccountStore(Database& db) : db_(db) {}

    std::int64_t ensureCompany(const std::string& code, const std::string& name);
    std::optional<std::int64_t> companyId(const std::string& code);
    bool setCompanyDevicePolicy(std::int64_t company, bool requireDevice, bool autoRegister);

    // Creates the user or, when it exists, replaces the password (closing its sessions) and the given fields.
    // Hashes are computed by the caller before it takes the database lock.
    std::optional<std::int64_t> putUser(std::int64_t company, const std::string& name, const PasswordHash& password,
                                        const std::string& displayName, std::int64_t quota);
    // Suspending closes the account's sessions.
    bool setSuspended(std::int64_t userId, bool suspended);
    bool setQuota(std::int64_t userId, std::int64_t quota);
    // Closes every session of the account.
    bool setPassword(std::int64_t userId, const PasswordHash& password);
    std::optional<std::int64_t> userId(std::int64_t company, const std::string& name);

    // The stored hash of a company's user, to be checked outside the database lock.
    std::optional<StoredPassword> storedPassword(const std::string& companyCode, const std::string& userName);
    std::optional<StoredPassword> storedPassword(std::int64_t userId);
    // The account of a live session with that account key (the password change's address).
    std::optional<Account> byUserKey(const std::string& userKey, const SessionRules& rules);
    std::optional<Account> byUserId(std::int64_t userId);

    bool hasDevice(std::int64_t userId, const std::string& deviceId);
    bool addDevice(std::int64_t userId, const std::string& deviceId);
    bool removeDevice(std::int64_t userId, const std::string& deviceId);

    NewSession openSession(std::int64_t userId, const std::string& deviceId, std::int64_t now);
    // Reads the header apart and works out its digests; needs no database (nor its lock). None when it is
    // not of that form.
    static std::optional<AuthorizationKey> parseAuthorization(const std::string& header);
    // None unless all four parts belong to one live session. An expired session is closed and answers as
    // an unknown one.
    std::optional<Account> resolveAuthorization(const AuthorizationKey& key, const SessionRules& rules);
    // The same without writing, for a reader: none also when the check would write (the session is due
    // its last-use write, or has expired and is to be closed) or the account is suspended; the caller
    // then asks resolveAuthorization under the lock, which answers every such case.
    std::optional<Account> liveAuthorization(const AuthorizationKey& key, const SessionRules& rules);
    void closeSessions(std::int64_t userId);

    std::int64_t ensureShare(std::int64_t company, const std::string& name);
    bool setMember(std::int64_t share, std::int64_t userId, bool manager);
    bool removeMember(std::int64_t share, std::int64_t userId);
    std::vector<ShareMembership> memberships(std::int64_t userId);
    std::optional<ShareMembership> membership(std::int64_t userId, const std::string& shareName);

private:
    std::optional<Account> readAccount(const char* where, const std::string& a, const std::string& b = {});
    // The user of the session whose column (token or user_key) holds digest, when it is still live; its
    // account goes to account (in the same query) when asked for and found.
    // When times is given, the session's sign-in and last use (as written now) go there. Without
    // mayWrite, a session that would be written (closed or its last use) gives none instead.
    std::optional<std::int64_t> liveSession(const char* column, const std::string& digest, const SessionRules& rules,
                                            std::string* userKeyDigest = nullptr,
                                            std::optional<Account>* account = nullptr,
                                            SessionCache::Session* times = nullptr, bool mayWrite = true);
    // Whether the four parts of key name the session user, keyDigest and acc were read for.
    static bool belongsTo(const AuthorizationKey& key, std::int64_t user, const std::string& keyDigest,
                          const Account& acc);
    Database& db_;
    SessionCache sessions_; // of resolveAuthorization
};

} // namespace stowra::devserver
