#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/HttpClient.h"
#include "tests/support/ScriptedHttpServer.h"

using namespace stowra;
using namespace stowra::test;

namespace {

HttpResponse fetch(const ScriptedHttpServer& server, const std::string& path,
                   std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpRequest r;
    r.url = server.baseUrl() + path;
    r.headers = std::move(headers);
    r.timeoutSeconds = 10;
    return HttpClient::forThisThread().perform(r, 0.05, nullptr);
}

std::string text(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

} // namespace

TEST(ScriptedHttpServer, AnswersRangesFromAContent)
{
    ScriptedHttpServer server;
    const std::string content = "0123456789";
    server.route("GET", "/FILE/*", [&](const RecordedRequest& r) { return ScriptedResponse::rangedBody(r, content); });
    struct Case {
        std::optional<std::string> range;
        long status;
        std::string body;
    };
    const Case cases[] = {{std::nullopt, 200, content}, {"0-3", 206, "0123"}, {"bytes=8-20", 206, "89"},
                          {"4-", 206, "456789"},        {"10-12", 416, ""},   {"0-1048576", 206, content}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.value_or("none"));
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.range)
            headers.emplace_back("range", *c.range);
        HttpResponse resp = fetch(server, "/FILE/a.txt", headers);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(text(resp), c.body);
    }
}

TEST(ScriptedHttpServer, UsesOneShotAnswersFirstThenTheNewestMatchingRoute)
{
    ScriptedHttpServer server;
    server.route("GET", "/v", ScriptedResponse{200, {}, "old"});
    server.route("", "/v", ScriptedResponse{200, {}, "new"});
    server.enqueue("GET", "/v", ScriptedResponse{500, {}, "once"});
    EXPECT_EQ(text(fetch(server, "/v?x=1")), "once");
    EXPECT_EQ(text(fetch(server, "/v")), "new");
    EXPECT_EQ(fetch(server, "/other").status, 404);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path(), "/v");
    EXPECT_EQ(seen[0].query(), "x=1");
    EXPECT_EQ(seen[2].target, "/other");
}

TEST(ScriptedHttpServer, AThrowingHandlerAnswers500AndTheServerGoesOn)
{
    ScriptedHttpServer server;
    server.route("GET", "/bad", [](const RecordedRequest&) -> ScriptedResponse { throw std::runtime_error("no"); });
    server.route("GET", "/good", ScriptedResponse{200, {}, "fine"});
    HttpResponse bad = fetch(server, "/bad");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(text(bad), "handler failed: no");
    EXPECT_EQ(text(fetch(server, "/good")), "fine");
}

TEST(ScriptedHttpServer, StopEndsHangingAnswers)
{
    auto server = std::make_unique<ScriptedHttpServer>();
    server->route("GET", "/hang", ScriptedResponse::hanging());
    HttpRequest r;
    r.url = server->baseUrl() + "/hang";
    r.timeoutSeconds = 10;
    auto transfer = HttpClient::forThisThread().start(r);
    // The transfer moves only while it is waited for.
    for (int i = 0; i < 100 && server->requestCount() == 0; ++i)
        transfer->waitFor(0.05);
    ASSERT_EQ(server->requestCount(), 1u);
    server.reset(); // must not wait for the hanging answer
    while (!transfer->waitFor(0.05)) {
    }
    EXPECT_TRUE(transfer->response().hasTransportError());
    EXPECT_FALSE(transfer->response().timedOut);
}
