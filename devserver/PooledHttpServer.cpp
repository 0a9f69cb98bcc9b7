#include "devserver/PooledHttpServer.h"

#include "devserver/ConnectionPool.h"

namespace stowra::devserver {

namespace {

// The listener's accept loop hands each socket over at once; handing over never blocks.
class HandOverQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

} // namespace

PooledHttpServer::PooledHttpServer(ConnectionPool& pool, SSL_CTX* tls)
    : pool_(pool), tls_(tls)
{
    new_task_queue = [] { return new HandOverQueue; };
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
