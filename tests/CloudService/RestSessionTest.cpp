/*
 * Tests the adaptor's session side: signing in, changing the password, turning answer headers into
 * policy notifications, and fetching notices. A successful login leaves the account's identifiers
 * in the adaptor; later requests build their Authorization from them, and the password change puts
 * the user key in its URL, so those tests must sign in first. Headers of a login answer are posted
 * as policies, and a version number found in an answer starts a notice fetch whose result is
 * remembered in a file. Tests script the server's answer, call the adaptor, then check the code,
 * the recorded request, the notifications and the detail error.
 */
#include <fstream>
#include <sstream>

#include "CloudService/records/ResultCode.h"
#include "tests/support/CaseName.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/protocol/PolicyHeaderTable.h"
#include "platform/LocalizedStrings.h"
#include "tests/CloudService/RestAdaptorFixture.h"

namespace stowra::test {
namespace {

// The wildcard stands for the user id, which may itself contain a slash, as "ann lee/x" does.
const char* kLoginPath = "/Storage9/ZULPrivateStorage/account/*";

// A complete, acceptable login answer. Some tests derive bad answers by searching this text for an
// element and editing it, so each element should appear once and keep its plain opening tag.
const std::string kAccountAnswer =
    "<?xml version='1.0' encoding='UTF-8'?><AccountInformationResult>"
    "<AccountStatus>0</AccountStatus><UserKey>UK1</UserKey><VarID>V1</VarID><KigyoID>K1</KigyoID>"
    "<ZulID>Z1</ZulID><UsedSpaceSize>10</UsedSpaceSize><StowraVersion>9</StowraVersion>"
    "<Information>hello</Information><SpaceSize>100</SpaceSize><UserName>Ann Lee</UserName>"
    "</AccountInformationResult>";

class RestLoginTest : public RestAdaptorTest {
protected:
    // The default password holds a comma and a backslash because the credentials travel as one
    // comma-separated text: it shows that CredentialsText::make and the adaptor's parsing agree on
    // escaping. The out options receive the account's fields, and the in options carry switches
    // such as isAutoLogin.
    int login(const std::string& password = "p,w\\d", OptionsPtr out = nullptr, OptionsPtr in = nullptr)
    {
        return adaptor->login(CredentialsText::make("C01", "ann lee/x", password, "DEV-1"), out, in);
    }
};

TEST_F(RestLoginTest, SignsInAndLaterRequestsCarryTheAccount)
{
    // The answer also carries a policy header, so that the posting done at login can be checked at
    // the end of this test.
    server.route("GET", kLoginPath, ScriptedResponse{200, {{"x-qrv-enable-mail", "1"}}, kAccountAnswer});
    config->osLanguage = "en-US";
    auto out = makeOptions();
    ASSERT_EQ(login("p,w\\d", out), 1);

    const RecordedRequest r = onlyRequest();
    // In the path the space is escaped but the slash of the user id is kept, unlike the source
    // headers of copy and move, where slashes are escaped too.
    EXPECT_EQ(r.target, "/Storage9/ZULPrivateStorage/account/ann%20lee/x");
    // No account exists yet at this point, so the login request is authorised with the
    // application's own value.
    EXPECT_EQ(r.header("Authorization"), settings.applicationAuthorization);
    EXPECT_EQ(r.header("KigyoCode"), "C01");
    EXPECT_EQ(r.header("UserPassWord"), "p,w\\d"); // the password arrives whole
    EXPECT_EQ(r.header("X-Device-Id"), "DEV-1");
    EXPECT_EQ(r.header("x-locale"), "en-US");
    // Three general HTTP headers are filtered out and the rest is compared as an ordered list, so
    // an added, missing or moved header makes the test fail.
    std::vector<std::string> ours;
    for (const auto& name : r.headerNames())
        if (name != "Host" && name != "Accept" && name != "User-Agent")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Date", "Authorization", "KigyoCode", "UserPassWord", "X-Device-Id",
                                              "x-locale"}));

    // The value is built from the answer in the order ZulID, VarID, KigyoID, UserKey, which is not
    // the order of the elements in the XML.
    EXPECT_EQ(optionText(out, "Authorization"), "Z1:V1:K1:UK1");
    EXPECT_EQ(optionText(out, "UserName"), "Ann Lee");
    EXPECT_EQ(optionText(out, "SpaceSize"), "100");
    EXPECT_EQ(optionText(out, "UsedSpaceSize"), "10");
    EXPECT_EQ(optionText(out, "Information"), "hello");
    EXPECT_EQ(optionText(out, "UserKey"), "UK1");
    EXPECT_EQ(optionText(out, "KigyoID"), "K1");
    const AccountInformation account = adaptor->headerInfo()->acountInfo();
    // The id is kept as the user typed it, not in the escaped form used in the path.
    EXPECT_EQ(account.UserId, "ann lee/x");
    EXPECT_EQ(account.StowraVersion, "9");

    // The login answer goes through the policy posting (offline-log default included).
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"NOTIFICATION_ENABLE_MAIL", "NOTIFICATION_DISABLE_OFFLINELOG"}));

    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version/>"});
    // Forgets the login request so that onlyRequest() sees the version request, which must now
    // carry the account's identifiers instead of the application's authorization.
    server.clearRequests();
    adaptor->connect();
    EXPECT_EQ(onlyRequest().header("Authorization"), "Z1:V1:K1:UK1");
    EXPECT_EQ(onlyRequest().header("X-Device-Id"), "DEV-1");
}

