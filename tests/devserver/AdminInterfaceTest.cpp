/*
 * Checks the admin interface from outside: it has a port of its own, demands a token, and can be
 * told where to listen. The token is stored in the data folder, so two servers started one after
 * the other on the same folder must agree on it until it is rotated. Each test starts its own
 * server, because the options under test take effect at the start.
 */
#include "tests/support/DevServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RawHttpConnection.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace stowra::test {
namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kNotice = "{\"version\":\"7\",\"text\":\"maintenance\"}";

TEST(AdminInterfaceTest, AnswersOnItsOwnPortOnly)
{
    DevServer::Options options;
    options.loginPort = true;
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    EXPECT_NE(server.adminPort(), server.port());
    EXPECT_NE(server.adminPort(), server.loginPort());

    // With the right token, on the storage and the login port alike, the admin paths are nobody's.
    std::vector<std::pair<std::string, std::string>> admin = {{"X-Admin-Token", server.adminToken()}};
    // Sent with the correct token, so the refusal is due to the port and not to the token.
    EXPECT_EQ(server.request("POST", "/admin/notice", admin, kNotice).status, 401);
    EXPECT_EQ(server.loginRequest("POST", "/admin/notice", admin).status, 401);
    // The missing header shows that the two refused notices had no effect; it appears below, once
    // the notice is posted on the admin port.
    EXPECT_EQ(server.request("GET", "/Version").headers.count("x-qrv-informationseq"), 0u);

    EXPECT_TRUE(server.admin("notice", kNotice));
    EXPECT_EQ(server.request("GET", "/Version").headers["x-qrv-informationseq"], "7");
    // And the admin port serves nothing else.
    RawHttpConnection direct(server.adminPort());
    ASSERT_TRUE(direct.send(RawHttpConnection::get("/Version")));
    EXPECT_EQ(direct.read().status, 404);
}

TEST(AdminInterfaceTest, TokenIsKeptAcrossStartsUntilRotated)
{
    // The folder belongs to the test and not to the server, so it outlives the first server and
    // can be handed to the second.
    TempDir data("stowra-admin");
    DevServer::Options options;
    options.dataDir = data.str() + "/data";
    std::string tokenFile = options.dataDir + "/admin-token";
    std::string first;
    {
        // The inner scope ends this server before the next one starts on the same data.
        DevServer server(options);
        ASSERT_TRUE(server.ok()) << server.startError();
        first = server.adminToken();
        ASSERT_FALSE(first.empty());
        struct stat st {};
        ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    EXPECT_EQ(server.adminToken(), first);
    EXPECT_EQ(server.adminRequest("POST", "ping", first).status, 200);

    auto rotated = server.adminRequest("POST", "token", first);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    // The new token is read from the file and then looked for in the reply, so the two must agree.
    std::string fresh = fileText(tokenFile);
    EXPECT_NE(fresh, first);
    EXPECT_NE(rotated.body.find("\"token\":\"" + fresh + "\""), std::string::npos) << rotated.body;
    // The old token stops working at once, without a restart, and an empty one is refused as well.
    EXPECT_EQ(server.adminRequest("POST", "ping", first).status, 401);
    EXPECT_EQ(server.adminRequest("POST", "ping", fresh).status, 200);
    EXPECT_EQ(server.adminRequest("POST", "token", "").status, 401);
}

TEST(AdminInterfaceTest, ListensWhereItIsToldAndWritesItsPortFile)
{
    TempDir dir("stowra-admin");
    int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string portFile = dir.str() + "/admin-port";
    DevServer::Options options;
    options.extraArgs = {"--admin-listen", "127.0.0.1:" + std::to_string(port), "--admin-port-file", portFile};
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    EXPECT_EQ(server.adminPort(), port);
    // The file holds the port in decimal and a line feed, nothing else, so a script can read it as
    // one line.
    EXPECT_EQ(fileText(portFile), std::to_string(port) + "\n");
    EXPECT_TRUE(server.admin("ping", "{}"));
}

} // namespace
} // namespace stowra::test
