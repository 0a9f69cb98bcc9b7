/*
 * Talks to a loopback port over one blocking socket. Received bytes gather in pending_, from which
 * read() cuts one answer at a time, so whatever a recv brings beyond it stays for the next call. A
 * failed connect leaves fd_ at -1, and the calls that need the socket then report failure at once.
 */
#include "tests/support/RawHttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace stowra::test {

RawHttpConnection::RawHttpConnection(int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawHttpConnection::~RawHttpConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string RawHttpConnection::get(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

bool RawHttpConnection::send(const std::string& bytes)
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool RawHttpConnection::receive(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // The time left must be positive here, because poll takes a negative time-out as endless.
    if (fd_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
        return false;
    char buffer[16384];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

RawHttpConnection::Answer RawHttpConnection::read(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    // A time-out leaves pending_ untouched, so a later read can still finish the same answer.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!receive(deadline))
            return {};
    std::string head = pending_.substr(0, end);
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t length = 0;
    // The match spans 17 characters, the CRLF, the name and the colon, so parsing starts right
    // behind it and strtoull skips the blank. Without this header the body counts as empty.
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    while (pending_.size() < end + 4 + length)
        if (!receive(deadline))
            return {};
    Answer answer;
    answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
    answer.body = pending_.substr(end + 4, length);
    pending_.erase(0, end + 4 + length);
    return answer;
}

bool RawHttpConnection::closedByServer(std::chrono::milliseconds timeout)
{
    pollfd p{fd_, POLLIN, 0};
    char byte;
    // The end of the stream also makes the socket readable, with recv giving 0. A data byte gives
    // 1 and so false, and that byte is lost to read().
    return fd_ >= 0 && ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && ::recv(fd_, &byte, 1, 0) <= 0;
}

} // namespace stowra::test
