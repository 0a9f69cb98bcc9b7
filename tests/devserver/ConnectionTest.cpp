#include "tests/support/DevServer.h"
#include "tests/support/RawHttpConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace stowra::test {
namespace {

using Connections = std::vector<std::unique_ptr<RawHttpConnection>>;

DevServer::Options fewWorkers()
{
    DevServer::Options options;
    options.extraArgs = {"--threads", "4"};
    return options;
}

// count connections that have each had one answer and now sit idle, kept alive.
Connections idleConnections(const DevServer& server, int count)
{
    Connections held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<RawHttpConnection>(server.port()));
        EXPECT_TRUE(held.back()->send(RawHttpConnection::get("/Version"))) << i;
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->read().status, 200) << i;
    return held;
}

TEST(ConnectionTest, IdleKeepAliveClientsLeaveTheWorkersToOthers)
{
    DevServer server(fewWorkers());
    ASSERT_TRUE(server.ok()) << server.startError();
    Connections held = idleConnections(server, 64);

    EXPECT_EQ(server.request("GET", "/Version").status, 200);
    // None of the idle ones was closed to make room: each still answers on its own connection.
    for (std::size_t i = 0; i < held.size(); ++i) {
        ASSERT_TRUE(held[i]->send(RawHttpConnection::get("/Version")));
        EXPECT_EQ(held[i]->read().status, 200) << i;
    }
}

TEST(ConnectionTest, RequestsSentTogetherOnOneConnectionAreAllAnswered)
{
    DevServer server(fewWorkers());
    ASSERT_TRUE(server.ok()) << server.startError();
    RawHttpConnection c(server.port());
    ASSERT_TRUE(c.send(RawHttpConnection::get("/Version") + RawHttpConnection::get("/nowhere") +
                       RawHttpConnection::get("/Version")));
    EXPECT_EQ(c.read().status, 200);
    EXPECT_EQ(c.read().status, 401);
    auto last = c.read();
    EXPECT_EQ(last.status, 200);
    EXPECT_NE(last.body.find("<version>"), std::string::npos);
}

TEST(ConnectionTest, SigtermEndsTheServerWhateverConnectionsAreOpen)
{
    DevServer server(fewWorkers());
    ASSERT_TRUE(server.ok()) << server.startError();
    Connections held = idleConnections(server, 8);
    // Connected without a word, and an upload whose body stops short: its handler waits for the rest.
    held.push_back(std::make_unique<RawHttpConnection>(server.port()));
    held.push_back(std::make_unique<RawHttpConnection>(server.port()));
    ASSERT_TRUE(held.back()->send("PUT /FILE/a.bin?md5=00000000000000000000000000000000&size=1000 HTTP/1.1\r\n"
                                  "Host: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nonly a part"));

    EXPECT_EQ(server.terminate(), 0);
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(held[i]->closedByServer()) << i;
}

} // namespace
} // namespace stowra::test
