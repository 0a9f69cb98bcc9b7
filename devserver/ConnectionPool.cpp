/*
 * Moves each connection between three states: parked in idle_ while it waits for input, queued in
 * ready_ once input arrives, and in busy_ while a worker serves it. adopt() parks a new
 * connection, the poller thread moves it to ready_, a worker takes it through serve(), and it is
 * then parked again or deleted. These lists change under mutex_, while waits and request work run
 * outside it. shutdown() depends on order: the poller is joined first so that ready_ stops
 * growing, then requests drain, then the workers are released.
 */
#include "devserver/ConnectionPool.h"

#include "devserver/ConnectionStream.h"
#include "devserver/PooledHttpServer.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace stowra::devserver {

namespace {

// Running requests that ignore the grace time have their sockets cut; this is how long they then get.
constexpr std::chrono::milliseconds kAfterCut{200};
// How long a worker waits for the next request of the connection it has just answered.
constexpr std::chrono::milliseconds kLinger{2};

} // namespace

ConnectionPool::ConnectionPool(Settings settings) : settings_(settings)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null pointer marks the wake event, since parked connections store their own address here.
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    // Started after both descriptors exist, because pollLoop() waits on them at once.
    poller_ = std::thread([this] { pollLoop(); });
    for (int i = 0; i < settings_.workers; ++i)
        workers_.emplace_back([this] { workLoop(); });
}

ConnectionPool::~ConnectionPool()
{
    // A pool that was not shut down gets no grace: requests still running have their sockets cut
    // straight away.
    if (!finished_)
        shutdown(std::chrono::milliseconds(0));
    ::close(wake_);
    ::close(epoll_);
}

void ConnectionPool::adopt(int fd, SSL_CTX* tls, PooledHttpServer& server)
{
    SSL* ssl = tls ? SSL_new(tls) : nullptr;
    // No stream owns the socket yet, so it has to be closed here; from the next step on the
    // Connection does that.
    if (tls && !ssl) {
        ::close(fd);
        return;
    }
    auto* c = new Connection;
    c->stream = std::make_unique<ConnectionStream>(fd, ssl, settings_.ioTimeout);
    c->server = &server;
    // A new connection is parked as well: it takes a worker once its first request (or TLS hello) arrives.
    std::lock_guard lock(mutex_);
    park(c);
}

void ConnectionPool::park(Connection* c)
{
    // The poller may already have left, so nobody would notice this connection's next request. It
    // is deleted here, so callers must not touch c after park().
    if (stopping_) {
        close(c);
        return;
    }
    bool wasEmpty = idle_.empty();
    c->parked = true;
    // Taken under mutex_ and appended at the end, so idle_ stays sorted by deadline and the poller
    // need only look at its front.
    c->parkedAt = std::chrono::steady_clock::now();
    c->idlePos = idle_.insert(idle_.end(), c);
    epoll_event ev{};
    // One-shot: after one event the socket is disarmed, so the worker's reading does not wake the
    // poller; the next park() arms it again. Input that arrived before the arming is still
    // reported, so a request coming in just as the worker lets go is not lost.
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = c;
    ::epoll_ctl(epoll_, c->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->stream->socket(), &ev);
    c->registered = true;
    // The poller sleeps without a deadline while nothing is parked; it must learn of this one's.
    if (wasEmpty)
        wakePoller();
}

void ConnectionPool::unpark(Connection* c)
{
    idle_.erase(c->idlePos);
    c->parked = false;
}

void ConnectionPool::close(Connection* c)
{
    // Must precede the delete, which closes the descriptor that this call needs.
    if (c->registered)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->stream->socket(), nullptr);
    delete c;
}

