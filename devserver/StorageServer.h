// stowra-devserver's HTTP(S) front: binds the storage port (and an optional login port), checks every
// storage request's account, routes it to the services and adds the account's policy headers to the
// answer. start() and stop() belong to the owning (main) thread; requests run on the pool's threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/AdminService.h"
#include "devserver/FileOpsService.h"
#include "devserver/ListingService.h"
#include "devserver/LoginService.h"
#include "devserver/NetPrintService.h"
#include "devserver/PublishService.h"
#include "devserver/RequestBody.h"
#include "devserver/ServerContext.h"
#include "devserver/ServerOptions.h"
#include "devserver/TransferService.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <thread>

namespace stowra::devserver {

class StorageServer {
public:
    explicit StorageServer(ServerOptions options);
    ~StorageServer();
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // Prepares the data folder, the database and TLS, binds the ports and writes the port file.
    bool start(std::string& error);
    // Serves until stop() (from another thread or a signal handler's helper thread).
    void run();
    void stop();

    int port() const { return port_; }
    int loginPort() const { return loginPort_; }
    std::string scheme() const { return options_.tls ? "https" : "http"; }
    const std::string& adminToken() const { return adminToken_; }
    ServerContext& context() { return *ctx_; }

private:
    std::unique_ptr<httplib::Server> makeServer(std::string& error);
    void configure(httplib::Server& server);
    httplib::Server::HandlerResponse applyFault(const httplib::Request& req, httplib::Response& res);
    // Reshapes a finished answer for the faults that act on the body (short piece, cut body).
    static void shapeAnswer(httplib::Response& res);
    void route(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void storage(const httplib::Request& req, httplib::Response& res, RequestBody& body, const Account& account);
    std::optional<Account> identify(const httplib::Request& req);
    std::optional<Account> authenticate(const httplib::Request& req, httplib::Response& res);
    void decorate(httplib::Response& res, const std::optional<Account>& account);

    ServerOptions options_;
    std::unique_ptr<ServerContext> ctx_;
    std::unique_ptr<LoginService> login_;
    std::unique_ptr<ListingService> listing_;
    std::unique_ptr<TransferService> transfer_;
    std::unique_ptr<FileOpsService> fileOps_;
    std::unique_ptr<PublishService> publish_;
    std::unique_ptr<NetPrintService> netPrint_;
    std::unique_ptr<AdminService> admin_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<httplib::Server> loginServer_;
    std::thread loginThread_;
    std::string adminToken_;
    int port_ = 0;
    int loginPort_ = 0;
};

} // namespace stowra::devserver
