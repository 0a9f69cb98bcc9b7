// Folder listings (XML) and searches (CSV rows of 23 columns). Both answers honour "range" so a client
// can read a large answer in pieces; a rendering is kept until its folder (a search: its area) changes,
// so those pieces are cut from one rendering. The rows are read under the database lock and rendered
// outside it, so the first rendering of a large folder keeps no other request waiting. Called on
// request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"
#include "devserver/StorageKey.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <vector>

namespace stowra::devserver {

class ListingService {
public:
    explicit ListingService(ServerContext& ctx) : ctx_(ctx) {}

    void list(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);
    void search(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);

private:
    // One item as an answer shows it, read under the database lock.
    struct Row {
        Item item;
        bool empty = false;   // a folder without children
        bool copying = false; // the destination of a running copy
    };
    Row rowOf(Item item); // under the database lock

    // Appends the <Contents> element of one item.
    static void addContents(std::string& out, const Account& account, const Row& row, const std::string& fatherId,
                            bool manager);
    static std::string csvRow(const Row& hit);
    // The kept rendering for key at version, or the one made by the renderer that read() gives (kept
    // under version as read() leaves it, unless a copy is running, whose progress shows in listings
    // without changing a version). Called with the database lock held; read() runs under it, the
    // rendering after the lock is let go.
    template <typename Read>
    std::shared_ptr<const std::string> rendering(Database::Held& lock, const std::string& key,
                                                 const std::uint64_t& version, Read&& read);

    ServerContext& ctx_;
    std::atomic<bool> renderingHeld_ = false; // tests: only the first rendering holds at its crash point
};

} // namespace stowra::devserver
