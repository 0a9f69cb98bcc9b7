// stowra-devserver's HTTP(S) front: binds the storage port (and an optional login port) and the admin
// interface's own port, checks every storage request's account, routes it to the services and adds the
// account's policy headers to the answer. start() and run() belong to the owning (main) thread, stop()
// to any other; requests of every port run on one connection pool's workers.
#pragma once

#include "devserver/Account.h"
#include "devserver/AdminService.h"
#include "devserver/AdminToken.h"
#include "devserver/ConnectionPool.h"
#include "devserver/FileOpsService.h"
#include "devserver/ListingService.h"
#include "devserver/LoginService.h"
#include "devserver/NetPrintService.h"
#include "devserver/PooledHttpServer.h"
#include "devserver/PublishService.h"
#include "devserver/RequestBody.h"
#include "devserver/ServerContext.h"
#include "devserver/ServerOptions.h"
#include "devserver/TlsContext.h"
#include "devserver/TransferService.h"

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace stowra::devserver {

class StorageServer {
public:
    explicit StorageServer(ServerOptions options);
    ~StorageServer();
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // Prepares the data folder, the database and TLS, binds the ports and writes the port files.
    bool start(std::string& error);
    // Serves until stop() (from another thread or a signal handler's helper thread), then ends the
    // connections. False when a request was still running after the grace time: the caller must then
    // end the process without tearing the server down.
    bool run();
    // Stops accepting; run() then closes idle connections and gives running requests a short grace.
    void stop();

    int port() const { return port_; }
    int loginPort() const { return loginPort_; }
    int adminPort() const { return adminPort_; }
    std::string scheme() const { return options_.tls ? "https" : "http"; }
    ServerContext& context() { return *ctx_; }

private:
    std::unique_ptr<PooledHttpServer> makeListener();
    void configure(httplib::Server& server);
    void configureAdmin(httplib::Server& server);
    httplib::Server::HandlerResponse applyFault(const httplib::Request& req, httplib::Response& res);
    // Reshapes a finished answer for the faults that act on the body (short piece, cut body).
    static void shapeAnswer(httplib::Response& res);
    void route(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    // Whether the request goes to the transfers' download or upload (which take the lock handed on).
    static bool isTransfer(const httplib::Request& req, const StorageKey& key);
    // The key of an upload's status query (a GET of a file with md5=), none for any other request.
    static std::optional<StorageKey> statusQueryKey(const httplib::Request& req);
    void storage(const httplib::Request& req, httplib::Response& res, RequestBody& body, const Account& account,
                 Database::Held held);
    // The account of the request's session, or none; held keeps the lock when it was taken for the look-up.
    std::optional<Account> identify(const httplib::Request& req, Database::Held& held);
    // The signed-in account, or none with the refusal answered. held keeps the lock taken for the check
    // when there is an account.
    std::optional<Account> authenticate(const httplib::Request& req, httplib::Response& res, Database::Held& held);
    void decorate(httplib::Response& res, const std::optional<Account>& account);

    ServerOptions options_;
    std::unique_ptr<ServerContext> ctx_;
    std::unique_ptr<LoginService> login_;
    std::unique_ptr<ListingService> listing_;
    std::unique_ptr<TransferService> transfer_;
    std::unique_ptr<FileOpsService> fileOps_;
    std::unique_ptr<PublishService> publish_;
    std::unique_ptr<NetPrintService> netPrint_;
    std::unique_ptr<AdminToken> adminToken_;
    std::unique_ptr<AdminService> admin_;
    std::unique_ptr<TlsContext> tls_;
    std::unique_ptr<ConnectionPool> pool_;
    std::unique_ptr<PooledHttpServer> server_;
    std::unique_ptr<PooledHttpServer> loginServer_;
    std::unique_ptr<PooledHttpServer> adminServer_;
    int port_ = 0;
    int loginPort_ = 0;
    int adminPort_ = 0;
    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopRequested_ = false;
    int listenersEnded_ = 0;
};

} // namespace stowra::devserver
