// A simulated outside print service reached through the storage server: registrations ("/NETPRINT"
// POST) with the service's refusal codes, the list of a user's registrations as "FileInfo" records,
// their removal, and the service's terms page. Called on request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"

#include <httplib.h>

namespace stowra::devserver {

class NetPrintService {
public:
    static constexpr const char* kTermsPath = "/Web/NetPrint/licence.html";

    explicit NetPrintService(ServerContext& ctx) : ctx_(ctx) {}

    void registerFile(const httplib::Request& req, httplib::Response& res, const Account& account);
    void list(const httplib::Request& req, httplib::Response& res, const Account& account);
    void remove(const httplib::Request& req, httplib::Response& res, const Account& account, const std::string& key);
    static void terms(httplib::Response& res);

private:
    ServerContext& ctx_;
};

} // namespace stowra::devserver
