/*
 * Gives the HTTP library one blocking byte stream over a plain or TLS socket. Input passes through
 * readSome() into buffer_, from which read() hands out pieces; output skips buffering and goes out
 * in a loop until complete. A TLS connection must pass handshake() before its first read.
 * beginRequest() notes the time and the running byte count, from which the figures for a single
 * request are derived, and a thread-local pointer lets code on the same thread find the stream.
 */
#include "devserver/ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace stowra::devserver {

namespace {

thread_local ConnectionStream* currentStream = nullptr;

// Another address family gives an empty ip and leaves port as it was.
void addressOf(const sockaddr_storage& addr, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

bool waitFor(int fd, short events, std::chrono::milliseconds timeout)
{
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    // Errors and hang-ups count as ready too; the read or write that follows then reports them.
    return n > 0;
}

} // namespace

ConnectionStream::ConnectionStream(int fd, SSL* ssl, std::chrono::milliseconds ioTimeout)
    : fd_(fd), ssl_(ssl), handshaken_(ssl == nullptr), ioTimeout_(ioTimeout)
{
    timeval tv{};
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(ioTimeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(ioTimeout.count() % 1000 * 1000);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // An answer goes out as headers, then body pieces: none of them should wait for an acknowledgement.
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Both addresses are looked up once and kept, since getpeername() fails after the peer has
    // disconnected.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        addressOf(addr, remoteIp_, remotePort_);
    // Reset because the previous call overwrote it with the length of the peer's address.
    len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        addressOf(addr, localIp_, localPort_);
    if (ssl_)
        SSL_set_fd(ssl_, fd_);
}

ConnectionStream::~ConnectionStream()
{
    // The TLS goodbye needs an open socket, so it comes before the close, and it is sent only
    // after a completed handshake. SSL_free() leaves the descriptor open, as SSL_set_fd() does not
    // hand over its ownership.
    if (ssl_) {
        if (handshaken_)
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

bool ConnectionStream::handshake()
{
    if (handshaken_)
        return true;
    handshaken_ = SSL_accept(ssl_) == 1;
    return handshaken_;
}

bool ConnectionStream::is_readable() const
{
    // Bytes already in buffer_ or decrypted by TLS do not make the socket readable, so waiting on
    // it first could time out with data at hand.
    return bufferStart_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0) || waitFor(fd_, POLLIN, ioTimeout_);
}

bool ConnectionStream::is_writable() const { return waitFor(fd_, POLLOUT, ioTimeout_); }

bool ConnectionStream::hasBufferedInput() const { return bufferStart_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0); }

ssize_t ConnectionStream::readSome(char* ptr, std::size_t size)
{
    if (ssl_) {
        // Capped at 1 GiB because SSL_read() takes an int; the caller gets a short read and asks
        // again.
        int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        // The peer's orderly TLS close becomes 0, as recv() reports the end of a plain connection;
        // anything else, a timeout included, is -1.
        return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    ssize_t n;
    do {
        n = ::recv(fd_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size)
{
    // The socket is read only when the buffer is empty, or later bytes would overtake buffered
    // ones. A short result is normal: with 300 bytes buffered, a request for 1000 returns 300.
    if (bufferStart_ == bufferEnd_) {
        // Large reads (request bodies) go straight to the caller; small ones fill the buffer first.
        if (size >= sizeof buffer_)
            return readSome(ptr, size);
        ssize_t n = readSome(buffer_, sizeof buffer_);
        if (n <= 0)
            return n;
        bufferStart_ = 0;
        bufferEnd_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(ptr, buffer_ + bufferStart_, n);
    bufferStart_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size)
{
    std::size_t done = 0;
    // Either everything is sent or the result is -1; pieces sent before a failure still count in
    // sent_.
    while (done < size) {
        ssize_t n;
        if (ssl_) {
            int r = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
            n = r > 0 ? r : -1;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
            // SIGPIPE, which by default ends the process.
            n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0)
            return -1;
        done += static_cast<std::size_t>(n);
        sent_ += static_cast<std::uint64_t>(n);
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = remoteIp_;
    port = remotePort_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = localIp_;
    port = localPort_;
}

// The descriptor stays open until the destructor, so its number cannot be reused while the worker
// is still using it.
void ConnectionStream::cut() { ::shutdown(fd_, SHUT_RDWR); }

void ConnectionStream::beginRequest()
{
    requestStart_ = std::chrono::steady_clock::now();
    // sent_ runs on over the whole connection: 5000 here and 7200 at the end make 2200 bytes for
    // this request.
    sentAtStart_ = sent_;
}

ConnectionStream* ConnectionStream::current() { return currentStream; }

void ConnectionStream::setCurrent(ConnectionStream* stream) { currentStream = stream; }

} // namespace stowra::devserver