// Counts parts, not contents: "C01,ann,,DEV" has four parts, so the empty password is sent and
// left for the server to judge. "C01,ann,pw" has three, and the call fails before any request is
// made.
TEST_F(RestLoginTest, EmptyPasswordIsStillSentAndTooFewPartsSendNothing)
{
    server.route("GET", kLoginPath, ScriptedResponse{200, {}, kAccountAnswer});
    EXPECT_EQ(adaptor->login("C01,ann,,DEV", nullptr, nullptr), 1);
    EXPECT_EQ(onlyRequest().header("UserPassWord"), "");
    server.clearRequests();
    EXPECT_EQ(adaptor->login("C01,ann,pw", nullptr, nullptr), 2);
    EXPECT_EQ(server.requestCount(), 0u);
}

// A 200 is not enough for a login: the body must be XML and must hold the identifiers. Both
// refusals use detail code 3 and differ only in the reason text.
TEST_F(RestLoginTest, AnswerWithoutIdentifiersIsRefused)
{
    std::string noKey = kAccountAnswer;
    // 22 is the length of the whole element: 9 for the opening tag, 3 for "UK1" and 10 for the
    // closing tag. It must change if the search text does.
    noKey.replace(noKey.find("<UserKey>UK1</UserKey>"), 22, "");
    server.route("GET", kLoginPath, ScriptedResponse{200, {}, noKey});
    EXPECT_EQ(login(), 2);
    EXPECT_EQ(adaptor->storageDetailErr(),
              (ErrorValue{kCloudServiceErrorDomain, 3, "the login answer lacks account identifiers"}));
    // The refused answer is not rolled back here: the missing key reads as empty while the ZulID
    // that did arrive is kept.
    EXPECT_EQ(adaptor->headerInfo()->acountInfo().UserKey, "");
    EXPECT_EQ(adaptor->headerInfo()->acountInfo().ZulID, "Z1");

    server.route("GET", kLoginPath, ScriptedResponse{200, {}, "<html>maintenance"});
    // Reset first, so that the error checked next can only come from the second login.
    adaptor->setStorageDetailErr(std::nullopt);
    EXPECT_EQ(login(), 2);
    EXPECT_EQ(adaptor->storageDetailErr(),
              (ErrorValue{kCloudServiceErrorDomain, 3, "the login answer is not an XML document"}));
}

