/*
 * Serves HTTP/1.1 on a loopback port chosen by the kernel, answers from what the test scripted and
 * records what it was sent. One thread accepts connections; each connection has its own thread,
 * which reads a request, records it, picks a handler and writes the answer until one side closes.
 * These threads and the test share routes, recorded requests and open descriptors under mutex_,
 * while changed_ signals a new request or the stop. Shutdown has a fixed order: wake the threads
 * through their sockets, join the accept thread, then join the connection threads.
 */
#include "tests/support/ScriptedHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stowra::test {

namespace {

// Limits what may pile up while a line or head has no end yet. It is tested before each recv, so
// the buffer can pass 1 MiB by up to one 65536-byte chunk. Bodies read by exact count are not
// limited by it.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ASCII letters without regard to case, as header names require, and independently of the
// process locale.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The result is a view into the argument's storage, so it must not outlive the string behind it.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// With a repeated header the first one wins; the others can still be seen in the list itself.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name)
{
    for (const auto& [n, v] : headers)
        if (sameName(n, name))
            return v;
    return std::nullopt;
}

const char* standardReason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // A send may take only part of the data, so the loop drops what went out and goes on.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Buffered reader over a socket: lines for the head, exact byte counts for bodies.
class SocketReader {
public:
    explicit SocketReader(int fd) : fd_(fd) {}

    // Reads up to and including "\r\n\r\n"; none when the peer closed or the head is too long.
    std::optional<std::string> readHead()
    {
        for (;;) {
            std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                // The head keeps its closing blank line, which parseHead uses as its end mark.
                // Bytes behind it stay in buffer_ as the start of the body or of the next request.
                std::string head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return head;
            }
            // Methods are upper-case tokens; anything else (a TLS hello) is not HTTP/1.1 text.
            if (!buffer_.empty() && !(buffer_[0] >= 'A' && buffer_[0] <= 'Z'))
                return std::nullopt;
            if (buffer_.size() > kMaxHeaderBytes || !fill())
                return std::nullopt;
        }
    }

    std::optional<std::string> readLine()
    {
        for (;;) {
            std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            if (buffer_.size() > kMaxHeaderBytes || !fill())
                return std::nullopt;
        }
    }

    // Appends to out rather than replacing it, which lets readChunkedBody gather all chunks in one
    // string. When the connection ends early, nothing is appended and the partial bytes stay
    // buffered.
    bool readExactly(std::size_t count, std::string& out)
    {
        while (buffer_.size() < count)
            if (!fill())
                return false;
        out.append(buffer_, 0, count);
        buffer_.erase(0, count);
        return true;
    }

private:
    // Does one successful recv and adds its bytes to the buffer. End of stream and socket errors
    // both give false, so callers treat them alike.
    bool fill()
    {
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Borrowed: serveConnection closes it after its loop.
    int fd_;
    // Received but not yet consumed bytes. They live as long as the connection, because a single
    // recv can hold the end of one request and the beginning of the next.
    std::string buffer_;
};

bool readChunkedBody(SocketReader& reader, std::string& body)
{
    for (;;) {
        auto sizeLine = reader.readLine();
        if (!sizeLine)
            return false;
        // Chunk sizes are hexadecimal, and parsing stops at the first other character, so an
        // extension is ignored: "1a;x=y" gives 26.
        std::size_t size = std::strtoull(sizeLine->c_str(), nullptr, 16);
        if (size == 0) {
            // Trailers end with an empty line.
            for (;;) {
                auto trailer = reader.readLine();
                if (!trailer)
                    return false;
                if (trailer->empty())
                    return true;
            }
        }
        if (!reader.readExactly(size, body))
            return false;
        // The CRLF behind the chunk data is read into a scratch string to keep it out of the body.
        std::string crlf;
        if (!reader.readExactly(2, crlf))
            return false;
    }
}

// Splits the request line at its first and last space: "GET /a HTTP/1.1" has them at 3 and 6,
// giving the method "GET", the target "/a" and the version "HTTP/1.1". With fewer than two spaces
// it fails, and the caller drops the connection without an answer.
bool parseHead(const std::string& head, RecordedRequest& request, std::string& version)
{
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine(head.data(), lineEnd);
    std::size_t sp1 = requestLine.find(' ');
    std::size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1)
        return false;
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    version = std::string(requestLine.substr(sp2 + 1));
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        // An empty line (end == pos) closes the head. Lines without a colon are skipped below.
        if (end == std::string::npos || end == pos)
            break;
        std::string_view line(head.data() + pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        pos = end + 2;
    }
    return true;
}

} // namespace

// Without a '?' find gives npos, and substr then returns the whole target.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const
{
    std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const { return findHeader(headers, name); }

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    for (const auto& h : headers)
        names.push_back(h.first);
    return names;
}