void ConnectionPool::wakePoller()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void ConnectionPool::pollLoop()
{
    epoll_event events[64];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // Rounded up, so 0.3 ms left sleeps 1 ms rather than spinning with 0, and clamped
                // at 0, since a negative timeout would sleep without end. With a keep-alive of 10
                // s, a connection parked 4 s ago gives 6000.
                auto left = idle_.front()->parkedAt + settings_.keepAlive - std::chrono::steady_clock::now();
                timeout = static_cast<int>(
                    std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
        }
        // Waits without the lock, so others can park meanwhile. A connection joining a non-empty
        // idle_ has a later deadline than the front, so the timeout stays right.
        int n = ::epoll_wait(epoll_, events, 64, timeout);
        if (n < 0 && errno != EINTR)
            n = 0;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            while (!idle_.empty()) {
                Connection* c = idle_.front();
                unpark(c);
                close(c);
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<Connection*>(events[i].data.ptr);
            if (!c) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
                continue;
            }
            // unpark() erases through idlePos, which is valid only while the connection is listed
            // in idle_.
            if (!c->parked)
                continue;
            unpark(c);
            ready_.push_back(c);
            readyChanged_.notify_one();
        }
        // Expiry comes after the events: a request that arrives right at the deadline is still
        // served, and no pointer in events is used after its connection is deleted.
        auto now = std::chrono::steady_clock::now();
        while (!idle_.empty() && idle_.front()->parkedAt + settings_.keepAlive <= now) {
            Connection* c = idle_.front();
            unpark(c);
            close(c);
        }
    }
}

void ConnectionPool::workLoop()
{
    for (;;) {
        Connection* c;
        {
            std::unique_lock lock(mutex_);
            // A non-empty ready_ wins over finished_, so a worker leaves only when nothing is
            // queued.
            readyChanged_.wait(lock, [&] { return !ready_.empty() || finished_; });
            if (ready_.empty())
                return;
            c = ready_.front();
            ready_.pop_front();
            // In the same locked step as the removal from ready_; otherwise shutdown() could find
            // both empty and take the pool for drained.
            busy_.insert(c);
        }
        serve(c);
    }
}

bool ConnectionPool::nextRequestSoon(ConnectionStream& stream)
{
    // A client reading ranges one after the other sends its next request at once; answering it on
    // this worker saves the hand-over through the epoll set. Not while others wait for a worker.
    {
        // The lock covers just this check; held through the poll below, it would stall the other
        // threads for up to 2 ms.
        std::lock_guard lock(mutex_);
        if (!ready_.empty() || stopping_)
            return false;
    }
    pollfd p{stream.socket(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(kLinger.count())) == 1 && (p.revents & POLLIN);
}

void ConnectionPool::serve(Connection* c)
{
    ConnectionStream& stream = *c->stream;
    // Done on a worker because a slow client can block it. For a connection that was parked before
    // it returns at once; a failure skips the loop and closes the connection.
    bool keep = stream.handshake();
    while (keep) {
        bool closing;
        {
            std::lock_guard lock(mutex_);
            closing = stopping_;
        }
        bool closed = false;
        stream.beginRequest();
        ConnectionStream::setCurrent(&stream);
        bool ok = c->server->serveRequest(stream, closing, closed);
        // Cleared after each request, since the stream may next be deleted or served by another
        // worker.
        ConnectionStream::setCurrent(nullptr);
        keep = ok && !closed && !closing;
        // A pipelined request already read needs no wait in the epoll set (it would never fire).
        if (keep && !stream.hasBufferedInput() && !nextRequestSoon(stream))
            break;
    }
    std::lock_guard lock(mutex_);
    // Leaving busy_ and being parked or deleted happen under one lock, so shutdown() cannot cut a
    // stream that is already gone.
    busy_.erase(c);
    if (keep)
        park(c);
    else
        close(c);
    busyChanged_.notify_all();
}

bool ConnectionPool::shutdown(std::chrono::milliseconds grace)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return true;
        stopping_ = true;
    }
    // Woken and joined without holding mutex_, which the poller needs to close the parked
    // connections. After the join nothing adds to ready_.
    wakePoller();
    poller_.join();

    std::unique_lock lock(mutex_);
    auto drained = [&] { return busy_.empty() && ready_.empty(); };
    if (!busyChanged_.wait_for(lock, grace, drained)) {
        while (!ready_.empty()) {
            close(ready_.front());
            ready_.pop_front();
        }
        // Cutting only makes blocked I/O fail; the worker still owns the connection and deletes it
        // at the end of serve().
        for (Connection* c : busy_)
            c->stream->cut();
        busyChanged_.wait_for(lock, kAfterCut, drained);
    }
    bool done = drained();
    finished_ = true;
    readyChanged_.notify_all();
    // Released before the joins: a waking worker needs mutex_ to see finished_.
    lock.unlock();
    for (auto& t : workers_) {
        // Joining a stuck worker could block forever, and destroying a joinable std::thread ends
        // the process, hence the detach.
        if (done)
            t.join();
        else
            t.detach();
    }
    workers_.clear();
    return done;
}

} // namespace stowra::devserver