// Relies on nothing listening on port 1 of the test host, so the connection is refused and no HTTP
// status exists. The socket's failure text must survive as the reason.
TEST_F(RestLoginTest, TransportFailureIsFailureWithDetailAndCause)
{
    config->loginPort = 1;
    EXPECT_EQ(login(), 2);
    EXPECT_EQ(adaptor->storageDetailErr(), (ErrorValue{kCloudServiceErrorDomain, 2, "connection refused"}));
}

// The text of the named element in the good answer is replaced by value, and expected is the code
// the login must then return.
struct ControlCharacterCase {
    const char* name;
    const char* element;
    const char* value;
    int expected;
};

class RestLoginControlCharacterTest : public RestLoginTest, public testing::WithParamInterface<ControlCharacterCase> {};

// Identifiers go into every later request's Authorization header and the password-change URL: a
// CR or LF there would split the request.
TEST_P(RestLoginControlCharacterTest, ValuesWithControlCharactersAreRefusedAndNotKept)
{
    const auto& c = GetParam();
    std::string answer = kAccountAnswer;
    const std::string open = std::string("<") + c.element + ">";
    // Points just past the opening tag. The replacement then runs up to the next "<", so only the
    // element's text changes: for ZulID, "Z1" becomes "Z\n1" and both tags stay.
    const std::size_t at = answer.find(open) + open.size();
    answer.replace(at, answer.find('<', at) - at, c.value);
    server.route("GET", kLoginPath, ScriptedResponse{200, {}, answer});
    EXPECT_EQ(login(), c.expected);
    // The rest describes a refusal, so the accepted row ends here.
    if (c.expected == 1)
        return;
    const OptionalError error = adaptor->storageDetailErr();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kCloudServiceErrorDomain);
    EXPECT_EQ(error->code, 3);
    EXPECT_EQ(error->reason, std::string("the login answer's ") + c.element + " holds a control character");
    // Each unset identifier prints as "(null)", so this shows that none of the four was kept, not
    // even the three that were well formed. A merely missing identifier behaves differently: there
    // the others stay.
    EXPECT_EQ(adaptor->headerInfo()->acountInfo().authorization(), "(null):(null):(null):(null)");
}

// Carriage returns are written as character references because an XML parser turns a raw one into
// a line feed but keeps a referenced one. The check therefore has to look at the parsed text, not
// at the raw body. Tab and DEL count as control characters too, and UserName is held to the same
// rule as the identifiers. Information is display text, so its line break is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, RestLoginControlCharacterTest,
    testing::Values(ControlCharacterCase{"CrLfInUserKey", "UserKey", "UK1&#13;&#10;X-Injected: 1", ResultCode::Failure},
                    ControlCharacterCase{"LfInZulID", "ZulID", "Z\n1", ResultCode::Failure},
                    ControlCharacterCase{"TabInKigyoID", "KigyoID", "K\t1", ResultCode::Failure},
                    ControlCharacterCase{"DelInVarID", "VarID", "V\x7f", ResultCode::Failure},
                    ControlCharacterCase{"CrInUserName", "UserName", "Ann&#13;Lee", ResultCode::Failure},
                    ControlCharacterCase{"LineBreakInTheNoticeIsText", "Information", "line one\nline two",
                                         ResultCode::Success}),
    CaseName());

// One refused login. The automatic flag is passed on as isAutoLogin, and userDisabled is the
// number of kUserDisabled notifications the refusal must cause.
struct LoginFailureCase {
    const char* name;
    int status;
    const char* code; // nullptr: empty body
    bool automatic;
    int expected;
    std::size_t userDisabled;
};

class RestLoginFailureTest : public RestLoginTest, public testing::WithParamInterface<LoginFailureCase> {};