ScriptedResponse ScriptedResponse::rangedBody(const RecordedRequest& request, const std::string& content,
                                              HeaderList extraHeaders)
{
    ScriptedResponse r;
    r.headers = std::move(extraHeaders);
    auto range = request.header("Range");
    if (!range) {
        r.body = content;
        return r;
    }
    std::string_view spec = trim(*range);
    if (spec.starts_with("bytes="))
        spec.remove_prefix(6);
    std::size_t dash = spec.find('-');
    std::size_t size = content.size();
    std::size_t first = std::strtoull(std::string(spec.substr(0, dash)).c_str(), nullptr, 10);
    // The test for zero keeps size - 1 from wrapping round. Empty content then ends in the 416
    // branch, since first >= size holds for any first.
    std::size_t last = size == 0 ? 0 : size - 1;
    // An end beyond the content is cut to the last byte, so "bytes=2-99" on 10 bytes serves 2 to
    // 9.
    if (dash != std::string_view::npos && dash + 1 < spec.size())
        last = std::min<std::size_t>(last, std::strtoull(std::string(spec.substr(dash + 1)).c_str(), nullptr, 10));
    if (first >= size || last < first) {
        r.status = 416;
        r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return r;
    }
    r.status = 206;
    r.body = content.substr(first, last - first + 1);
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return r;
}

ScriptedHttpServer::ScriptedHttpServer()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide;
    // getsockname below reads the choice back.
    addr.sin_port = 0;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
        return; // port() stays 0; requests to it fail, which the test will show
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and port_ is set. After a failed setup there is no
    // thread, which is why stop() checks joinable().
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() { stop(); }

std::string ScriptedHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedHttpServer::route(std::string method, std::string path, ScriptedResponse response)
{
    // The handler holds its own copy of the response and returns a fresh copy for each request, so
    // serving one request cannot alter the next answer.
    route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void ScriptedHttpServer::route(std::string method, std::string path, ScriptedHandler handler)
{
    std::lock_guard lock(mutex_);
    // Appended at the end, and answerFor searches from the end, so a later route overrides an
    // earlier one for the same request.
    routes_.push_back({std::move(method), std::move(path), std::move(handler), false});
}

void ScriptedHttpServer::enqueue(std::string method, std::string path, ScriptedResponse response)
{
    std::lock_guard lock(mutex_);
    queued_.push_back(
        {std::move(method), std::move(path), [response](const RecordedRequest&) { return response; }, true});
}

void ScriptedHttpServer::clearRoutes()
{
    std::lock_guard lock(mutex_);
    routes_.clear();
    queued_.clear();
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedHttpServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::optional<RecordedRequest> ScriptedHttpServer::lastRequest() const
{
    std::lock_guard lock(mutex_);
    if (requests_.empty())
        return std::nullopt;
    return requests_.back();
}

void ScriptedHttpServer::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

int ScriptedHttpServer::acceptedConnections() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Counts requests still in the record, so clearRequests() starts the count again. A request counts
// once its body has been read, possibly before its answer is sent.
bool ScriptedHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Only the first call does the work; later ones return at once. A handler must not call it, since
// the thread running that handler is among those joined here.
void ScriptedHttpServer::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        // Shutting down instead of closing wakes the blocked accept and recv calls while the
        // descriptor numbers stay reserved, so no thread can end up using a reused number.
        if (listenFd_ >= 0)
            ::shutdown(listenFd_, SHUT_RDWR);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        // Taken after the accept thread has ended, so no further connection thread can be added.
        // The joins run without the lock because each connection thread needs mutex_ to remove its
        // descriptor.
        std::lock_guard lock(mutex_);
        threads.swap(connectionThreads_);
    }
    for (auto& t : threads)
        t.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void ScriptedHttpServer::acceptLoop()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // shut down by stop()
        }
        std::lock_guard lock(mutex_);
        // The flag and the registration share one lock. If stop() got it first, it has already
        // gone through openFds_ and would miss this connection, so it is closed here.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Without Nagle's algorithm, a body sent separately after its head is not held back
        // waiting for an acknowledgement.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        openFds_.push_back(fd);
        int number = ++accepted_;
        // Finished threads stay in this list until stop() joins them.
        connectionThreads_.emplace_back([this, fd, number] { serveConnection(fd, number); });
    }
}

// Returns true only when the delay ran out with the server still running. The predicate matters
// because changed_ is also notified for every recorded request, which must not cut a wait short.
bool ScriptedHttpServer::pause(std::chrono::milliseconds delay, bool forever)
{
    std::unique_lock lock(mutex_);
    if (forever) {
        changed_.wait(lock, [&] { return stopping_; });
        return false;
    }
    changed_.wait_for(lock, delay, [&] { return stopping_; });
    return !stopping_;
}

