/*
 * Reads and writes companies, users, devices, sessions and shared folder membership as prepared
 * SQL statements on one Database. A request's header goes through parseAuthorization, which needs
 * no database, and then to liveAuthorization on a reader or resolveAuthorization under the lock;
 * both rely on liveSession, which finds the session by digest and decides whether it still lives.
 * The session cache is used by resolveAuthorization alone, together with the database's accounts
 * version. Sessions end by deletion, except that a suspension first marks them closed.
 */
#include "devserver/AccountStore.h"

#include "devserver/Crypto.h"
#include "devserver/Text.h"

namespace stowra::devserver {

namespace {

// The column order is a contract with accountFrom, which reads by position; liveSession repeats
// the same ten columns in its own query, so a change here has to be made in all three places.
const char* const kAccountSelect =
    "SELECT u.id, u.company_id, c.code, u.name, u.display_name, '', u.quota, u.suspended, "
    "c.require_device, c.auto_register_device FROM users u JOIN companies c ON c.id = u.company_id ";

} // namespace

std::int64_t AccountStore::ensureCompany(const std::string& code, const std::string& name)
{
    if (auto id = companyId(code))
        return *id;
    auto s = db_.prepare("INSERT INTO companies (code, name) VALUES (?, ?)");
    s.bind(1, code).bind(2, name);
    return s.run() ? db_.lastInsertId() : 0;
}

std::optional<std::int64_t> AccountStore::companyId(const std::string& code)
{
    auto s = db_.prepare("SELECT id FROM companies WHERE code=?");
    s.bind(1, code);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

bool AccountStore::setCompanyDevicePolicy(std::int64_t company, bool requireDevice, bool autoRegister)
{
    auto s = db_.prepare("UPDATE companies SET require_device=?, auto_register_device=? WHERE id=?");
    s.bind(1, requireDevice ? 1 : 0).bind(2, autoRegister ? 1 : 0).bind(3, company);
    return s.run();
}

std::optional<std::int64_t> AccountStore::putUser(std::int64_t company, const std::string& name, const PasswordHash& h,
                                                  const std::string& displayName, std::int64_t quota)
{
    // An existing user keeps its id, and with it the area "u" plus id that its own files lie
    // under. The password goes through setPassword rather than this UPDATE, so that the sessions
    // are closed too.
    if (auto existing = userId(company, name)) {
        auto s = db_.prepare("UPDATE users SET display_name=?, quota=? WHERE id=?");
        s.bind(1, displayName).bind(2, quota).bind(3, *existing);
        if (!s.run() || !setPassword(*existing, h))
            return std::nullopt;
        return existing;
    }
    auto s = db_.prepare("INSERT INTO users (company_id, name, display_name, pw_salt, pw_hash, pw_iterations, quota) "
                         "VALUES (?,?,?,?,?,?,?)");
    s.bind(1, company).bind(2, name).bind(3, displayName).bind(4, h.salt).bind(5, h.hash).bind(6, h.iterations);
    s.bind(7, quota);
    if (!s.run())
        return std::nullopt;
    return db_.lastInsertId();
}

bool AccountStore::setSuspended(std::int64_t user, bool suspended)
{
    auto s = db_.prepare("UPDATE users SET suspended=? WHERE id=?");
    s.bind(1, suspended ? 1 : 0).bind(2, user);
    if (!s.run())
        return false;
    // Lifting a suspension does not touch closed: the next lookup of such a session under the lock
    // finds closed without suspended and deletes the row, so the user has to sign in again.
    if (suspended) {
        // Closed for good, but kept while the suspension lasts so that they are told why they no longer work.
        auto c = db_.prepare("UPDATE sessions SET closed=1 WHERE user_id=?");
        c.bind(1, user);
        c.run();
    }
    return true;
}

bool AccountStore::setQuota(std::int64_t user, std::int64_t quota)
{
    auto s = db_.prepare("UPDATE users SET quota=? WHERE id=?");
    s.bind(1, quota).bind(2, user);
    return s.run();
}

bool AccountStore::setPassword(std::int64_t user, const PasswordHash& h)
{
    auto s = db_.prepare("UPDATE users SET pw_salt=?, pw_hash=?, pw_iterations=? WHERE id=?");
    s.bind(1, h.salt).bind(2, h.hash).bind(3, h.iterations).bind(4, user);
    if (!s.run())
        return false;
    // Whoever signed in with the old password is signed out.
    closeSessions(user);
    return true;
}

std::optional<std::int64_t> AccountStore::userId(std::int64_t company, const std::string& name)
{
    auto s = db_.prepare("SELECT id FROM users WHERE company_id=? AND name=?");
    s.bind(1, company).bind(2, name);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

namespace {

// The account from the columns of kAccountSelect, starting at column first.
Account accountFrom(SqlStatement& s, int first)
{
    Account acc;
    acc.userId = s.integer(first);
    acc.companyId = s.integer(first + 1);
    acc.companyCode = s.text(first + 2);
    acc.userName = s.text(first + 3);
    acc.displayName = s.text(first + 4);
    acc.userKey = s.text(first + 5);
    acc.quota = s.integer(first + 6);
    acc.suspended = s.integer(first + 7) != 0;
    acc.requireDevice = s.integer(first + 8) != 0;
    acc.autoRegisterDevice = s.integer(first + 9) != 0;
    return acc;
}

} // namespace

// where becomes part of the SQL text and must be a constant of this code, with its values as
// placeholders. An empty b is not bound, so a clause with a second placeholder needs a b that is
// not empty.
std::optional<Account> AccountStore::readAccount(const char* where, const std::string& a, const std::string& b)
{
    auto s = db_.prepare((std::string(kAccountSelect) + where).c_str());
    s.bind(1, a);
    if (!b.empty())
        s.bind(2, b);
    if (!s.step())
        return std::nullopt;
    return accountFrom(s, 0);
}

// The query does not look at suspended, so a suspended user's hash is returned like any other and
// the caller has to check the account.
std::optional<StoredPassword> AccountStore::storedPassword(const std::string& companyCode, const std::string& userName)
{
    auto s = db_.prepare(
        "SELECT u.id, u.pw_salt, u.pw_hash, u.pw_iterations FROM users u JOIN companies c ON c.id = u.company_id "
        "WHERE c.code=? AND u.name=?");
    s.bind(1, companyCode).bind(2, userName);
    if (!s.step())
        return std::nullopt;
    return StoredPassword{s.integer(0), PasswordHash{s.text(1), s.text(2), static_cast<int>(s.integer(3))}};
}

std::optional<StoredPassword> AccountStore::storedPassword(std::int64_t user)
{
    auto s = db_.prepare("SELECT id, pw_salt, pw_hash, pw_iterations FROM users WHERE id=?");
    s.bind(1, user);
    if (!s.step())
        return std::nullopt;
    return StoredPassword{s.integer(0), PasswordHash{s.text(1), s.text(2), static_cast<int>(s.integer(3))}};
}

std::optional<Account> AccountStore::byUserKey(const std::string& userKey, const SessionRules& rules)
{
    if (userKey.empty())
        return std::nullopt;
    // The table holds only the key's digest, so the lookup hashes first. A session closed by a
    // suspension still gives its user here, and the account comes back with suspended set.
    auto user = liveSession("user_key", Crypto::sha256Hex(userKey), rules);
    if (!user)
        return std::nullopt;
    auto acc = byUserId(*user);
    if (acc)
        acc->userKey = userKey;
    return acc;
}

std::optional<Account> AccountStore::byUserId(std::int64_t user)
{
    return readAccount("WHERE u.id=?", std::to_string(user));
}

bool AccountStore::hasDevice(std::int64_t user, const std::string& deviceId)
{
    auto s = db_.prepare("SELECT 1 FROM devices WHERE user_id=? AND device_id=?");
    s.bind(1, user).bind(2, deviceId);
    return s.step();
}

bool AccountStore::addDevice(std::int64_t user, const std::string& deviceId)
{
    auto s = db_.prepare("INSERT OR IGNORE INTO devices (user_id, device_id) VALUES (?, ?)");
    s.bind(1, user).bind(2, deviceId);
    return s.run();
}

bool AccountStore::removeDevice(std::int64_t user, const std::string& deviceId)
{
    auto s = db_.prepare("DELETE FROM devices WHERE user_id=? AND device_id=?");
    s.bind(1, user).bind(2, deviceId);
    return s.run();
}

// The caller must pass on the returned token and key, as they cannot be read back later. Both time
// columns start at now, which starts the idle and the total limit together. A failed insert gives
// a session with both strings empty.
NewSession AccountStore::openSession(std::int64_t user, const std::string& deviceId, std::int64_t now)
{
    NewSession session{Crypto::randomHex(16), Crypto::randomHex(16)};
    auto s = db_.prepare(
        "INSERT INTO sessions (token, user_key, user_id, device_id, created, last_used) VALUES (?,?,?,?,?,?)");
    s.bind(1, Crypto::sha256Hex(session.token)).bind(2, Crypto::sha256Hex(session.userKey)).bind(3, user);
    s.bind(4, deviceId).bind(5, now).bind(6, now);
    return s.run() ? session : NewSession{};
}

// column is placed into the SQL text, so it must be one of the constants the callers pass, "token"
// or "user_key". The outcomes are settled in order: closed by a suspension, ended, due for a
// last-use write, or simply live.
std::optional<std::int64_t> AccountStore::liveSession(const char* column, const std::string& digest,
                                                      const SessionRules& rules, std::string* userKeyDigest,
                                                      std::optional<Account>* account, SessionCache::Session* times,
                                                      bool mayWrite)
{
    // The account's columns come along (as kAccountSelect has them, from column 6), so a request's
    // session and account cost one query; a user without a company has none, as byUserId gives.
    auto s = db_.prepare((std::string("SELECT s.user_id, s.created, s.last_used, s.user_key, s.closed, u.suspended, "
                                      "u.id, u.company_id, c.code, u.name, u.display_name, '', u.quota, u.suspended, "
                                      "c.require_device, c.auto_register_device, c.id IS NOT NULL "
                                      "FROM sessions s JOIN users u ON u.id = s.user_id "
                                      "LEFT JOIN companies c ON c.id = u.company_id WHERE s.") +
                          column + "=?")
                             .c_str());
    s.bind(1, digest);
    if (!s.step())
        return std::nullopt;
    // Column 16 tells whether the LEFT JOIN found a company. Without one the account stays empty,
    // yet the session's user can still be returned, so callers check both.
    if (account && s.integer(16) != 0)
        *account = accountFrom(s, 6);
    std::int64_t user = s.integer(0), created = s.integer(1), lastUsed = s.integer(2);
    if (userKeyDigest)
        *userKeyDigest = s.text(3);
    bool closed = s.integer(4) != 0, suspended = s.integer(5) != 0;
    // Everything needed has been copied out, so the read is finished before the DELETE or UPDATE
    // below writes to the same table.
    s.reset();
    if (closed && suspended)
        return mayWrite ? std::optional(user) : std::nullopt; // the caller refuses it as suspended
    // The limits themselves still count as live: with idleSeconds 1800, a session last used 1800
    // seconds ago goes on and one of 1801 ends. last_used can lag behind the real use, since uses
    // within kLastUseWriteSeconds of it are not written, so the idle limit may strike a little
    // early.
    const bool ended = closed || rules.now - lastUsed > rules.idleSeconds || rules.now - created > rules.maxSeconds;
    // A reader gives up on precisely the sessions that the code below would delete or update, so
    // nothing past this line writes for it.
    if (!mayWrite && (ended || rules.now - lastUsed >= SessionCache::kLastUseWriteSeconds))
        return std::nullopt;
    std::string where = std::string(" WHERE ") + column + "=?";
    if (ended) {
        auto d = db_.prepare(("DELETE FROM sessions" + where).c_str());
        d.bind(1, digest);
        d.run();
        return std::nullopt;
    }
    // A write per minute at most: enough to measure idleness, without one for every ranged piece.
    if (rules.now - lastUsed >= SessionCache::kLastUseWriteSeconds) {
        auto u = db_.prepare(("UPDATE sessions SET last_used=?" + where).c_str());
        u.bind(1, rules.now).bind(2, digest);
        if (u.run())
            lastUsed = rules.now;
    }
    if (times) {
        times->created = created;
        times->lastUsed = lastUsed;
    }
    return user;
}

std::optional<AuthorizationKey> AccountStore::parseAuthorization(const std::string& header)
{
    // The first three parts end at a colon and the fourth takes the rest, colons included:
    // "7:abc:3:k:9" gives 7, abc, 3 and "k:9". A header with fewer than three colons is refused.
    std::string parts[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t colon = header.find(':', start);
        if (i < 3 && colon == std::string::npos)
            return std::nullopt;
        parts[i] = header.substr(start, i < 3 ? colon - start : std::string::npos);
        start = colon + 1;
    }
    auto zul = Text::parseInt(parts[0]);
    auto kigyo = Text::parseInt(parts[2]);
    if (!zul || !kigyo || parts[1].empty() || parts[3].empty())
        return std::nullopt;
    return AuthorizationKey{*zul, *kigyo, Crypto::sha256Hex(parts[1]), parts[3], Crypto::sha256Hex(parts[3])};
}

bool AccountStore::belongsTo(const AuthorizationKey& key, std::int64_t user, const std::string& keyDigest,
                             const Account& acc)
{
    // A live token is not enough: user, company and user key have to match the session it names.
    // The digests are compared in constant time, so the duration does not tell how much of them
    // agreed.
    return user == key.userId && Crypto::constantTimeEquals(keyDigest, key.userKeyDigest) &&
           acc.companyId == key.companyId;
}

std::optional<Account> AccountStore::liveAuthorization(const AuthorizationKey& key, const SessionRules& rules)
{
    std::string keyDigest;
    std::optional<Account> acc;
    // Goes to the tables each time and leaves sessions_ untouched. With mayWrite false,
    // liveSession runs no statement but its SELECT.
    auto user = liveSession("token", key.tokenDigest, rules, &keyDigest, &acc, nullptr, /*mayWrite=*/false);
    if (!user || !acc || acc->suspended || !belongsTo(key, *user, keyDigest, *acc))
        return std::nullopt;
    acc->userKey = key.userKey;
    return acc;
}

std::optional<Account> AccountStore::resolveAuthorization(const AuthorizationKey& key, const SessionRules& rules)
{
    // A hit saves the query, but the other parts of the key are compared again, since the digest
    // looked up covers the token alone. A mismatch is final and does not fall back to the tables.
    if (const auto* kept = sessions_.find(key.tokenDigest, db_.accountsVersion(), rules)) {
        if (!belongsTo(key, kept->userId, kept->userKeyDigest, kept->account))
            return std::nullopt;
        Account acc = kept->account;
        acc.userKey = key.userKey;
        return acc;
    }
    SessionCache::Session read;
    std::optional<Account> acc;
    auto user = liveSession("token", key.tokenDigest, rules, &read.userKeyDigest, &acc, &read);
    // A suspended account passes this test and is returned with suspended set, which lets the
    // caller refuse it with that reason.
    if (!user || !acc || !belongsTo(key, *user, read.userKeyDigest, *acc))
        return std::nullopt;
    // Only a live session of an account in good standing is kept, as the tables stand after any write
    // this check made.
    if (!acc->suspended) {
        read.userId = *user;
        read.account = *acc;
        sessions_.keep(key.tokenDigest, std::move(read), db_.accountsVersion());
    }
    // Set only after the copy for the cache was made, so this request's plain key does not go into
    // the kept entry.
    acc->userKey = key.userKey;
    return acc;
}

void AccountStore::closeSessions(std::int64_t user)
{
    auto s = db_.prepare("DELETE FROM sessions WHERE user_id=?");
    s.bind(1, user);
    s.run();
}

std::int64_t AccountStore::ensureShare(std::int64_t company, const std::string& name)
{
    auto q = db_.prepare("SELECT id FROM shares WHERE company_id=? AND name=?");
    q.bind(1, company).bind(2, name);
    if (q.step())
        return q.integer(0);
    auto s = db_.prepare("INSERT INTO shares (company_id, name) VALUES (?, ?)");
    s.bind(1, company).bind(2, name);
    return s.run() ? db_.lastInsertId() : 0;
}

bool AccountStore::setMember(std::int64_t share, std::int64_t user, bool manager)
{
    // OR REPLACE lets one call serve for joining and for changing: a row that clashes with an
    // existing one takes its place, with the new manager flag.
    auto s = db_.prepare("INSERT OR REPLACE INTO share_members (share_id, user_id, is_manager) VALUES (?,?,?)");
    s.bind(1, share).bind(2, user).bind(3, manager ? 1 : 0);
    return s.run();
}

bool AccountStore::removeMember(std::int64_t share, std::int64_t user)
{
    auto s = db_.prepare("DELETE FROM share_members WHERE share_id=? AND user_id=?");
    s.bind(1, share).bind(2, user);
    return s.run();
}

std::vector<ShareMembership> AccountStore::memberships(std::int64_t user)
{
    auto s = db_.prepare(
        "SELECT s.name, m.is_manager FROM share_members m JOIN shares s ON s.id = m.share_id WHERE m.user_id=? "
        "ORDER BY s.name");
    s.bind(1, user);
    std::vector<ShareMembership> out;
    while (s.step())
        out.push_back({s.text(0), s.integer(1) != 0});
    return out;
}

std::optional<ShareMembership> AccountStore::membership(std::int64_t user, const std::string& shareName)
{
    auto s = db_.prepare("SELECT s.name, m.is_manager FROM share_members m JOIN shares s ON s.id = m.share_id "
                         "WHERE m.user_id=? AND s.name=?");
    s.bind(1, user).bind(2, shareName);
    if (s.step())
        return ShareMembership{s.text(0), s.integer(1) != 0};
    return std::nullopt;
}

} // namespace stowra::devserver