TEST_P(RestLoginFailureTest, RefusalsGiveTheirCodes)
{
    const auto& c = GetParam();
    // A null code yields a truly empty body, which is a different case from an error document with
    // an unknown code.
    const std::string body = c.code ? std::string("<Error><Code>") + c.code +
                                          "</Code><Message>m</Message><RequestId>r</RequestId></Error>"
                                    : std::string();
    server.route("GET", kLoginPath, ScriptedResponse{c.status, {}, body});
    auto in = makeOptions({{"isAutoLogin", c.automatic ? "1" : "0"}});
    EXPECT_EQ(login("pw", nullptr, in), c.expected);
    EXPECT_EQ(notifications(RestStorageServiceAdaptor::kUserDisabled).size(), c.userDisabled);
}

// Code and notification are decided separately. 401 with PE005 gives DeviceNotAuthorised and one
// notification, while "Device not authorized" and "SuspendAccount" notify but return
// UnrecognisedError. An automatic login gets neither: the same 401 with PE005 becomes
// UnrecognisedError with no notification. The rows for 304, 404, 410 and 500 need no body, as the
// status alone picks their code.
INSTANTIATE_TEST_SUITE_P(
    Table, RestLoginFailureTest,
    testing::Values(LoginFailureCase{"BadArgument", 400, "PE001", false, ResultCode::BadRequest, 0},
                    LoginFailureCase{"BadOther", 400, "PE002", false, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"BadEmpty", 400, nullptr, false, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"DeviceRefused", 401, "PE005", false, ResultCode::DeviceNotAuthorised, 1},
                    LoginFailureCase{"UnauthorisedOther", 401, "PE004", false, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"UnauthorisedEmpty", 401, nullptr, false, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"DeviceNotAuthorised", 401, "Device not authorized", false,
                                     ResultCode::UnrecognisedError, 1},
                    LoginFailureCase{"Suspended", 403, "PE006", false, ResultCode::AccountSuspended, 1},
                    LoginFailureCase{"SuspendAccount", 403, "SuspendAccount", false, ResultCode::UnrecognisedError, 1},
                    LoginFailureCase{"ForbiddenOther", 403, "PE009", false, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"AutomaticRefused", 401, "PE005", true, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"AutomaticBad", 400, "PE001", true, ResultCode::UnrecognisedError, 0},
                    LoginFailureCase{"NotFound", 404, nullptr, false, ResultCode::NotFound, 0},
                    LoginFailureCase{"Gone", 410, nullptr, false, ResultCode::Gone, 0},
                    LoginFailureCase{"ServerError", 500, nullptr, false, ResultCode::ServerError, 0},
                    LoginFailureCase{"NotModified", 304, nullptr, false, ResultCode::NotModified, 0}),
    CaseName());

// Signs in before each test, because the password change needs the user key (UK1) for its URL and
// the device id (DEV-1) for its header, and both come from the earlier login.
class RestPasswordTest : public RestAdaptorTest {
protected:
    void SetUp() override
    {
        RestAdaptorTest::SetUp();
        server.route("GET", kLoginPath, ScriptedResponse{200, {}, kAccountAnswer});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a broken login doesn't
        // show up as a string of misleading password failures.
        ASSERT_EQ(adaptor->login("C01,ann,old,DEV-1", nullptr, nullptr), 1);
        // Without this the login request would still be on record when a test asks for the only
        // request.
        server.clearRequests();
    }
    // The fourth part holds the new password here, where a login has the device id. The comma in
    // "n,ew" checks that this part is escaped as well.
    int change() { return adaptor->changePassword(CredentialsText::make("C01", "ann", "old", "n,ew"), nullptr); }
};

TEST_F(RestPasswordTest, EmptyAnswerIsSuccessAndTheHeadersCarryBothPasswords)
{
    server.route("GET", "/Storage9/ZULPrivateStorage/changepassword/*", ScriptedResponse{200});
    EXPECT_EQ(change(), 1);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.target, "/Storage9/ZULPrivateStorage/changepassword/UK1");
    EXPECT_EQ(r.header("x-tke-password"), "old");
    EXPECT_EQ(r.header("x-tke-newpassword"), "n,ew");
    // Although an account is signed in, this request is authorised with the application's value.
    // The account shows only in the URL.
    EXPECT_EQ(r.header("Authorization"), settings.applicationAuthorization);
    EXPECT_EQ(r.header("X-Device-Id"), "DEV-1");
}