std::optional<ScriptedResponse> ScriptedHttpServer::answerFor(const RecordedRequest& request)
{
    // The lock covers only the choice; the handler's copy runs without it. A handler may therefore
    // call methods that lock mutex_, such as requests(), and a slow one does not hold up other
    // connections.
    ScriptedHandler handler;
    {
        std::lock_guard lock(mutex_);
        std::string path = request.path();
        auto matches = [&](const Route& r) {
            bool methodOk = r.method.empty() || r.method == "*" || r.method == request.method;
            bool pathOk = (!r.path.empty() && r.path.back() == '*')
                              ? path.compare(0, r.path.size() - 1, r.path, 0, r.path.size() - 1) == 0
                              : path == r.path;
            return methodOk && pathOk;
        };
        // Queued answers go before routes, oldest first. The entry is erased under the same lock,
        // so two simultaneous requests cannot both take it.
        auto once = std::find_if(queued_.begin(), queued_.end(), matches);
        if (once != queued_.end()) {
            handler = once->handler;
            queued_.erase(once);
        } else {
            auto it = std::find_if(routes_.rbegin(), routes_.rend(), matches);
            if (it != routes_.rend())
                handler = it->handler;
        }
    }
    if (!handler) {
        ScriptedResponse notFound;
        notFound.status = 404;
        return notFound;
    }
    try {
        return handler(request);
    } catch (const std::exception& e) {
        // A failing handler is a test bug; answer 500 with the reason instead of ending the process.
        return ScriptedResponse{500, {}, std::string("handler failed: ") + e.what()};
    } catch (...) {
        return ScriptedResponse{500, {}, "handler failed"};
    }
}

// Leaving the loop for any reason leads to the clean-up at the end, which takes the descriptor off
// openFds_ before closing it. Otherwise stop() could shut down an unrelated socket that had been
// given the same number.
void ScriptedHttpServer::serveConnection(int fd, int connectionNumber)
{
    SocketReader reader(fd);
    for (;;) {
        auto head = reader.readHead();
        if (!head)
            break;
        RecordedRequest request;
        std::string version;
        if (!parseHead(*head, request, version))
            break;
        request.connection = connectionNumber;
        // A client that sends this header may hold back its body until the interim answer arrives,
        // so it has to go out before the body is read.
        if (auto expect = request.header("Expect"); expect && sameName(*expect, "100-continue"))
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        bool bodyOk = true;
        // Chunked encoding takes precedence over Content-Length. With neither header the body is
        // empty and the next bytes belong to the next request.
        if (auto te = request.header("Transfer-Encoding"); te && sameName(*te, "chunked"))
            bodyOk = readChunkedBody(reader, request.body);
        else if (auto length = request.header("Content-Length"))
            bodyOk = reader.readExactly(std::strtoull(length->c_str(), nullptr, 10), request.body);
        if (!bodyOk)
            break;

        // HTTP/1.0 closes by default and later versions stay open, unless the Connection header
        // says otherwise: 1.0 with "keep-alive" stays open, 1.1 with "close" ends.
        bool clientCloses = version == "HTTP/1.0";
        if (auto conn = request.header("Connection"))
            clientCloses = sameName(*conn, "close") || (clientCloses && !sameName(*conn, "keep-alive"));
        {
            // Recorded before the handler runs, so a test can wait for a request whose answer is
            // delayed or never comes, and a handler finds its own request in the record.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();

        ScriptedResponse response = std::move(*answerFor(request));
        if (response.hang) {
            // Sends nothing and keeps the connection open until stop().
            pause({}, true);
            break;
        }
        if (response.delay.count() > 0 && !pause(response.delay, false))
            break;

        // A cut answer has to close: with a body of 100 bytes and a cut at 40, the head still
        // announces 100, and only the close tells the client that the rest will not come.
        bool close = clientCloses || response.closeAfter || response.cutAfterBodyBytes.has_value();
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                          (response.reason.empty() ? standardReason(response.status) : response.reason) + "\r\n";
        for (const auto& [n, v] : response.headers)
            out += n + ": " + v + "\r\n";
        // These answers have no body by definition; bytes sent after the head would be taken for
        // the start of the next answer.
        bool noBodyStatus = response.status == 204 || response.status == 304 || response.status < 200;
        // A scripted Content-Length is left as given, even if it differs from the body. A HEAD
        // request gets the length the body would have, without the body.
        if (!findHeader(response.headers, "Content-Length") && !noBodyStatus)
            out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        std::string_view body;
        if (request.method != "HEAD" && !noBodyStatus)
            body = std::string_view(response.body)
                       .substr(0, std::min(response.body.size(),
                                           response.cutAfterBodyBytes.value_or(response.body.size())));
        // The head and the body go out separately so a large body is not copied once more.
        bool sent = body.size() < 16384 ? sendAll(fd, out.append(body)) : sendAll(fd, out) && sendAll(fd, body);
        if (!sent || close)
            break;
    }
    {
        std::lock_guard lock(mutex_);
        std::erase(openFds_, fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace stowra::test
