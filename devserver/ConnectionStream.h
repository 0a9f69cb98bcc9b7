// One accepted connection as the HTTP library reads and writes it: a plain or TLS socket with a read
// buffer (the library reads request lines a byte at a time), blocking I/O bounded by the socket's
// timeouts, and a count of the bytes sent. Used by one worker thread at a time.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace stowra::devserver {

class ConnectionStream : public httplib::Stream {
public:
    // Takes fd and ssl (may be null); closes both when destroyed.
    ConnectionStream(int fd, SSL* ssl, std::chrono::milliseconds ioTimeout);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // The TLS handshake of a new connection; true at once for a plain one.
    bool handshake();
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

    // Bytes of a further (pipelined) request already read from the socket or held by TLS.
    bool hasBufferedInput() const;
    // Ends blocked reads and writes at once (another thread may call it).
    void cut();

    // Marks the start of a request, for the access log of the request running on this thread.
    void beginRequest();
    std::chrono::steady_clock::time_point requestStart() const { return requestStart_; }
    std::uint64_t bytesSentForRequest() const { return sent_ - sentAtStart_; }
    // The stream whose request runs on the calling thread (null outside a request).
    static ConnectionStream* current();
    static void setCurrent(ConnectionStream* stream);

private:
    ssize_t readSome(char* ptr, std::size_t size);

    int fd_;
    SSL* ssl_;
    bool handshaken_ = false;
    std::chrono::milliseconds ioTimeout_;
    std::string remoteIp_, localIp_;
    int remotePort_ = 0, localPort_ = 0;
    char buffer_[16384];
    std::size_t bufferStart_ = 0, bufferEnd_ = 0;
    std::uint64_t sent_ = 0, sentAtStart_ = 0;
    std::chrono::steady_clock::time_point requestStart_;
};

} // namespace stowra::devserver
