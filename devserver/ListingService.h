// Folder listings (XML) and searches (CSV rows of 23 columns). Both answers honour "range" so a client
// can read a large answer in pieces. Called on request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"
#include "devserver/StorageKey.h"

#include <httplib.h>

namespace stowra::devserver {

class ListingService {
public:
    explicit ListingService(ServerContext& ctx) : ctx_(ctx) {}

    void list(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);
    void search(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);

private:
    std::string contents(const Account& account, const Item& item, const std::string& fatherId, bool manager);
    std::string csvRow(const Item& item);

    ServerContext& ctx_;
};

} // namespace stowra::devserver