// One answer to the password change, with the code the caller gets and the number of kUserDisabled
// notifications it must cause.
struct PasswordCase {
    const char* name;
    int status;
    const char* body;
    int expected;
    std::size_t userDisabled;
};

class RestPasswordAnswerTest : public RestPasswordTest, public testing::WithParamInterface<PasswordCase> {};

TEST_P(RestPasswordAnswerTest, AnswersGiveTheirCodes)
{
    server.route("GET", "/Storage9/ZULPrivateStorage/changepassword/*",
                 ScriptedResponse{GetParam().status, {}, GetParam().body});
    EXPECT_EQ(change(), GetParam().expected);
    EXPECT_EQ(notifications(RestStorageServiceAdaptor::kUserDisabled).size(), GetParam().userDisabled);
}

// For this call a 200 with an error document is a refusal, so success cannot be read from the
// status alone. As with login, 401 with PE005 returns DeviceNotAuthorised and notifies once, and
// another code under 401 does neither. A body that is not XML under a status such as 202 ends in
// plain Failure.
INSTANTIATE_TEST_SUITE_P(
    Table, RestPasswordAnswerTest,
    testing::Values(
        PasswordCase{"XmlRefusal", 200, "<Error><Code>PE010</Code><Message>too short</Message></Error>",
                     ResultCode::PasswordChangeRefused, 0},
        PasswordCase{"DeviceRefused", 401, "<Error><Code>PE005</Code></Error>", ResultCode::DeviceNotAuthorised, 1},
        PasswordCase{"UnauthorisedOther", 401, "<Error><Code>PE007</Code></Error>", ResultCode::UnrecognisedError, 0},
        PasswordCase{"BadArgument", 400, "<Error><Code>PE001</Code></Error>", ResultCode::BadRequest, 0},
        PasswordCase{"SuspendedEmpty", 403, "", ResultCode::UnrecognisedError, 0},
        PasswordCase{"NotFound", 404, "", ResultCode::NotFound, 0},
        PasswordCase{"OddStatusNotXml", 202, "accepted", ResultCode::Failure, 0}),
    CaseName());

TEST_F(RestPasswordTest, XmlRefusalRecordsDetailAndTellsTheUser)
{
    // The document has a Message but no Code, and that is enough to count as a refusal. The
    // server's text goes to the user in the alert, while the detail error holds just its number,
    // 13, without a reason.
    server.route("GET", "/Storage9/ZULPrivateStorage/changepassword/*",
                 ScriptedResponse{200, {}, "<Error><Message>too short</Message></Error>"});
    EXPECT_EQ(change(), 15);
    EXPECT_EQ(adaptor->storageDetailErr(), (ErrorValue{kCloudServiceErrorDomain, 13}));
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, L("word_password_change_failed"));
    EXPECT_EQ(shown[0].informativeText, "too short");
}

// The reverse of the empty 200 that means success: an empty body with 202 fails, and the user
// still gets the alert title with no text beneath it.
TEST_F(RestPasswordTest, EmptyAnswerWithAnOddStatusAlertsWithoutMessage)
{
    server.route("GET", "/Storage9/ZULPrivateStorage/changepassword/*", ScriptedResponse{202});
    EXPECT_EQ(change(), 2);
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, L("word_password_change_failed"));
    EXPECT_EQ(shown[0].informativeText, "");
}

