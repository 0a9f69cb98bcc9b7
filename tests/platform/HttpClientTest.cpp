/*
 * Drives the HTTP client against a scripted server on the loopback interface and checks both what
 * is sent and what comes back. Most cases set a route, build a request with get() and pass it to
 * run(), which blocks until the response is there. Others call start() and wait on the transfer
 * themselves, to reach completion, overlap and destruction while running. The server records
 * requests, so a case can compare them with what it asked for. Failures are read from fields of
 * the response, such as transportError, timedOut and tooLong.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/HttpClient.h"
#include "tests/support/ScriptedHttpServer.h"

using namespace stowra;
using namespace stowra::test;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public testing::Test {
protected:
    HttpRequest get(const std::string& path)
    {
        HttpRequest r;
        r.url = server.baseUrl() + path;
        r.timeoutSeconds = 10;
        return r;
    }
    HttpResponse run(HttpRequest r) { return client.perform(std::move(r), 0.05, nullptr); }

    // Declared before the client, so the client is destroyed while the server still exists.
    ScriptedHttpServer server;
    HttpClient client;
};

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class RecordingProgress : public ProgressReceiver {
public:
    void setProgress(float f) override { values.push_back(f); }
    std::vector<float> values;
};

// A loopback port on which nothing listens.
int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel pick a free one at bind, and getsockname reads back which.
    // The socket is closed without ever listening, so a connection to that port is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

TEST_F(HttpClientTest, SendsTheCallersHeadersInOrderWithEmptyAndRepeatedValues)
{
    server.route("GET", "/h", ScriptedResponse(200));
    HttpRequest r = get("/h");
    // curl drops a header given as a bare name and colon, so the empty values need its special
    // form to reach the server. The repeated name must arrive as two headers, not as one merged or
    // overwritten value.
    r.headers = {{"Date", "Tue, 05 Mar 2013 07:08:09 GMT"},
                 {"x-qrv-app-type", ""},
                 {"Authorization", "(null):(null):(null):(null)"},
                 {"X-Device-Id", ""},
                 {"X-Twice", "1"},
                 {"X-Twice", "2"},
                 {"Accept", "text/xml"}};
    r.userAgent = "Agent/7";
    HttpResponse resp = run(r);
    ASSERT_FALSE(resp.hasTransportError()) << *resp.transportError;

    auto seen = server.lastRequest();
    ASSERT_TRUE(seen);
    // Host comes from the URL and User-Agent from its own field, so neither is in r.headers. The
    // rest is compared as an ordered list: a header that is added, lost or moved fails the test.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : seen->headers)
        if (h.first != "Host" && h.first != "User-Agent")
            ours.push_back(h);
    EXPECT_EQ(ours, r.headers); // curl's own Accept is replaced, no Expect is added
    EXPECT_EQ(seen->header("User-Agent"), "Agent/7");
    EXPECT_EQ(seen->method, "GET");
}

TEST_F(HttpClientTest, ReturnsStatusHeadersAndBodyOfTheAnswer)
{
    struct Case {
        int status;
        std::string body;
    };
    // Error statuses are ordinary answers: 404 or 500 must give a status and body without a
    // transport error. The empty bodies check that nothing is left over from the case before.
    const Case cases[] = {{200, "<version/>"}, {201, ""},     {404, "<Error/>"}, {409, "<Code>X</Code>"},
                          {416, ""},           {500, "oops"}, {507, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.route("GET", "/s", ScriptedResponse{c.status, {{"X-Qrv-Informationseq", "12"}}, c.body});
        HttpResponse resp = run(get("/s?q=1"));
        EXPECT_FALSE(resp.hasTransportError());
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(text(resp.body), c.body);
        // Neither spelling is the one the server sent, so both depend on a lookup that ignores
        // case.
        EXPECT_EQ(resp.headers.value("x-qrv-informationseq"), "12");
        EXPECT_EQ(resp.headers.value("X-QRV-INFORMATIONSEQ"), "12");
        EXPECT_EQ(resp.headers.value("Content-Length"), std::to_string(c.body.size()));
        EXPECT_FALSE(resp.headers.value("X-Absent"));
    }
    // The route is registered as /s without the query, while the recorded target keeps it, which
    // shows that the query was sent.
    EXPECT_EQ(server.lastRequest()->target, "/s?q=1");
}

TEST_F(HttpClientTest, UploadsPutAndPostBodiesWithTheirLength)
{
    server.route("*", "/up", ScriptedResponse(200));
    // As 7 is odd, the bytes run through all 256 values before they repeat: i = 37 gives 259,
    // stored as 3. The zeros among them would cut the body short if it were handled as a C string.
    Bytes payload(300000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    auto shared = std::make_shared<const Bytes>(payload);
    for (std::string method : {"PUT", "POST"}) {
        SCOPED_TRACE(method);
        HttpRequest r = get("/up");
        r.method = method;
        r.body = shared;
        ASSERT_EQ(run(r).status, 200);
        auto seen = server.lastRequest();
        EXPECT_EQ(seen->method, method);
        EXPECT_EQ(seen->header("Content-Length"), std::to_string(payload.size()));
        // curl can add "Expect: 100-continue" to an upload by itself and then hold the body back
        // for an interim answer.
        EXPECT_FALSE(seen->header("Expect"));
        EXPECT_EQ(seen->body, std::string(payload.begin(), payload.end()));
    }
    // No body is set here, yet a PUT has to state its length as 0 rather than leave the header
    // out.
    HttpRequest emptyPut = get("/up");
    emptyPut.method = "PUT";
    ASSERT_EQ(run(emptyPut).status, 200);
    EXPECT_EQ(server.lastRequest()->header("Content-Length"), "0");
    HttpRequest del = get("/up");
    del.method = "DELETE";
    ASSERT_EQ(run(del).status, 200);
    EXPECT_EQ(server.lastRequest()->method, "DELETE");
}

TEST_F(HttpClientTest, DoesNotFollowRedirects)
{
    // Both routes exist, so a client that followed the redirect would return 200 and make a second
    // request. The count of 1 rules that out.
    server.route("GET", "/from", ScriptedResponse{302, {{"Location", "/to"}}, ""});
    server.route("GET", "/to", ScriptedResponse{200, {}, "moved"});
    HttpResponse resp = run(get("/from"));
    EXPECT_EQ(resp.status, 302);
    EXPECT_EQ(resp.headers.value("location"), "/to");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, ReusesOneConnectionForTheRequestsOfAThread)
{
    server.route("GET", "/r", ScriptedResponse{200, {}, std::string(100000, 'x')});
    // A connection can serve the next request once the previous answer has been read to its end;
    // five requests over one accepted connection show that this happens.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(run(get("/r")).status, 200);
    EXPECT_EQ(server.acceptedConnections(), 1);

    // The per-thread client of another thread has its own connection.
    std::thread other([&] { HttpClient::forThisThread().perform(get("/r"), 0.05, nullptr); });
    other.join();
    EXPECT_EQ(server.acceptedConnections(), 2);
}

TEST_F(HttpClientTest, CancelFlagSeenWhileWaitingEndsTheRequestAndIsCleared)
{
    server.route("GET", "/hang", ScriptedResponse::hanging());
    std::atomic<bool> flag{false};
    // The flag is raised once the server has seen the request, so the cancel meets a transfer that
    // is waiting for its answer and not one that has yet to begin.
    std::thread setter([&] {
        server.waitForRequests(1, 5s);
        flag = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    HttpResponse resp = client.perform(get("/hang"), 0.05, &flag);
    auto took = std::chrono::steady_clock::now() - t0;
    setter.join();
    EXPECT_TRUE(resp.cancelled);
    EXPECT_FALSE(flag.load());
    EXPECT_EQ(resp.status, 0);
    EXPECT_LT(took, 5s); // far below the 10 s time-out: the flag, not the time-out, ended it

    // The client keeps working after a cancelled transfer.
    server.route("GET", "/ok", ScriptedResponse{200, {}, "fine"});
    EXPECT_EQ(text(run(get("/ok")).body), "fine");
}

TEST_F(HttpClientTest, AHangingServerEndsInTheTimeOutPath)
{
    server.route("GET", "/hang", ScriptedResponse::hanging());
    HttpRequest r = get("/hang");
    r.timeoutSeconds = 0.3;
    HttpResponse resp = run(r);
    // A time-out is a transport error as well; timedOut tells it from the other causes. The
    // fraction of a second must be kept, since 0.3 cut to a whole number would be 0.
    EXPECT_TRUE(resp.hasTransportError());
    EXPECT_TRUE(resp.timedOut);
    EXPECT_FALSE(resp.cancelled);
    EXPECT_EQ(resp.status, 0);
}

TEST_F(HttpClientTest, WaitReturnsWhenTheTransferCompletesNotAtTheEndOfTheSlice)
{
    server.route("GET", "/quick", ScriptedResponse{200, {}, "q"});
    auto transfer = client.start(get("/quick"));
    auto t0 = std::chrono::steady_clock::now();
    bool done = false;
    // A wait may return early without being done, hence up to three tries. Sleeping through even
    // one slice would take 30 s and break the 10 s limit below.
    for (int i = 0; i < 3 && !done; ++i)
        done = transfer->waitFor(30.0);
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(transfer->response().status, 200);
}

TEST_F(HttpClientTest, ConcurrentTransfersOfOneClientFinishIndependently)
{
    // The slow transfer starts first but its answer is held back for 300 ms, so the fast one has
    // to finish without queueing behind it.
    server.route("GET", "/slow", ScriptedResponse(200, {}, "slow").withDelay(300ms));
    server.route("GET", "/fast", ScriptedResponse{200, {}, "fast"});
    auto slow = client.start(get("/slow"));
    auto fast = client.start(get("/fast"));
    while (!fast->waitFor(0.05)) {
    }
    EXPECT_EQ(text(fast->response().body), "fast");
    while (!slow->waitFor(0.05)) {
    }
    EXPECT_EQ(text(slow->takeResponse().body), "slow");
}

TEST_F(HttpClientTest, DestroyingARunningTransferCancelsIt)
{
    server.route("GET", "/hang", ScriptedResponse::hanging());
    server.route("GET", "/ok", ScriptedResponse{200, {}, "ok"});
    {
        // The transfer is destroyed at the end of this block while the server still withholds the
        // answer. The request after it checks that the same client remains usable.
        auto transfer = client.start(get("/hang"));
        transfer->waitFor(0.05);
        EXPECT_FALSE(transfer->finished());
    }
    EXPECT_EQ(text(run(get("/ok")).body), "ok");
}

TEST_F(HttpClientTest, TransportFailuresLeaveStatusZeroAndDescribeTheError)
{
    server.route("GET", "/cut", ScriptedResponse(200, {}, std::string(5000, 'c')).cutAfter(1000));
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(closedPort()) + "/x",   // refused
        "https://127.0.0.1:" + std::to_string(server.port()) + "/x", // no TLS there
        "not a url",
        "file:///etc/passwd", // only http and https are spoken
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        HttpRequest r;
        r.url = url;
        r.timeoutSeconds = 5;
        HttpResponse resp = run(r);
        EXPECT_TRUE(resp.hasTransportError());
        EXPECT_FALSE(resp.timedOut);
        EXPECT_EQ(resp.status, 0);
        EXPECT_TRUE(resp.body.empty());
    }
    // A connection cut in the body keeps the status but reports the failure.
    HttpResponse cut = run(get("/cut"));
    EXPECT_TRUE(cut.hasTransportError());
    // The 1000 of 5000 bytes that arrived stay in the body, so a caller has to look at the
    // transport error before using the content.
    EXPECT_EQ(cut.body.size(), 1000u);
}

TEST_F(HttpClientTest, TransportFailuresNameTheirCause)
{
    server.route("GET", "/cut", ScriptedResponse(200, {}, std::string(5000, 'c')).cutAfter(1000));
    server.route("GET", "/hang", ScriptedResponse::hanging());
    struct Case {
        std::string url;
        double timeoutSeconds;
        const char* reason;
    };
    // The texts are compared whole, so their wording is part of what callers get. The numbers come
    // from the case itself: 1000 bytes received, and the time-out of 0.3 s written without extra
    // digits.
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", 5, "connection refused"},
        {server.baseUrl() + "/cut", 5, "connection cut after 1000 bytes"},
        {server.baseUrl() + "/hang", 0.3, "timed out after 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest r;
        r.url = c.url;
        r.timeoutSeconds = c.timeoutSeconds;
        HttpResponse resp = run(r);
        ASSERT_TRUE(resp.hasTransportError());
        EXPECT_EQ(*resp.transportError, c.reason);
        EXPECT_FALSE(resp.certificateRejected);
    }
}

TEST_F(HttpClientTest, RefusesAnAnswerLongerThanTheLimit)
{
    // The body is 3 MiB and the limit 1 MiB, that is 1024 * 1024 = 1048576, the number the error
    // text must contain. What is kept of the body may not exceed the limit either.
    server.route("GET", "/big", ScriptedResponse{200, {}, std::string(3 * 1024 * 1024, 'b')});
    HttpRequest r = get("/big");
    r.maxResponseBytes = 1024 * 1024;
    HttpResponse refused = run(r);
    EXPECT_TRUE(refused.hasTransportError());
    EXPECT_TRUE(refused.tooLong);
    EXPECT_NE(refused.transportError->find("1048576"), std::string::npos) << *refused.transportError;
    EXPECT_LE(refused.body.size(), 1024u * 1024u);

    r.maxResponseBytes = 3 * 1024 * 1024; // exactly the body's length is fine
    HttpResponse accepted = run(r);
    EXPECT_FALSE(accepted.hasTransportError());
    EXPECT_EQ(accepted.body.size(), 3u * 1024 * 1024);
}

TEST_F(HttpClientTest, ReportsProgressFromTheOffsetOfTheWholeTransfer)
{
    const size_t size = 2 * 1024 * 1024;
    std::string content(size, 'd');
    server.route("*", "/p", ScriptedResponse{200, {}, content});
    struct Case {
        std::string method;
        bool withBody;
    };
    // The route answers both methods with 2 MiB. For the PUT, that answer must not be added to the
    // upload, or the last value would be (2 + 2 + 2) / 8 = 0.75.
    for (const Case& c : {Case{"GET", false}, Case{"PUT", true}}) {
        SCOPED_TRACE(c.method);
        RecordingProgress progress;
        HttpRequest r = get("/p");
        r.method = c.method;
        if (c.withBody)
            r.body = std::make_shared<const Bytes>(size, 'u');
        r.progress = &progress;
        // With 2 MiB already done out of 8 MiB, progress starts at 2 / 8 = 0.25. This request
        // moves 2 MiB more and so ends at 4 / 8 = 0.5, not at 1.
        r.progressDone = static_cast<std::int64_t>(size);
        r.progressTotal = static_cast<std::int64_t>(size) * 4;
        ASSERT_EQ(run(r).status, 200);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_FLOAT_EQ(progress.values.back(), 0.5f);
        // Equal neighbours are allowed, but progress may not run backwards.
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
        EXPECT_GE(progress.values.front(), 0.25f);
    }
}

TEST_F(HttpClientTest, GoesThroughTheProxyWithItsCredentials)
{
    ScriptedHttpServer proxy;
    // Answers 407 until credentials come. The client may send them at once or after this
    // challenge; both pass, because the checks look at the last request.
    proxy.route("*", "*", [](const RecordedRequest& r) {
        if (!r.header("Proxy-Authorization"))
            return ScriptedResponse{407, {{"Proxy-Authenticate", "Basic realm=\"p\""}}, ""};
        return ScriptedResponse{200, {}, "via proxy"};
    });
    HttpRequest r;
    r.url = "http://storage.example.test/Version";
    r.timeoutSeconds = 10;
    r.proxy = HttpProxy{"127.0.0.1", proxy.port(), "user", "pa:ss"};
    HttpResponse resp = run(r);
    ASSERT_FALSE(resp.hasTransportError()) << *resp.transportError;
    EXPECT_EQ(text(resp.body), "via proxy");
    auto seen = proxy.lastRequest();
    // A proxy is given the absolute URL as the target. Names under .test are reserved and not in
    // public DNS, so the answer has to come from the proxy.
    EXPECT_EQ(seen->target, "http://storage.example.test/Version");
    // The password holds a colon on purpose: Basic credentials split at the first one, so it must
    // go through unchanged.
    EXPECT_EQ(seen->header("Proxy-Authorization"), "Basic dXNlcjpwYTpzcw=="); // user:pa:ss
}
