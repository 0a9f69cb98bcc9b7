// Folder listings (XML) and searches (CSV rows of 23 columns). Both answers honour "range" so a client
// can read a large answer in pieces; a rendering is kept until its folder (a search: its area) changes,
// so those pieces are cut from one rendering. Called on request threads.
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
    // Appends the <Contents> element of one item.
    void addContents(std::string& out, const Account& account, const Item& item, const std::string& fatherId,
                     bool manager);
    std::string csvRow(const Item& item);
    // The kept rendering for key at version, or the one render() makes (kept unless a copy is running,
    // whose progress shows in listings without changing a version). Under the database lock.
    template <typename Render>
    std::shared_ptr<const std::string> rendering(const std::string& key, std::uint64_t version, Render&& render);

    ServerContext& ctx_;
};

} // namespace stowra::devserver