TEST_F(RestLoginTest, NoSecretReachesTheLogAnAlertOrTheDetailError)
{
    server.route("GET", kLoginPath, ScriptedResponse{200, {}, kAccountAnswer});
    ASSERT_EQ(login("S3cret,pw"), 1);
    // From here on the routes are scripted to go wrong, each in its own way: an unclosed tag for
    // the listing, an unterminated string for the search, and odd statuses for publishing and the
    // password change. Every failure path is a place where a request's details could slip into a
    // message.
    server.route("GET", "/FOLDER/x", ScriptedResponse{200, {}, "<html>"});
    server.route("GET", "/SEARCH/x", ScriptedResponse{200, {}, "\"open"});
    server.route("POST", "/MAKEURL", ScriptedResponse{502});
    server.route("GET", "/Storage9/ZULPrivateStorage/changepassword/*", ScriptedResponse{202});
    // GoogleTest allows one stderr capture at a time, so this must be paired with
    // GetCapturedStderr below. It starts after the sign-in, when the adaptor already holds the
    // identifiers that must not leak.
    testing::internal::CaptureStderr();
    adaptor->ls("/FOLDER/x", std::make_shared<FileInfoList>(), nullptr);
    adaptor->search("/SEARCH/x", std::make_shared<FileInfoList>());
    adaptor->publish("/FILE/a", "file", nullptr, makeBytes());
    adaptor->changePassword(CredentialsText::make("C01", "ann", "S3cret,pw", "N3w-secret"), nullptr);
    // Makes the last login fail in the transport, a path that has the password at hand but no
    // answer from the server.
    config->loginPort = 1;
    login("S3cret,pw");
    // The log must hold something, or the searches below would pass without proving anything.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(log.empty()); // the failures above are logged
    std::vector<std::string> texts{log};
    for (const auto& alert : shownAlerts()) {
        texts.push_back(alert.messageText);
        texts.push_back(alert.informativeText);
    }
    // The password is listed without its ",pw" tail, so a text that was cut or escaped at the
    // comma is still caught.
    const std::string secrets[] = {"S3cret", "N3w-secret", "Z1:V1:K1:UK1", settings.applicationAuthorization};
    for (const auto& text : texts)
        for (const auto& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
}

// Policy headers.

class RestPolicyTest : public RestAdaptorTest {
protected:
    // Posts one set of headers and returns the notifications in posting order, each as its name
    // and a "key=value" text. Earlier posts are cleared first, and the list is read under the
    // fixture's mutex.
    std::vector<std::pair<std::string, std::string>> posts(const HttpHeaders& headers,
                                                           const OptionDictionary* option = nullptr)
    {
        clearPosted();
        adaptor->postNotification(headers, option);
        std::vector<std::pair<std::string, std::string>> out;
        std::lock_guard lock(mutex);
        for (const auto& n : posted) {
            EXPECT_EQ(n.userInfo.size(), 1u);
            // EXPECT_EQ doesn't stop the helper, so an empty userInfo has to be handled here;
            // otherwise begin() would be dereferenced on an empty map.
            out.emplace_back(n.name, n.userInfo.empty()
                                         ? ""
                                         : n.userInfo.begin()->first + "=" + n.userInfo.begin()->second.toText());
        }
        return out;
    }
    // Adds the pairs one by one in the given order, which lets one answer hold two spellings of
    // the same header name, as the offline test needs.
    static HttpHeaders headers(std::vector<std::pair<std::string, std::string>> items)
    {
        HttpHeaders h;
        for (auto& [name, value] : items)
            h.add(name, value);
        return h;
    }
};

TEST_F(RestPolicyTest, HeadersAreFoundWhateverTheirCase)
{
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        posts(headers({{"x-qrv-enable-mail", "1"}})),
        (P{{"NOTIFICATION_ENABLE_MAIL", "enableMail=1"}, {"NOTIFICATION_DISABLE_OFFLINELOG", "disableOffLineLog=1"}}));
    // The posts don't follow the order of the headers: storage comes second in the answer but is
    // posted first. The explicit "0" for the offline log also replaces the default of 1 that the
    // previous check received.
    EXPECT_EQ(posts(headers({{"X-QRV-ENABLE-MAIL", "0"}, {"x-qrv-storage", "5/10"}, {"X-QRV-DISABLEOFFLINELOG", "0"}})),
              (P{{"STORAGE_SIZE_CHANGE", "storage=5/10"},
                 {"NOTIFICATION_ENABLE_MAIL", "enableMail=0"},
                 {"NOTIFICATION_DISABLE_OFFLINELOG", "disableOffLineLog=0"}}));
}

