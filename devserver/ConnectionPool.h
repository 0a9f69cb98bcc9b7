// The accepted connections of every listener and the workers that answer them. A connection waiting
// for its next request is parked in an epoll set and holds no worker, so idle keep-alive clients cannot
// keep anyone else waiting; parked connections are closed after the keep-alive time. Requests run on
// the workers, one connection per worker at a time. adopt() is called on the listeners' threads,
// shutdown() once from the stopping thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace stowra::devserver {

class ConnectionStream;
class PooledHttpServer;

class ConnectionPool {
public:
    struct Settings {
        int workers = 64;
        std::chrono::milliseconds keepAlive{10000}; // a parked connection is closed after this
        std::chrono::milliseconds ioTimeout{60000}; // one read or write of a running request
    };

    explicit ConnectionPool(Settings settings);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Takes an accepted socket; its requests go to server, over TLS when tls is set.
    void adopt(int fd, SSL_CTX* tls, PooledHttpServer& server);
    // Closes parked connections, answers requests already read with a closing answer, waits up to
    // grace for running requests, then cuts their sockets and waits a little more. False when a worker
    // was still running after that (the caller then ends the process without tearing down).
    bool shutdown(std::chrono::milliseconds grace);

private:
    struct Connection {
        std::unique_ptr<ConnectionStream> stream;
        PooledHttpServer* server = nullptr;
        bool registered = false; // in the epoll set (armed or not)
        bool parked = false;     // armed and listed in idle_
        std::chrono::steady_clock::time_point parkedAt;
        std::list<Connection*>::iterator idlePos;
    };

    void pollLoop();
    void workLoop();
    void serve(Connection* c);
    // Whether the next request on stream arrives within a moment (and no one else waits for a worker).
    bool nextRequestSoon(ConnectionStream& stream);
    // Under mutex_: arms c for its next request, or closes it when stopping.
    void park(Connection* c);
    // Under mutex_.
    void unpark(Connection* c);
    void close(Connection* c);
    void wakePoller();

    Settings settings_;
    int epoll_ = -1;
    int wake_ = -1; // eventfd that interrupts the poller
    std::mutex mutex_;
    std::condition_variable readyChanged_; // workers wait for ready_ (or the end)
    std::condition_variable busyChanged_;  // shutdown waits for busy_ to empty
    std::deque<Connection*> ready_;        // a request has arrived; waiting for a worker
    std::list<Connection*> idle_;          // parked, oldest first
    std::set<Connection*> busy_;           // on a worker
    bool stopping_ = false;
    bool finished_ = false; // workers leave
    std::thread poller_;
    std::vector<std::thread> workers_;
};

} // namespace stowra::devserver
