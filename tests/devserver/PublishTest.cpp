/*
 * Checks the two ways a stored file leaves the service: download links made through /MAKEURL and
 * print registrations made through /NETPRINT. A link test uploads a file, asks for a link and
 * takes the page path, and the password if there is one, from the XML answer; it then fetches that
 * page without any sign-in. Limits, policies and the clock belong to the running server, so a
 * change made in the middle of a test governs the requests after it, and the order of the steps
 * matters.
 */
#include "StorageFixture.h"

#include <ctime>

namespace stowra::test {
namespace {

class PublishTest : public StorageFixture {
protected:
    // Days, count and the password flag are passed as text and sent as they stand, so that a test
    // can send values out of range. The file path is accepted both percent-escaped and plain, and
    // the tests use both forms.
    DevServer::Reply makeUrl(const std::string& file, const std::string& days, const std::string& count,
                             const std::string& needPass)
    {
        return server->request("POST", "/MAKEURL",
                               {{"Authorization", ann},
                                {"x-qrv-makeurl-valid-day", days},
                                {"x-qrv-makeurl-download-limit", count},
                                {"x-qrv-makeurl-needpass", needPass},
                                {"x-qrv-makeurl-folder", ""},
                                {"x-qrv-makeurl-file", file}});
    }
    // Sends no Authorization header: the link and its password are all a visitor has. The password
    // goes into the form body unescaped, which suits only passwords without characters special to
    // a form.
    DevServer::Reply fetch(const std::string& page, const std::string& password)
    {
        return server->request("POST", page, {{"Content-Type", "application/x-www-form-urlencoded"}},
                               "password=" + password);
    }
};

TEST_F(PublishTest, PasswordLinkDeliversUntilItsCountIsUsed)
{
    ASSERT_EQ(upload(ann, "/FILE/report.txt", "the report"), 200);
    auto r = makeUrl("%2FFILE%2Freport.txt", "7", "2", "1");
    ASSERT_EQ(r.status, 200) << r.body;
    std::string page = firstElement(r.body, "download-key");
    std::string password = firstElement(r.body, "download-password");
    ASSERT_EQ(page.compare(0, 14, "/Web/Download/"), 0);
    EXPECT_EQ(password.size(), 8u);
    EXPECT_FALSE(firstElement(r.body, "valid-day").empty());

    // Opening the page shows the form and the file's name but does not use up a download, as the
    // two deliveries below confirm.
    auto form = server->loginRequest("GET", page);
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("type=\"password\""), std::string::npos);
    EXPECT_NE(form.body.find("report.txt"), std::string::npos);

    // The password is generated, so the wrong one is chosen to differ from it even if it happens
    // to be 00000000.
    EXPECT_EQ(fetch(page, "00000000" == password ? "11111111" : "00000000").status, 403);
    auto first = fetch(page, password);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "the report");
    EXPECT_NE(first.headers["content-disposition"].find("report.txt"), std::string::npos);
    EXPECT_EQ(fetch(page, password).status, 200);
    // The limit was 2. The form and the refused password cost nothing, the two deliveries used it
    // up, and the right password now gets 410.
    EXPECT_EQ(fetch(page, password).status, 410); // the count is used up
}

TEST_F(PublishTest, LinkExpiresAfterItsDays)
{
    ASSERT_EQ(upload(ann, "/FILE/a.txt", "a"), 200);
    auto r = makeUrl("/FILE/a.txt", "1", "5", "0");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(firstElement(r.body, "download-password").empty());
    std::string page = firstElement(r.body, "download-key");
    // Without a password the file comes straight from a GET with download=1.
    EXPECT_EQ(server->request("GET", page + "?download=1").body, "a");
    // Two days on, a link valid for one day is over. Only one of its five downloads has been used,
    // so the 410 below can come only from its age.
    ASSERT_TRUE(server->setClockOffset(2 * 86400));
    EXPECT_EQ(server->request("GET", page + "?download=1").status, 410);
    // A key that was never issued gets 404, distinct from the 410 of a link that has ended.
    EXPECT_EQ(server->request("GET", "/Web/Download/nosuchlink").status, 404);
}

