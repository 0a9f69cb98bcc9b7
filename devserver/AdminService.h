// The admin interface for tests and demos: accounts, devices, shared folders, policies, notices, limits,
// the clock, item attributes and faults, changed without a restart. Served on its own listener only,
// never on the storage port, and only with the token kept in the data folder ("X-Admin-Token"), which
// it can also rotate. Called on request threads.
#pragma once

#include "devserver/AdminToken.h"
#include "devserver/RequestBody.h"
#include "devserver/ServerContext.h"

#include <httplib.h>

#include <string>

namespace stowra::devserver {

class AdminService {
public:
    static constexpr const char* kPrefix = "/admin/";

    AdminService(ServerContext& ctx, AdminToken& token) : ctx_(ctx), token_(token) {}

    void handle(const httplib::Request& req, httplib::Response& res, RequestBody& body);

    // Creates a shared folder (its top-level item too); used by the demo seeding as well.
    static bool makeShare(ServerContext& ctx, std::int64_t company, const std::string& name, std::string& error);
    // Creates a user's fixed folders (Photos, Memo, Recorder and the favourites folder) when missing.
    static void makeStandardFolders(ServerContext& ctx, std::int64_t company, std::int64_t userId);

private:
    ServerContext& ctx_;
    AdminToken& token_;
};

} // namespace stowra::devserver
