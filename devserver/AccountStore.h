// Companies, users, their devices, sign-in sessions and shared folder membership. Every call expects the
// caller to hold the database lock.
#pragma once

#include "devserver/Account.h"
#include "devserver/Database.h"

#include <optional>
#include <vector>

namespace stowra::devserver {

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

    // Creates the user or, when it exists, replaces the password and the given fields.
    std::optional<std::int64_t> putUser(std::int64_t company, const std::string& name, const std::string& password,
                                        const std::string& displayName, std::int64_t quota);
    bool setSuspended(std::int64_t userId, bool suspended);
    bool setQuota(std::int64_t userId, std::int64_t quota);
    bool setPassword(std::int64_t userId, const std::string& password);
    std::optional<std::int64_t> userId(std::int64_t company, const std::string& name);

    // Checks company code, user name and password; the account without device on success.
    std::optional<Account> checkPassword(const std::string& companyCode, const std::string& userName,
                                         const std::string& password);
    std::optional<Account> byUserKey(const std::string& userKey);
    std::optional<Account> byUserId(std::int64_t userId);

    bool hasDevice(std::int64_t userId, const std::string& deviceId);
    bool addDevice(std::int64_t userId, const std::string& deviceId);
    bool removeDevice(std::int64_t userId, const std::string& deviceId);

    std::string openSession(std::int64_t userId, const std::string& deviceId);
    // Resolves "ZulID:VarID:KigyoID:UserKey"; none unless all four belong to one live session.
    std::optional<Account> resolveAuthorization(const std::string& header);
    void closeSessions(std::int64_t userId);

    std::int64_t ensureShare(std::int64_t company, const std::string& name);
    bool setMember(std::int64_t share, std::int64_t userId, bool manager);
    bool removeMember(std::int64_t share, std::int64_t userId);
    std::vector<ShareMembership> memberships(std::int64_t userId);
    std::optional<ShareMembership> membership(std::int64_t userId, const std::string& shareName);

private:
    std::optional<Account> readAccount(const char* where, const std::string& a, const std::string& b = {});
    Database& db_;
};

} // namespace stowra::devserver
