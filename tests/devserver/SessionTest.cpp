/*
 * Checks sign-in, the authorization string, suspension and device rules, password change, policy
 * and notice headers, the connection probe, the admin token and HTTPS against a running DevServer.
 * Most tests use the server and the two signed-in authorization strings, ann and ben, that the
 * fixture prepares before each test body. Account state is changed through methods of the server
 * object, and the effect is then read from the status, headers or XML elements of a later request.
 * The last test stands apart: it builds its own TLS server and signs in its own user.
 */
#include "StorageFixture.h"

namespace stowra::test {
namespace {

using SessionTest = StorageFixture;

TEST_F(SessionTest, SignInGivesIdentifiersThatStorageRequestsAccept)
{
    auto s = server->signIn(kCompany, "ann", "ann-secret");
    ASSERT_EQ(s.status, 200);
    // Only the presence of each opening tag is checked, so an element written with attributes or
    // in the self-closing form would fail here even if its value were right.
    for (const char* name : {"AccountStatus", "UserKey", "VarID", "KigyoID", "ZulID", "UsedSpaceSize", "StowraVersion",
                             "Information", "SpaceSize", "UserName"})
        EXPECT_NE(s.body.find(std::string("<") + name + ">"), std::string::npos) << name;
    EXPECT_EQ(firstElement(s.body, "UserName"), "Ann Archer");
    EXPECT_EQ(get(s.authorization, "/FOLDER").status, 200);

    // Each identifier is checked, not only the session's.
    std::string forged = s.authorization;
    // Swaps the last character for a different one: a final '0' becomes '1', anything else becomes
    // '0'. The string therefore always differs from the real one while its length and its first
    // three parts stay the same.
    forged.back() = forged.back() == '0' ? '1' : '0';
    auto refused = get(forged, "/FOLDER");
    EXPECT_EQ(refused.status, 401);
    // Four parts, so the count is right and the refusal has to come from the values.
    EXPECT_EQ(get("(null):(null):(null):(null)", "/FOLDER").status, 401);
}

TEST_F(SessionTest, EveryPartOfTheAuthorizationMustBelongToTheOneSession)
{
    // The download path below needs a stored file; without it ann's own request would not give the
    // 2xx that the loop expects before it tries the refused strings.
    ASSERT_EQ(upload(ann, "/FILE/mine.bin", "ann's"), 200);
    // Cuts at every colon and keeps empty parts: "a::b" gives "a", "", "b". The text after the
    // last colon is added after the loop, so a trailing colon yields one more, empty part.
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
            parts.push_back(text.substr(start, colon - start));
        parts.push_back(text.substr(start));
        return parts;
    };
    const auto own = split(ann), other = split(ben);
    // Both counts must hold before the fixed indexes 0 to 3 are used below.
    ASSERT_EQ(own.size(), 4u);
    ASSERT_EQ(other.size(), 4u);
    // Four broken shapes of ann's own string: the last part left out, the third part empty, a
    // fifth empty part added, and one character put in front of the first part.
    std::vector<std::string> refused = {own[0] + ":" + own[1] + ":" + own[2], own[0] + ":" + own[1] + "::" + own[3],
                                        ann + ":", "x" + ann};
    // Each part taken from another live session, so every part alone is one the server knows; both users
    // are of one company, whose part is refused as another's number.
    for (std::size_t i = 0; i < 4; ++i) {
        auto mixed = own;
        // Part 2 is the same for ann and ben, so taking ben's would rebuild ann's valid string. It
        // is raised by one instead, 12 becoming 13 for example, which requires that part to be a
        // number.
        mixed[i] = i == 2 ? std::to_string(std::stoll(own[2]) + 1) : other[i];
        ASSERT_NE(mixed[i], own[i]) << i;
        refused.push_back(mixed[0] + ":" + mixed[1] + ":" + mixed[2] + ":" + mixed[3]);
    }
    // A listing, a download and an upload's status query: the transfers check the account the same way.
    for (const char* path : {"/FOLDER", "/FILE/mine.bin", "/FILE/mine.bin?md5=00000000000000000000000000000000"}) {
        // Dividing by 100 accepts any 2xx status. It also proves that the path works for ann, so
        // the 401s that follow come from the authorization alone.
        EXPECT_EQ(get(ann, path).status / 100, 2) << path;
        for (const auto& authorization : refused)
            EXPECT_EQ(get(authorization, path).status, 401) << path << " with " << authorization;
    }
}

TEST_F(SessionTest, SignInRefusalsCarryTheirCodes)
{
    // The device rule goes on a second company, so the kCompany cases can use the unregistered
    // device "d" and still be judged by password and suspension.
    ASSERT_TRUE(server->addCompany("strict", /*requireDevice=*/true));
    ASSERT_TRUE(server->addUser("strict", "sam", "sam-secret"));
    ASSERT_TRUE(server->addDevice("strict", "sam", "known-device"));
    ASSERT_TRUE(server->addUser(kCompany, "sus", "sus-secret"));
    ASSERT_TRUE(server->setSuspended(kCompany, "sus", true));

    // Wrong password, unknown company and unknown user share PE002, so the answer does not tell
    // which one was wrong. The suspended user and both rows for sam give the right password, which
    // leaves suspension or the device as the deciding point.
    struct Case {
        const char* company;
        const char* user;
        const char* password;
        const char* device;
        long status;
        const char* code;
    } cases[] = {
        {kCompany, "ann", "wrong", "d", 401, "PE002"},
        {"nosuch", "ann", "ann-secret", "d", 401, "PE002"},
        {kCompany, "nobody", "x", "d", 401, "PE002"},
        {kCompany, "sus", "sus-secret", "d", 403, "PE006"},
        {"strict", "sam", "sam-secret", "unknown-device", 401, "PE005"},
        {"strict", "sam", "sam-secret", "known-device", 200, ""},
    };
    for (const auto& c : cases) {
        auto s = server->signIn(c.company, c.user, c.password, c.device);
        EXPECT_EQ(s.status, c.status) << c.company << "/" << c.user;
        if (c.status != 200) {
            EXPECT_EQ(firstElement(s.body, "Code"), c.code) << c.company << "/" << c.user;
            EXPECT_FALSE(firstElement(s.body, "RequestId").empty());
        }
    }
    // Without the application key the request is incomplete.
    auto r = server->loginRequest("GET", "/Storage9/ZULPrivateStorage/account/ann",
                                  {{"KigyoCode", kCompany}, {"UserPassWord", "ann-secret"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firstElement(r.body, "Code"), "PE001");
}

TEST_F(SessionTest, SuspensionAndDeviceRulesApplyToStorageRequestsToo)
{
    // Sessions in use: each rule holds from the next request on.
    ASSERT_EQ(get(ben, "/FOLDER").status, 200);
    // Both strings are accepted first, so the later refusals can only come from the rule that was
    // changed in between.
    ASSERT_EQ(get(ann, "/FOLDER").status, 200);
    ASSERT_TRUE(server->setSuspended(kCompany, "ben", true));
    auto r = get(ben, "/FOLDER");
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("<Code>SuspendAccount</Code>"), std::string::npos);

    // Adding a company that already exists succeeds and switches its device rule on; ann's session
    // stays the same one throughout.
    ASSERT_TRUE(server->addCompany(kCompany, /*requireDevice=*/true));
    r = get(ann, "/FOLDER");
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(r.body.find("<Code>Device not authorized</Code>"), std::string::npos);
    // "dev-test" is the X-Device-Id that the fixture's get() sends. Once it is registered, the
    // same authorization works again without a new sign-in.
    ASSERT_TRUE(server->addDevice(kCompany, "ann", "dev-test"));
    EXPECT_EQ(get(ann, "/FOLDER").status, 200);
}

TEST_F(SessionTest, PasswordChangeChecksTheCurrentPassword)
{
    auto s = server->signIn(kCompany, "ann", "ann-secret");
    // The user is named by the userKey in the path and both passwords travel in headers; the
    // Authorization header holds the application key, not the session's string.
    auto change = [&](const std::string& current, const std::string& next) {
        return server->loginRequest(
            "GET", "/Storage9/ZULPrivateStorage/changepassword/" + s.userKey,
            {{"Authorization", DevServer::appKeyHeader()}, {"x-tke-password", current}, {"x-tke-newpassword", next}});
    };
    auto wrong = change("not-it", "new-secret");
    // A wrong current password answers 409 here, unlike the 401 it gives at sign-in.
    EXPECT_EQ(wrong.status, 409);
    EXPECT_FALSE(firstElement(wrong.body, "Message").empty());
    auto ok = change("ann-secret", "new-secret");
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.empty());
    // Trying both passwords shows that the new one replaced the old one and was not merely added.
    EXPECT_EQ(server->signIn(kCompany, "ann", "ann-secret").status, 401);
    EXPECT_EQ(server->signIn(kCompany, "ann", "new-secret").status, 200);
}

TEST_F(SessionTest, AnswersCarryUsagePoliciesAndTheNotice)
{
    ASSERT_EQ(upload(ann, "/FILE/a.bin", std::string(1000, 'a')), 200);
    ASSERT_TRUE(server->setPolicies(kCompany, {{"x-qrv-enable-mail", "1"}, {"x-qrv-auto-logout", "0"}}));
    auto r = get(ann, "/FOLDER");
    // The first figure is the 1000 bytes just uploaded. The second is the quota of a user added
    // without one: 10 x 1024 x 1024 x 1024 = 10737418240.
    EXPECT_EQ(r.headers["x-qrv-storage"], "1000/10737418240");
    EXPECT_EQ(r.headers["x-qrv-enable-mail"], "1");
    EXPECT_EQ(r.headers["x-qrv-auto-logout"], "0");
    // Until a notice is set the header is absent, not empty, which is why count is asked.
    EXPECT_EQ(r.headers.count("x-qrv-informationseq"), 0u);

    // The ampersand is there to be escaped: it must come back as &amp; in the XML answer below.
    ASSERT_TRUE(server->setNotice("7", "Maintenance on Sunday & Monday"));
    r = get(ann, "/FOLDER");
    EXPECT_EQ(r.headers["x-qrv-informationseq"], "7");
    auto notice = server->loginRequest("GET", "/Storage9/ZULPrivateStorage/information/7");
    EXPECT_EQ(notice.status, 200);
    EXPECT_NE(
        notice.body.find("<AccountInformationResult><Information>Maintenance on Sunday &amp; Monday</Information>"),
        std::string::npos);
    EXPECT_EQ(server->loginRequest("GET", "/Storage9/ZULPrivateStorage/information/6").status, 404);
}

TEST_F(SessionTest, ProbeAnswersWhateverItsRangeSays)
{
    // The connection probe sends its range without the "bytes=" unit; an unreadable range is ignored.
    for (const char* range : {"0-1048576", "bytes=0-1048576", "lines=1-2"}) {
        auto r = get(ann, "/Version", {{"range", range}});
        // Either status passes, because an ignored range gives the whole document with 200 while a
        // readable one may give 206.
        EXPECT_TRUE(r.status == 200 || r.status == 206) << range << " " << r.status;
        EXPECT_NE(r.body.find("<version>"), std::string::npos) << range;
    }
    // Calls the server directly because get() would add an Authorization header; the probe must
    // answer before anyone has signed in.
    auto anonymous = server->request("GET", "/Version", {{"range", "0-1048576"}});
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_NE(anonymous.body.find("<version>"), std::string::npos);
}

TEST_F(SessionTest, AdminInterfaceWantsItsToken)
{
    // An empty token is refused like a wrong one. The request sent with the real token has the
    // same body, so the token alone makes the difference.
    for (const std::string& token : {std::string("guess"), std::string()})
        EXPECT_EQ(server->adminRequest("POST", "company", token, "{\"company\":\"x\"}").status, 401) << token;
    EXPECT_EQ(server->adminRequest("POST", "company", server->adminToken(), "{\"company\":\"x\"}").status, 200);
}

TEST(DevServerTls, ServesOverHttpsWithItsGeneratedCertificate)
{
    // A plain TEST, so no fixture company or users exist here; the options must be set before the
    // server is constructed.
    DevServer::Options options;
    options.tls = true;
    options.loginPort = true;
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    EXPECT_EQ(server.scheme(), "https");
    // With loginPort set, sign-in gets a port of its own beside the storage port.
    EXPECT_NE(server.port(), server.loginPort());
    ASSERT_TRUE(server.addCompany("tls"));
    ASSERT_TRUE(server.addUser("tls", "tia", "tia-secret"));
    auto s = server.signIn("tls", "tia", "tia-secret");
    ASSERT_EQ(s.status, 200) << s.body;
    auto r = server.request("GET", "/FOLDER", {{"Authorization", s.authorization}});
    EXPECT_EQ(r.status, 200);
    // Nothing here creates Photos: a newly added user's root listing already shows it.
    EXPECT_NE(r.body.find("<resourcename>/FOLDER/Photos</resourcename>"), std::string::npos);

    // A ranged request that gets a short error document, then the server still answers.
    for (const char* auth : {"", "x"}) {
        auto refused = server.request("GET", "/FILE/missing.txt",
                                      {{"Authorization", auth}, {"range", "bytes=0-1048575"}});
        EXPECT_GE(refused.status, 400);
        // The error document must stay far below the 1 MiB that the range asks for.
        EXPECT_LT(refused.body.size(), 4096u);
    }
    auto missing = server.request("GET", "/FILE/missing.txt",
                                  {{"Authorization", s.authorization}, {"range", "bytes=0-1048575"}});
    EXPECT_EQ(missing.status, 404);
    // The same server must still give a normal listing after three ranged requests that ended in
    // errors.
    EXPECT_EQ(server.request("GET", "/FOLDER", {{"Authorization", s.authorization}}).status, 200);
}

} // namespace
} // namespace stowra::test