TEST_F(PublishTest, ServerCapsTheValidityAndTheCountWithoutAPolicy)
{
    ASSERT_EQ(upload(ann, "/FILE/a.txt", "a"), 200);
    struct Case {
        const char* days;
        const char* count;
        long status;
    };
    // The first case sits exactly on both limits, and the next two exceed one of them by one. The
    // last count is the largest signed 64-bit number, which must be refused and not wrap round in
    // some sum.
    const Case cases[] = {
        {"90", "100", 200},
        {"91", "1", 400},
        {"1", "101", 400},
        {"100000000000000", "1", 400},
        {"1", "9223372036854775807", 400},
    };
    for (const auto& c : cases) {
        auto r = makeUrl("/FILE/a.txt", c.days, c.count, "0");
        EXPECT_EQ(r.status, c.status) << c.days << " days, " << c.count;
        if (r.status == 200) {
            // A date 90 days on, in the answer's RFC 1123 form.
            std::time_t expected = std::time(nullptr) + 90 * 86400;
            // Room for a four-digit year and its terminator. Only the year is compared, with the
            // spaces that surround it in that form, so the seconds between the server's clock
            // reading and this one do not matter.
            char year[8];
            std::strftime(year, sizeof year, "%Y", std::gmtime(&expected));
            EXPECT_NE(firstElement(r.body, "valid-day").find(std::string(" ") + year + " "), std::string::npos)
                << r.body;
        }
    }
    // Lower limits take effect at once: 6 days against 5 and 4 downloads against 3 are refused,
    // while 5 and 3 together still pass.
    ASSERT_TRUE(server->setLimits("{\"linkMaxDays\":5,\"linkMaxDownloads\":3}"));
    EXPECT_EQ(makeUrl("/FILE/a.txt", "6", "3", "0").status, 400);
    EXPECT_EQ(makeUrl("/FILE/a.txt", "5", "4", "0").status, 400);
    EXPECT_EQ(makeUrl("/FILE/a.txt", "5", "3", "0").status, 200);
}

TEST_F(PublishTest, WrongPasswordsMakeTheAddressWaitButDoNotEndTheLink)
{
    ASSERT_EQ(upload(ann, "/FILE/s.txt", "secret"), 200);
    auto r = makeUrl("/FILE/s.txt", "7", "5", "1");
    ASSERT_EQ(r.status, 200);
    std::string page = firstElement(r.body, "download-key");
    std::string password = firstElement(r.body, "download-password");
    std::string wrong = password == "00000000" ? "11111111" : "00000000";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fetch(page, wrong).status, 403);
    // After ten wrong tries even the right password is put off with 429, and Retry-After tells the
    // visitor how long to wait.
    auto waiting = fetch(page, password);
    EXPECT_EQ(waiting.status, 429);
    EXPECT_FALSE(waiting.headers["retry-after"].empty());
    // 901 seconds is one more than 15 minutes, which is enough for the wait to be over. The link
    // allowed five downloads and saw ten wrong passwords, so its delivery afterwards shows that
    // failed tries are not counted against it.
    ASSERT_TRUE(server->setClockOffset(901));
    auto after = fetch(page, password);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, "secret");
}

TEST_F(PublishTest, ADownloadInRangesCountsOnce)
{
    ASSERT_EQ(upload(ann, "/FILE/r.txt", "0123456789abcdef"), 200);
    auto r = makeUrl("/FILE/r.txt", "7", "2", "0");
    ASSERT_EQ(r.status, 200);
    std::string file = firstElement(r.body, "download-key") + "?download=1";
    std::string joined;
    // Three pieces of 6, 6 and 4 bytes make up the 16-byte file, and together they use one of the
    // two downloads.
    for (const char* range : {"bytes=0-5", "bytes=6-11", "bytes=12-"}) {
        auto piece = server->request("GET", file, {{"Range", range}});
        EXPECT_EQ(piece.status, 206) << range;
        joined += piece.body;
    }
    EXPECT_EQ(joined, "0123456789abcdef");
    // A piece fetched again costs nothing either.
    EXPECT_EQ(server->request("GET", file, {{"Range", "bytes=0-5"}}).status, 206);
    EXPECT_NE(server->request("GET", firstElement(r.body, "download-key")).body.find("1 download(s) left"),
              std::string::npos);
    // A request for the whole file uses the second download. From then on a range is refused as
    // well, even one that was delivered before.
    EXPECT_EQ(server->request("GET", file).status, 200);
    EXPECT_EQ(server->request("GET", file, {{"Range", "bytes=0-5"}}).status, 410);
}

