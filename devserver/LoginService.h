// The login server's paths: sign-in ("account/" + user name), password change ("changepassword/" +
// account key) and the notice text ("information/" + version). Called on request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"

#include <httplib.h>

#include <optional>

namespace stowra::devserver {

class LoginService {
public:
    static constexpr const char* kPrefix = "/Storage9/ZULPrivateStorage/";

    explicit LoginService(ServerContext& ctx) : ctx_(ctx) {}

    // Answers the request; gives the account it concerned when one was identified (for the policy headers).
    std::optional<Account> handle(const httplib::Request& req, httplib::Response& res);

private:
    std::optional<Account> signIn(const httplib::Request& req, httplib::Response& res, const std::string& userName);
    std::optional<Account> changePassword(const httplib::Request& req, httplib::Response& res, const std::string& key);
    void information(httplib::Response& res, const std::string& version);
    bool appKeyAccepted(const httplib::Request& req) const;
    // Seconds the account (and the client's address) must wait before another password is checked.
    std::int64_t waitBeforeTry(const httplib::Request& req, const std::string& accountKey) const;
    void failedTry(const httplib::Request& req, const std::string& accountKey);

    ServerContext& ctx_;
};

} // namespace stowra::devserver