TEST_F(RestPolicyTest, AnswerWithoutPoliciesPostsOnlyTheOfflineLogDefault)
{
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(posts(headers({{"Content-Type", "text/xml"}})),
              (P{{"NOTIFICATION_DISABLE_OFFLINELOG", "disableOffLineLog=1"}}));
    // The offline-log default belongs to ordinary answers. An option with isConnect set suppresses
    // it, and so does an answer with no headers at all.
    const OptionDictionary probe{{"isConnect", "1"}};
    EXPECT_TRUE(posts(headers({{"Content-Type", "text/xml"}}), &probe).empty());
    EXPECT_TRUE(posts(HttpHeaders{}).empty());
}

TEST_F(RestPolicyTest, OfflineNamesAreWithheldUnlessAButtonLoginKeepsThem)
{
    // The same policy appears in two spellings with different values, so the value that comes out
    // tells which spelling was used. The isLogin entry marks the headers as those of a login.
    const auto answer = headers({{"X-Qrv-Use-Offline-Myfolder", "1"},
                                 {"x-qrv-usecache-expire", "1"},
                                 {"X-QRV-USECACHE-EXPIRE", "2"},
                                 {"isLogin", "isLogin"}});
    auto names = [](const std::vector<std::pair<std::string, std::string>>& p) {
        std::vector<std::string> out;
        for (const auto& [n, v] : p)
            out.push_back(n + ":" + v);
        return out;
    };
    // Only the exact withheld names are dropped; another spelling still gets through.
    EXPECT_EQ(names(posts(answer)), (std::vector<std::string>{"DISABLE_USECACHE_EXPIRE:disableUsecacheExpire=2",
                                                              "NOTIFICATION_DISABLE_OFFLINELOG:disableOffLineLog=1"}));
    // The isLogin entry alone was not enough above; with the button flag set as well, the withheld
    // names come through. The cache policy is now posted once with 1 from its first spelling,
    // where it gave 2 before.
    config->isPressButtonLogin = true;
    EXPECT_EQ(names(posts(answer)), (std::vector<std::string>{"DISABLE_OFFLINE_MYFOLDER:disableOffLineMyFolder=1",
                                                              "DISABLE_USECACHE_EXPIRE:disableUsecacheExpire=1",
                                                              "NOTIFICATION_DISABLE_OFFLINELOG:disableOffLineLog=1"}));
}

// Gives every table row a header and expects one post per row in the table's order, so a row added
// to the table is covered without touching this test.
TEST_F(RestPolicyTest, EveryRowOfTheTableIsPosted)
{
    HttpHeaders all;
    for (const auto& row : PolicyHeaderTable::rows())
        all.add(std::string(row.header), "v");
    // Both the flag and the isLogin header are needed here; without them the offline rows would be
    // withheld and the count would fall short.
    config->isPressButtonLogin = true;
    all.add("isLogin", "isLogin");
    const auto p = posts(all);
    // Fatal on purpose: the loop indexes the table by post, and a surplus post would read past its
    // end.
    ASSERT_EQ(p.size(), PolicyHeaderTable::rows().size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].first, PolicyHeaderTable::rows()[i].notification);
        EXPECT_EQ(p[i].second, std::string(PolicyHeaderTable::rows()[i].valueKey) + "=v");
    }
}

// Notices.

