// An in-process HTTP/1.1 server on 127.0.0.1 for protocol tests. It records every request and
// answers from a route table. Start one per test (or per binary) and point the client at baseUrl().
//
//   stowra::test::ScriptedHttpServer server;                       // listens on a free port
//   server.route("GET", "/Version", {200, {{"Content-Type", "text/xml"}}, "<version/>"});
//   server.route("PUT", "/FILE/*", [](const RecordedRequest& r) {  // trailing * matches a prefix
//       return ScriptedResponse{201, {}, "got " + std::to_string(r.body.size())};
//   });
//   server.enqueue("GET", "/Version", {500});                      // one-shot, used before the route
//   ... run the client ...
//   auto seen = server.requests();                                 // method, target, headers, body
//
// Behaviours of a response: `delay` before answering, `hang` (never answer until the server stops),
// `cutAfterBodyBytes` (announce the full length, send that many body bytes, close), `closeAfter`;
// set them directly or with withDelay(), hanging(), cutAfter(), closing().
// A connection whose first byte cannot start a request (a TLS hello, say) is closed at once.
// ScriptedResponse::rangedBody() answers "range" requests from a byte string (for ranged GETs).
//
// Matching: the request's path (target without "?query") against the route path; the most recently
// added matching route wins; method "" or "*" matches any method. Unmatched requests get 404, and a
// handler that throws gets 500 with the exception's text as body.
//
// Thread: the public methods may be called from any thread. Handlers run on the server's connection
// threads, one thread per connection, so a handler must lock what it shares with the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace stowra::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent: "/Storage9/x?a=1"
    HeaderList headers; // in arrival order, names as sent
    std::string body;   // de-chunked when sent chunked
    int connection = 0; // 1 for the first accepted connection, 2 for the next, ...

    std::string path() const;  // target without the query
    std::string query() const; // after "?", or ""
    // First header of that name, ignoring case.
    std::optional<std::string> header(std::string_view name) const;
    // Names of the headers in arrival order.
    std::vector<std::string> headerNames() const;
};

struct ScriptedResponse {
    ScriptedResponse() = default;
    ScriptedResponse(int status, HeaderList headers = {}, std::string body = {})
        : status(status), headers(std::move(headers)), body(std::move(body))
    {
    }
    // Copies with one behaviour changed: ScriptedResponse(200, {}, "x").withDelay(300ms).
    ScriptedResponse withDelay(std::chrono::milliseconds d) const
    {
        auto r = *this;
        r.delay = d;
        return r;
    }
    ScriptedResponse cutAfter(std::size_t bodyBytes) const
    {
        auto r = *this;
        r.cutAfterBodyBytes = bodyBytes;
        return r;
    }
    ScriptedResponse closing() const
    {
        auto r = *this;
        r.closeAfter = true;
        return r;
    }
    static ScriptedResponse hanging()
    {
        ScriptedResponse r;
        r.hang = true;
        return r;
    }

    int status = 200;
    HeaderList headers; // Content-Length is added unless given here (or cutAfterBodyBytes is set)
    std::string body;
    std::chrono::milliseconds delay{0};
    bool hang = false;
    std::optional<std::size_t> cutAfterBodyBytes;
    bool closeAfter = false; // "Connection: close" and close after the answer
    std::string reason;      // reason phrase; a standard one when empty

    // 206 with the requested bytes of `content` for a "range" header "a-b" or "bytes=a-b" (end
    // inclusive, clipped to the content); 200 with the whole content without a range header; 416
    // when the range starts past the end.
    static ScriptedResponse rangedBody(const RecordedRequest& request, const std::string& content,
                                       HeaderList extraHeaders = {});
};

using ScriptedHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

class ScriptedHttpServer {
public:
    // Binds 127.0.0.1 on a free port and starts accepting at once.
    ScriptedHttpServer();
    ~ScriptedHttpServer(); // stop()
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"
    std::string host() const { return "127.0.0.1"; }

    void route(std::string method, std::string path, ScriptedResponse response);
    void route(std::string method, std::string path, ScriptedHandler handler);
    // One-shot answers, used in order before the routes for matching requests.
    void enqueue(std::string method, std::string path, ScriptedResponse response);
    void clearRoutes();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::optional<RecordedRequest> lastRequest() const;
    void clearRequests();
    int acceptedConnections() const;
    // Waits (on a condition variable) until at least `count` requests have been recorded.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Closes the listener and every connection, wakes hanging and delayed answers, joins threads.
    void stop();

private:
    struct Route {
        std::string method;
        std::string path;
        ScriptedHandler handler;
        bool once = false;
    };

    void acceptLoop();
    void serveConnection(int fd, int connectionNumber);
    std::optional<ScriptedResponse> answerFor(const RecordedRequest& request);
    // Sleeps up to `delay`, or until stop() when `forever`; returns false when the server stopped.
    bool pause(std::chrono::milliseconds delay, bool forever);

    int listenFd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Route> routes_;
    std::vector<Route> queued_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> connectionThreads_;
    int accepted_ = 0;
    std::thread acceptThread_;
};

} // namespace stowra::test
