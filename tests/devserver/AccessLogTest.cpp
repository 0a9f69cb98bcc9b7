/*
 * Makes requests to the dev server and checks its access log: one line for each, with the path but
 * without queries, keys or passwords. A separate test runs the binary for its version. The log is
 * read from the server's output, which can lag behind the answer, so the lines are polled for
 * rather than read once.
 */
#include "StorageFixture.h"

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

namespace stowra::test {
namespace {

class AccessLogTest : public StorageFixture {
protected:
    // The server's log lines for path, once count of them are there (the line follows the answer).
    std::vector<std::string> linesFor(const std::string& path, std::size_t count) const
    {
        std::vector<std::string> found;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            // Every round reads the whole output again, so the earlier finds are dropped lest they
            // count twice.
            found.clear();
            std::istringstream in(server->output());
            for (std::string line; std::getline(in, line);)
                if (line.find(" " + path + " ") != std::string::npos)
                    found.push_back(line);
            if (found.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        // After 20 seconds this returns what there is, so a missing line fails the caller's size
        // check instead of hanging the test.
        return found;
    }
};

TEST_F(AccessLogTest, OneLinePerRequestWithoutCredentialsQueriesOrTokens)
{
    ASSERT_EQ(upload(ann, "/FILE/report.txt", "the report"), 200);
    auto link = server->request("POST", "/MAKEURL",
                                {{"Authorization", ann},
                                 {"x-qrv-makeurl-valid-day", "7"},
                                 {"x-qrv-makeurl-download-limit", "2"},
                                 {"x-qrv-makeurl-needpass", "0"},
                                 {"x-qrv-makeurl-folder", ""},
                                 {"x-qrv-makeurl-file", "%2FFILE%2Freport.txt"}});
    ASSERT_EQ(link.status, 200) << link.body;
    std::string page = firstElement(link.body, "download-key");
    // The download page is fetched without an Authorization header; its path alone, with the key
    // in it, gives access.
    ASSERT_EQ(server->request("GET", page).status, 200);
    auto listing = get(ann, "/FOLDER?secret-query=q1w2e3");
    ASSERT_EQ(listing.status, 200);
    ASSERT_EQ(get(ann, "/FILE/missing.txt").status, 404);

    // The request went to "/FOLDER?secret-query=q1w2e3". linesFor wants a space on both sides of
    // the path, so the line is found only if the query was left out.
    auto lines = linesFor("/FOLDER", 1);
    ASSERT_EQ(lines.size(), 1u) << server->output();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[0], m,
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 GET /FOLDER 200 (\d+) \d+\.\dms)")))
        << lines[0];
    // The bytes sent hold the answer's headers and body.
    EXPECT_GT(std::stoull(m[1]), listing.body.size());
    EXPECT_EQ(linesFor("/FILE/missing.txt", 1).size(), 1u);
    EXPECT_NE(linesFor("/FILE/missing.txt", 1).at(0).find(" GET /FILE/missing.txt 404 "), std::string::npos);
    // The download page's key is a secret of its own.
    EXPECT_EQ(linesFor("/Web/Download/*", 1).size(), 1u);
    EXPECT_EQ(linesFor("/admin/user", 2).size(), 2u); // the fixture's users, from the admin port

    std::string log = server->output();
    // The part of the Authorization value behind its last colon.
    std::string userKey = ann.substr(ann.rfind(':') + 1);
    // None of these may appear anywhere in the output. "/Web/Download/" has 14 characters, so
    // page.substr(14) is the bare download key.
    for (const std::string& secret :
         {userKey, std::string("ann-secret"), std::string("q1w2e3"), server->adminToken(), page.substr(14)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(DevServerCommandLine, VersionIsPrinted)
{
    std::string command = std::string(STOWRA_BINARY_DIR) + "/devserver/stowra-devserver --version";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[256] = {};
    // The string is built from the number of bytes read, at most 255.
    std::string text(buffer, std::fread(buffer, 1, sizeof buffer - 1, out));
    // pclose waits for the command and returns its status, so 0 means that it ran and exited with
    // 0.
    EXPECT_EQ(::pclose(out), 0);
    // regex_match covers the whole text, so anything printed besides the one version line fails.
    EXPECT_TRUE(std::regex_match(text, std::regex("stowra-devserver \\d+\\.\\d+\\.\\d+\n"))) << text;
}

} // namespace
} // namespace stowra::test