TEST_F(PublishTest, RefusedByPolicyOrBadArguments)
{
    ASSERT_EQ(upload(ann, "/FILE/a.txt", "a"), 200);
    EXPECT_EQ(makeUrl("/FILE/missing.txt", "1", "1", "0").status, 404);
    EXPECT_EQ(makeUrl("/FILE/a.txt", "0", "1", "0").status, 400);
    // The company's policy narrows the validity further: 4 days are refused and 3 are allowed.
    ASSERT_TRUE(server->setPolicies(kCompany, {{"x-qrv-file-web-publish-max-day", "3"}}));
    EXPECT_EQ(makeUrl("/FILE/a.txt", "4", "1", "0").status, 400);
    EXPECT_EQ(makeUrl("/FILE/a.txt", "3", "1", "0").status, 200);
    ASSERT_TRUE(server->setPolicies(kCompany, {{"x-qrv-disableWebDownload", "1"}}));
    // With web downloads disabled the answer is 403, although the arguments are good.
    EXPECT_EQ(makeUrl("/FILE/a.txt", "1", "1", "0").status, 403);
}

TEST_F(PublishTest, PrintRegistrationsWithTheServiceRefusals)
{
    ASSERT_EQ(upload(ann, "/FILE/small.pdf", "pdf"), 200);
    ASSERT_EQ(upload(ann, "/FILE/large.pdf", std::string(2000, 'p')), 200);
    ASSERT_TRUE(server->setLimits("{\"netPrintMaxBytes\":1000,\"netPrintMaxRegistrations\":2}"));
    // A refusal still comes with HTTP status 200; the outcome is the number in "detail", which is
    // looked up inside "ResultInfo" so that an element of that name elsewhere is not taken.
    auto reg = [&](const std::string& file) {
        auto r = server->request("POST", "/NETPRINT",
                                 {{"Authorization", ann},
                                  {"x-qrv-netprint-file", file},
                                  {"x-qrv-netprint-password", "1234"},
                                  {"x-qrv-netprint-keepday", "3"}});
        EXPECT_EQ(r.status, 200);
        return firstElement(firstElement(r.body, "ResultInfo"), "detail");
    };
    // The file has 2000 bytes and the limit is 1000, which gives -2; a file that does not exist
    // gives -3. Neither takes one of the two places.
    EXPECT_EQ(reg("/FILE/large.pdf"), "-2");
    EXPECT_EQ(reg("/FILE/none.pdf"), "-3");
    EXPECT_EQ(reg("/FILE/small.pdf"), "0");
    // The same file may be registered twice, and its escaped path is understood as well. This
    // fills the second place, so the next attempt gets -4.
    EXPECT_EQ(reg("%2FFILE%2Fsmall.pdf"), "0");
    EXPECT_EQ(reg("/FILE/small.pdf"), "-4");

    auto list = get(ann, "/NETPRINT");
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("xmlns=\"" + DevServer::namespaceUri() + "\""), std::string::npos);
    std::string entry = firstElement(list.body, "FileInfo");
    EXPECT_EQ(firstElement(entry, "fileName"), "small.pdf");
    EXPECT_EQ(firstElement(entry, "printID").size(), 8u);
    std::string key = firstElement(entry, "Key");
    // Another user's key is answered as if it did not exist, and the registration stays: its owner
    // can still delete it on the next line.
    EXPECT_EQ(server->request("DELETE", "/NETPRINT/" + key, {{"Authorization", ben}}).status, 404);
    EXPECT_EQ(server->request("DELETE", "/NETPRINT/" + key, {{"Authorization", ann}}).status, 200);
    // The deletion freed a place, so registering succeeds again.
    EXPECT_EQ(reg("/FILE/small.pdf"), "0");

    // With the service switched off a registration gets -1 and the list carries a fault text,
    // while the licence page is still served.
    ASSERT_TRUE(server->setLimits("{\"netPrintAvailable\":false}"));
    EXPECT_EQ(reg("/FILE/small.pdf"), "-1");
    EXPECT_FALSE(firstElement(get(ann, "/NETPRINT").body, "faultString").empty());
    EXPECT_EQ(server->loginRequest("GET", "/Web/NetPrint/licence.html").status, 200);
}

} // namespace
} // namespace stowra::test
