#include "devserver/AccountStore.h"

#include "devserver/Crypto.h"
#include "devserver/Text.h"

#include <ctime>

namespace stowra::devserver {

namespace {

const char* const kAccountSelect =
    "SELECT u.id, u.company_id, c.code, u.name, u.display_name, u.user_key, u.quota, u.suspended, "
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

std::optional<std::int64_t> AccountStore::putUser(std::int64_t company, const std::string& name,
                                                  const std::string& password, const std::string& displayName,
                                                  std::int64_t quota)
{
    PasswordHash h = Crypto::hashPassword(password);
    if (auto existing = userId(company, name)) {
        auto s = db_.prepare(
            "UPDATE users SET display_name=?, pw_salt=?, pw_hash=?, pw_iterations=?, quota=? WHERE id=?");
        s.bind(1, displayName).bind(2, h.salt).bind(3, h.hash).bind(4, h.iterations).bind(5, quota).bind(6, *existing);
        if (!s.run())
            return std::nullopt;
        return existing;
    }
    auto s = db_.prepare(
        "INSERT INTO users (company_id, name, display_name, pw_salt, pw_hash, pw_iterations, quota, user_key) "
        "VALUES (?,?,?,?,?,?,?,?)");
    s.bind(1, company).bind(2, name).bind(3, displayName).bind(4, h.salt).bind(5, h.hash).bind(6, h.iterations);
    s.bind(7, quota).bind(8, Crypto::randomHex(16));
    if (!s.run())
        return std::nullopt;
    return db_.lastInsertId();
}

bool AccountStore::setSuspended(std::int64_t user, bool suspended)
{
    auto s = db_.prepare("UPDATE users SET suspended=? WHERE id=?");
    s.bind(1, suspended ? 1 : 0).bind(2, user);
    return s.run();
}

bool AccountStore::setQuota(std::int64_t user, std::int64_t quota)
{
    auto s = db_.prepare("UPDATE users SET quota=? WHERE id=?");
    s.bind(1, quota).bind(2, user);
    return s.run();
}

bool AccountStore::setPassword(std::int64_t user, const std::string& password)
{
    PasswordHash h = Crypto::hashPassword(password);
    auto s = db_.prepare("UPDATE users SET pw_salt=?, pw_hash=?, pw_iterations=? WHERE id=?");
    s.bind(1, h.salt).bind(2, h.hash).bind(3, h.iterations).bind(4, user);
    return s.run();
}

std::optional<std::int64_t> AccountStore::userId(std::int64_t company, const std::string& name)
{
    auto s = db_.prepare("SELECT id FROM users WHERE company_id=? AND name=?");
    s.bind(1, company).bind(2, name);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

std::optional<Account> AccountStore::readAccount(const char* where, const std::string& a, const std::string& b)
{
    auto s = db_.prepare((std::string(kAccountSelect) + where).c_str());
    s.bind(1, a);
    if (!b.empty())
        s.bind(2, b);
    if (!s.step())
        return std::nullopt;
    Account acc;
    acc.userId = s.integer(0);
    acc.companyId = s.integer(1);
    acc.companyCode = s.text(2);
    acc.userName = s.text(3);
    acc.displayName = s.text(4);
    acc.userKey = s.text(5);
    acc.quota = s.integer(6);
    acc.suspended = s.integer(7) != 0;
    acc.requireDevice = s.integer(8) != 0;
    acc.autoRegisterDevice = s.integer(9) != 0;
    return acc;
}

std::optional<Account> AccountStore::checkPassword(const std::string& companyCode, const std::string& userName,
                                                   const std::string& password)
{
    auto s = db_.prepare(
        "SELECT u.id, u.pw_salt, u.pw_hash, u.pw_iterations FROM users u JOIN companies c ON c.id = u.company_id "
        "WHERE c.code=? AND u.name=?");
    s.bind(1, companyCode).bind(2, userName);
    if (!s.step()) {
        // Spend the same work as a real check so that unknown names cannot be told apart by timing.
        Crypto::verifyPassword(password, Crypto::hashPassword("x"));
        return std::nullopt;
    }
    PasswordHash stored{s.text(1), s.text(2), static_cast<int>(s.integer(3))};
    std::int64_t id = s.integer(0);
    if (!Crypto::verifyPassword(password, stored))
        return std::nullopt;
    return byUserId(id);
}

std::optional<Account> AccountStore::byUserKey(const std::string& userKey)
{
    return readAccount("WHERE u.user_key=?", userKey);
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

std::string AccountStore::openSession(std::int64_t user, const std::string& deviceId)
{
    // Only a digest of the session token is stored: the database alone does not let anyone sign in.
    std::string token = Crypto::randomHex(16);
    auto s = db_.prepare("INSERT INTO sessions (token, user_id, device_id, created) VALUES (?,?,?,?)");
    s.bind(1, Crypto::sha256Hex(token)).bind(2, user).bind(3, deviceId).bind(4, static_cast<std::int64_t>(std::time(nullptr)));
    return s.run() ? token : std::string();
}

std::optional<Account> AccountStore::resolveAuthorization(const std::string& header)
{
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
    auto s = db_.prepare("SELECT user_id FROM sessions WHERE token=?");
    s.bind(1, Crypto::sha256Hex(parts[1]));
    if (!s.step() || s.integer(0) != *zul)
        return std::nullopt;
    auto acc = byUserId(*zul);
    if (!acc || acc->companyId != *kigyo || !Crypto::constantTimeEquals(acc->userKey, parts[3]))
        return std::nullopt;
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
    auto s = db_.prepare(
        "SELECT s.name, m.is_manager FROM share_members m JOIN shares s ON s.id = m.share_id "
        "WHERE m.user_id=? AND s.name=?");
    s.bind(1, user).bind(2, shareName);
    if (s.step())
        return ShareMembership{s.text(0), s.integer(1) != 0};
    return std::nullopt;
}

} // namespace stowra::devserver
