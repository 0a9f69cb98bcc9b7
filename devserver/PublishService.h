// Published download links: "/MAKEURL" makes a link with its validity, download limit and generated
// password; the link's page on the login server's address asks for the password and delivers the file,
// honouring expiry and the count. Called on request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/RequestBody.h"
#include "devserver/ServerContext.h"

#include <httplib.h>

namespace stowra::devserver {

class PublishService {
public:
    static constexpr const char* kPagePrefix = "/Web/Download/";

    explicit PublishService(ServerContext& ctx) : ctx_(ctx) {}

    void makeUrl(const httplib::Request& req, httplib::Response& res, const Account& account);
    // GET shows the page (or, with ?download=1 and no password, the file); POST takes the form.
    void page(const httplib::Request& req, httplib::Response& res, RequestBody& body);

private:
    ServerContext& ctx_;
};

} // namespace stowra::devserver
