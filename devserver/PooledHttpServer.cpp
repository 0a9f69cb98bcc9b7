#include "devserver/PooledHttpServer.h"

#include "devserver/ConnectionPool.h"

#include <sys/socket.h>

namespace stowra::devserver {

namespace {

// The listener's accept loop hands each socket over at once; handing over never blocks.
class HandOverQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

} // namespace

PooledHttpServer::PooledHttpServer(ConnectionPool& pool, SSL_CTX* tls) : pool_(pool), tls_(tls)
{
    new_task_queue = [] { return new HandOverQueue; };
}

int PooledHttpServer::bind(const std::string& host, int port)
{
    int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The library listens with a backlog of 5: clients that connect together beyond that have their
    // handshakes dropped and retried a second or more later. Listening again only widens the queue.
    if (bound > 0)
        ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

bool PooledHttpServer::serveRequest(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)
{
    return process_request(stream, closeConnection, connectionClosed, nullptr);
}

bool PooledHttpServer::process_and_close_socket(socket_t sock)
{
    pool_.adopt(sock, tls_, *this);
    return true;
}

} // namespace stowra::devserver