class RestNoticeTest : public RestAdaptorTest {
protected:
    static constexpr const char* kNoticePath = "/Storage9/ZULPrivateStorage/information/*";
    // Returns the whole content of the remembered version file, or std::nullopt if it can't be
    // opened, so "nothing stored yet" stays distinct from an empty file.
    std::optional<std::string> storedVersion()
    {
        std::ifstream in(noticeFile());
        if (!in)
            return std::nullopt;
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The version number becomes the last part of the URL. After a usable answer the text is posted
// and the number is stored, and that stored number is what lets the second check return 1 without
// a request.
TEST_F(RestNoticeTest, NewVersionIsFetchedPostedAndRemembered)
{
    server.route("GET", kNoticePath,
                 ScriptedResponse{200,
                                  {},
                                  "<AccountInformationResult><Information>Maintenance tonight</Information>"
                                  "</AccountInformationResult>"});
    EXPECT_EQ(adaptor->checkNotificationWithVersion("7"), 1);
    EXPECT_EQ(onlyRequest().target, "/Storage9/ZULPrivateStorage/information/7");
    const auto notices = notifications(RestStorageServiceAdaptor::kNoticeChanged);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].userInfo.at("Information").toText(), "Maintenance tonight");
    EXPECT_EQ(storedVersion(), "7");

    // The same version again asks nothing.
    server.clearRequests();
    EXPECT_EQ(adaptor->checkNotificationWithVersion("7"), 1);
    EXPECT_EQ(server.requestCount(), 0u);
}

// An ordinary file download is enough to start the check: its answer carries sequence number 3, so
// the notice is fetched, posted once and remembered as "3", while the download itself still
// returns 1.
TEST_F(RestNoticeTest, AnswersCarryingAVersionTriggerTheCheck)
{
    server.route(
        "GET", kNoticePath,
        ScriptedResponse{200, {}, "<AccountInformationResult><Information>n</Information></AccountInformationResult>"});
    server.route("GET", "/FILE/a", ScriptedResponse{200, {{"X-Qrv-Informationseq", "3"}}, "x"});
    auto data = makeBytes();
    EXPECT_EQ(adaptor->get("/FILE/a", data, "file", 0, 1, nullptr, 0, 0, nullptr, std::nullopt, nullptr), 1);
    EXPECT_EQ(notifications(RestStorageServiceAdaptor::kNoticeChanged).size(), 1u);
    EXPECT_EQ(storedVersion(), "3");
}

TEST_F(RestNoticeTest, UnusableNoticeAnswersLeaveTheStoredVersion)
{
    // A notice is usable only as a 200 with the expected root and a single Information element.
    // The list breaks one condition at a time: two elements, another root, no XML, a 404, and a
    // good document under 206.
    const ScriptedResponse answers[] = {
        {200,
         {},
         "<AccountInformationResult><Information>a</Information><Information>b</Information>"
         "</AccountInformationResult>"},
        {200, {}, "<Other><Information>a</Information></Other>"},
        {200, {}, "not xml"},
        {404},
        {206, {}, "<AccountInformationResult><Information>a</Information></AccountInformationResult>"},
    };
    for (const auto& answer : answers) {
        server.clearRoutes();
        server.route("GET", kNoticePath, answer);
        EXPECT_EQ(adaptor->getNotificationTextWithVersion("9"), std::nullopt) << answer.body;
        // A failed notice fetch is not reported to the caller, who still gets 1. The version must
        // stay unstored, because a stored one would keep later checks from asking for that notice
        // again.
        EXPECT_EQ(adaptor->checkNotificationWithVersion("9"), 1);
        EXPECT_EQ(storedVersion(), std::nullopt);
    }
    EXPECT_TRUE(notifications(RestStorageServiceAdaptor::kNoticeChanged).empty());
    // An empty version gives empty text, while a missing one gives std::nullopt, the same result
    // as a failed fetch.
    EXPECT_EQ(adaptor->getNotificationTextWithVersion(""), "");
    EXPECT_EQ(adaptor->getNotificationTextWithVersion(std::nullopt), std::nullopt);
}

} // namespace
} // namespace stowra::test
