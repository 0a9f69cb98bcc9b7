// An HTTP(S) listener whose accepted connections are answered by a shared ConnectionPool instead of
// the library's one-thread-per-connection queue. Routing, handlers and the library's other settings are
// the library's as usual; tls (owned by the caller, may be null) makes it speak HTTPS.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <string>

namespace stowra::devserver {

class ConnectionPool;

class PooledHttpServer : public httplib::Server {
public:
    PooledHttpServer(ConnectionPool& pool, SSL_CTX* tls);

    // Binds host:port (0 picks a free port) and listens; the port, or -1.
    int bind(const std::string& host, int port);

    // Reads one request from stream, routes it and writes the answer; false when the connection
    // cannot go on. Called on the pool's workers.
    bool serveRequest(httplib::Stream& stream, bool closeConnection, bool& connectionClosed);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionPool& pool_;
    SSL_CTX* tls_;
};

} // namespace stowra::devserver
