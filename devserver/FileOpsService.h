// Server-side file management: copy (into a folder, keeping the name), move and rename, delete (whole
// trees) and the edit permission. Rights, locks and running copies are checked here. Called on request
// threads; a copy with a configured delay finishes on a worker that the server joins when it stops.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"
#include "devserver/StorageKey.h"

#include <httplib.h>

#include <mutex>
#include <thread>
#include <vector>

namespace stowra::devserver {

class FileOpsService {
public:
    explicit FileOpsService(ServerContext& ctx) : ctx_(ctx) {}
    ~FileOpsService();

    void copy(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& dest);
    void move(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& target);
    void remove(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);
    void changePermission(const httplib::Request& req, httplib::Response& res, const Account& account,
                          const StorageKey& key);

private:
    // The key a source header names. The HTTP library has percent-decoded the header value once
    // already, which undoes the client's one escaping; decoding again would turn a name such as
    // "%41" into "A" and act on another item.
    static std::optional<StorageKey> sourceKey(const std::string& header);

    ServerContext& ctx_;
    std::mutex workersMutex_;
    std::vector<std::thread> workers_;
};

} // namespace stowra::devserver
