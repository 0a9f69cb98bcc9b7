// One plain TCP connection to a loopback port that speaks HTTP/1.1 by hand: requests are written as
// given (so several can go in one write) and answers are read one at a time, keep-alive style. For
// tests and benchmarks that hold connections open the way idle clients do. One thread.
#pragma once

#include <chrono>
#include <string>

namespace stowra::test {

class RawHttpConnection {
public:
    struct Answer {
        int status = 0; // 0: no (whole) answer before the connection ended or the time ran out
        std::string body;
    };

    explicit RawHttpConnection(int port);
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // A keep-alive GET of path, as text to send.
    static std::string get(const std::string& path);
    bool send(const std::string& bytes);
    // Reads the next answer (headers and a Content-Length body).
    Answer read(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether the server closes the connection within timeout (without sending anything more).
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    // Appends what arrives to pending_; false when the connection ended or the time ran out.
    bool receive(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};

} // namespace stowra::test
