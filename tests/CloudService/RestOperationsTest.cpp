/*
 * Scripts HTTP answers on the fixture's server and drives the adaptor's copy, move, delete,
 * permission, publish and print calls against them. A test sets a route, makes the call, then
 * checks the returned code and, where it matters, the recorded request, the output values or the
 * alerts shown. Server, recorded requests, posted notifications and alerts last for the whole
 * test, so a test that makes several calls clears them or compares with an earlier count before it
 * looks again.
 */
#include "CloudService/records/ResultCode.h"
#include "tests/support/CaseName.h"
#include "platform/LocalizedStrings.h"
#include "tests/CloudService/RestAdaptorFixture.h"

namespace stowra::test {
namespace {

// The copy target is cleaned before it becomes the request path: the double slash collapses, "."
// goes, "y/.." cancels out and the trailing slash is cut, leaving "/FOLDER/x/z". The source
// travels in a header instead, percent-encoded so fully that "/" becomes %2F and "." becomes %2E.
TEST_F(RestAdaptorTest, CopyNormalisesItsTargetAndSendsItsHeaders)
{
    server.route("PUT", "*", ScriptedResponse{200});
    auto option = makeOptions({{"ownername", "Ann Lee"}, {"owner", "ann"}, {"authorname", "B/C"}});
    ASSERT_EQ(adaptor->cp("/FOLDER//x/./y/../z/", "/FILE/a b.txt", "file", 0, 1, option), 1);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.target, "/FOLDER/x/z");
    EXPECT_EQ(r.header("x-qrv-copy-src"), "%2FFILE%2Fa%20b%2Etxt");
    EXPECT_EQ(r.header("x-qrv-editpermission"), "1");
    // This overload takes no overwrite flag and sends "1". The call further down passes true and
    // sends "0", so the header is the inverse of the flag.
    EXPECT_EQ(r.header("x-qrv-uptype"), "1");
    EXPECT_EQ(r.header("x-qrv-ownername"), "Ann%20Lee");
    EXPECT_EQ(r.header("x-qrv-owner"), "ann");
    EXPECT_EQ(r.header("x-qrv-authorname"), "B%2FC");
    // A header is sent only for an option that is present: "authorname" was given without
    // "author", so this one is absent rather than empty.
    EXPECT_EQ(r.header("x-qrv-author"), std::nullopt);
    EXPECT_TRUE(r.header("x-qrv-modifydate"));

    server.clearRequests();
    // At 1110 characters the path skips the cleaning: the double slash and the trailing slash both
    // reach the server unchanged.
    const std::string longTarget = "/FOLDER//" + std::string(1100, 'a') + "/";
    ASSERT_EQ(adaptor->cp(longTarget, "/FILE/a", "file", 0, 0, true, nullptr), 1);
    EXPECT_EQ(onlyRequest().target, longTarget);
    EXPECT_EQ(onlyRequest().header("x-qrv-uptype"), "0");
}

// The destination is the first argument and becomes the request path, while the source goes into a
// header chosen by kind: "file" uses x-qrv-move-src and "folder" uses x-qrv-folder-rename-src.
// Each half also checks that the other header is absent, so that a request names one source only.
TEST_F(RestAdaptorTest, MoveAndRenameNameTheirSourceByKind)
{
    server.route("PUT", "*", ScriptedResponse{200});
    ASSERT_EQ(adaptor->mv("/FILE/y/a.txt", "/FILE/x/a.txt", "file", 0, 0, true, makeOptions({{"author", "ann"}})), 1);
    RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.target, "/FILE/y/a.txt");
    EXPECT_EQ(r.header("x-qrv-move-src"), "%2FFILE%2Fx%2Fa%2Etxt");
    EXPECT_EQ(r.header("x-qrv-folder-rename-src"), std::nullopt);
    EXPECT_EQ(r.header("x-qrv-uptype"), "0");
    EXPECT_EQ(r.header("x-qrv-author"), "ann");

    server.clearRequests();
    ASSERT_EQ(adaptor->mv("/FOLDER/new", "/FOLDER/old", "folder", 0, 1, false, nullptr), 1);
    r = onlyRequest();
    EXPECT_EQ(r.header("x-qrv-folder-rename-src"), "%2FFOLDER%2Fold");
    EXPECT_EQ(r.header("x-qrv-move-src"), std::nullopt);
    EXPECT_EQ(r.header("x-qrv-uptype"), "1");
    EXPECT_EQ(r.header("x-qrv-editpermission"), "1");
}

// One scripted answer with the code expected from each of the four operations. The last four
// fields follow the order of the calls in the test, and the table fills them by position, so
// reordering them would silently swap expectations.
struct OperationCase {
    const char* name;
    int status;
    const char* body;
    int copy;
    int move;
    int remove;
    int permission;
};

class RestOperationAnswerTest : public RestAdaptorTest, public testing::WithParamInterface<OperationCase> {};

// The wildcard route gives the same answer to whatever method and path each operation uses, so a
// difference between the columns comes from the adaptor's own mapping.
TEST_P(RestOperationAnswerTest, AnswersGiveEachOperationItsCode)
{
    const auto& c = GetParam();
    server.route("*", "*", ScriptedResponse{c.status, {}, c.body});
    EXPECT_EQ(adaptor->cp("/FOLDER/y", "/FILE/x/a", "file", 0, 0, nullptr), c.copy);
    EXPECT_EQ(adaptor->mv("/FILE/y/a", "/FILE/x/a", "file", 0, 0, false, nullptr), c.move);
    EXPECT_EQ(adaptor->rm("/FILE/x/a", "file"), c.remove);
    EXPECT_EQ(adaptor->chmod("/FILE/x/a", "file", 0, 1), c.permission);
}

// The rows with an error body show where the operations part. ResourceChanged on a 409 has its own
// code for copy and move but stays a plain Conflict for delete and permission, while the two
// FileStatusError codes are recognised by all four. An unknown code such as "Whatever" falls back
// to what the status alone gives.
INSTANTIATE_TEST_SUITE_P(
    Table, RestOperationAnswerTest,
    testing::Values(
        OperationCase{"Ok", 200, "", ResultCode::Success, ResultCode::Success, ResultCode::Success,
                      ResultCode::Success},
        OperationCase{"Created", 201, "", ResultCode::Success, ResultCode::Success, ResultCode::Success,
                      ResultCode::Success},
        OperationCase{"ConflictEmpty", 409, "", ResultCode::Conflict, ResultCode::Conflict, ResultCode::Conflict,
                      ResultCode::Conflict},
        OperationCase{"ConflictChanged", 409, "<E><Code>ResourceChanged</Code></E>", ResultCode::ResourceChanged,
                      ResultCode::ResourceChanged, ResultCode::Conflict, ResultCode::Conflict},
        OperationCase{"ConflictCopySource", 409, "<E><Code>FileStatusError_isCopySource</Code></E>",
                      ResultCode::IsCopySource, ResultCode::IsCopySource, ResultCode::IsCopySource,
                      ResultCode::IsCopySource},
        OperationCase{"ConflictCopyDest", 409, "<E><Code>FileStatusError_isCopyDest</Code></E>", ResultCode::IsCopyDest,
                      ResultCode::IsCopyDest, ResultCode::IsCopyDest, ResultCode::IsCopyDest},
        OperationCase{"ConflictOther", 409, "<E><Code>Whatever</Code></E>", ResultCode::Conflict, ResultCode::Conflict,
                      ResultCode::Conflict, ResultCode::Conflict},
        OperationCase{"NotFound", 404, "", ResultCode::NotFound, ResultCode::NotFound, ResultCode::NotFound,
                      ResultCode::NotFound},
        OperationCase{"Gone", 410, "", ResultCode::Gone, ResultCode::Gone, ResultCode::Gone, ResultCode::Gone},
        OperationCase{"BadGateway", 502, "", ResultCode::Failure, ResultCode::Failure, ResultCode::Failure,
                      ResultCode::Failure},
        OperationCase{"Odd4xx", 418, "", ResultCode::Success, ResultCode::Success, ResultCode::Success,
                      ResultCode::Success}),
    CaseName());

TEST_F(RestAdaptorTest, DeleteAndPermissionHeaders)
{
    server.route("*", "*", ScriptedResponse{200});
    ASSERT_EQ(adaptor->rm("/NETPRINT/K1", "file"), 1);
    EXPECT_EQ(onlyRequest().method, "DELETE");
    EXPECT_EQ(onlyRequest().target, "/NETPRINT/K1");
    server.clearRequests();
    // Drops whatever the delete's answer posted, so that the emptiness check below speaks for the
    // permission call alone.
    clearPosted();
    ASSERT_EQ(adaptor->chmod("/SHAREFILE/x/a", "file", 1, 0), 1);
    EXPECT_EQ(onlyRequest().method, "PUT");
    EXPECT_EQ(onlyRequest().header("x-qrv-editpermission"), "0");
    EXPECT_TRUE(postedNames().empty()); // the permission answer's headers are not policies
}

// Publishing and print registration.

TEST_F(RestAdaptorTest, PublishSendsTheLinkSettingsAndAppendsTheAnswer)
{
    const std::string answer = "<MakeUrlResult><valid-day>7</valid-day><download-key>http://x/d/K</download-key>"
                               "<download-password>pw</download-password></MakeUrlResult>";
    server.route("POST", "/MAKEURL", ScriptedResponse{200, {}, answer});
    // The buffer starts with one byte so that appending can be told from overwriting: the result
    // must be ">" followed by the answer.
    auto out = makeBytes({'>'});
    ASSERT_EQ(adaptor->publish("/FILE/x/a.txt", "file",
                               makeOptions({{"period", "7"}, {"times", "3"}, {"needPassword", "1"}}), out),
              1);
    EXPECT_EQ(textOf(*out), ">" + answer);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.header("x-qrv-makeurl-valid-day"), "7");
    EXPECT_EQ(r.header("x-qrv-makeurl-download-limit"), "3");
    EXPECT_EQ(r.header("x-qrv-makeurl-needpass"), "1");
    // Both source headers are sent for a publish. The one that doesn't match the kind is present
    // but empty, which differs from a missing header (std::nullopt).
    EXPECT_EQ(r.header("x-qrv-makeurl-folder"), "");
    EXPECT_EQ(r.header("x-qrv-makeurl-file"), "%2FFILE%2Fx%2Fa%2Etxt");

    server.clearRoutes();
    server.route("POST", "/MAKEURL", ScriptedResponse{200});
    // Null options and an answer without a body are both accepted: the call succeeds and adds
    // nothing to the buffer.
    auto empty = makeBytes();
    EXPECT_EQ(adaptor->publish("/FILE/x/a.txt", "file", nullptr, empty), 1);
    EXPECT_TRUE(empty->empty());
}

TEST_F(RestAdaptorTest, PublishConflictsDuringACopy)
{
    server.route("POST", "/MAKEURL", ScriptedResponse{409, {}, "<E><Code>FileStatusError_isCopyDest</Code></E>"});
    EXPECT_EQ(adaptor->publish("/FILE/x/a", "file", nullptr, makeBytes()), 24);
}

TEST_F(RestAdaptorTest, PublishFailuresAlertTheUser)
{
    struct Case {
        int status;
        const char* body;
        std::string title;
        std::string message;
    };
    // An error body turns even a 201 into a failure with an alert, as the last row shows. 503 sets
    // a title and takes the text from Message, which stays empty without a body, while 502 has a
    // fixed text and no title.
    const Case cases[] = {
        {503, "<Error><Code>Busy</Code><Message>Try later</Message></Error>", L("word_other_error"), "Try later"},
        {503, "", L("word_other_error"), ""},
        {502, "", "", L("message_can_not_link_create")},
        {403, "<Error><Code>Other</Code></Error>", "", ""},
        {409, "<Error><Code>Other</Code><Message>Exists</Message></Error>", "", "Exists"},
        {201, "<Error><Message>Refused</Message></Error>", "", "Refused"},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.route("POST", "/MAKEURL", ScriptedResponse{c.status, {}, c.body});
        // Alerts pile up over the loop, so each round measures against its own starting count.
        const std::size_t before = shownAlerts().size();
        const int expected = c.status == 403 ? 27 : 2;
        EXPECT_EQ(adaptor->publish("/FILE/x/a", "file", nullptr, makeBytes()), expected) << c.status << c.body;
        const auto shown = shownAlerts();
        if (c.status == 403) { // mapped before any alert
            EXPECT_EQ(shown.size(), before);
            continue;
        }
        ASSERT_EQ(shown.size(), before + 1) << c.status << c.body;
        EXPECT_EQ(shown.back().messageText, c.title) << c.status << c.body;
        EXPECT_EQ(shown.back().informativeText, c.message) << c.status << c.body;
    }
    // Six cases less the silent 403 leave five alerts.
    EXPECT_EQ(alerts->count(), 5u);
}

// The status decides the result here, not the content: detail is "-2" and the call still returns
// 1. The missing faultdetail comes back as an empty string, not as std::nullopt.
TEST_F(RestAdaptorTest, PrintRegistrationReadsTheServiceAnswer)
{
    server.route(
        "POST", "/NETPRINT",
        ScriptedResponse{200, {}, "<NetPrintResult><ResultInfo><detail>-2</detail></ResultInfo></NetPrintResult>"});
    std::optional<std::string> first, second;
    ASSERT_EQ(adaptor->netPrint("/FILE/x/a.pdf", "1234", "7", first, second), 1);
    EXPECT_EQ(first, "-2");
    EXPECT_EQ(second, "");
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.header("x-qrv-netprint-file"), "%2FFILE%2Fx%2Fa%2Epdf");
    EXPECT_EQ(r.header("x-qrv-netprint-password"), "1234");
    EXPECT_EQ(r.header("x-qrv-netprint-keepday"), "7");
    EXPECT_EQ(r.header("x-qrv-app-type"), "file");
}

TEST_F(RestAdaptorTest, PrintRegistrationAnswers)
{
    // A null first or second means that the output must stay unset, while "" means that the answer
    // was parsed but lacked the element.
    struct Case {
        int status;
        const char* body;
        int expected;
        const char* first;
        const char* second;
    };
    // Outputs are filled whenever the body parses, even on failure: the 202 row returns 2 and
    // still hands back "0". An unparsable or empty body leaves both unset. The root element's name
    // plays no part, since "R" works as well as the NetPrintResult used above.
    const Case cases[] = {
        {200, "<R><ResultInfo><detail>12</detail><faultdetail>ok</faultdetail></ResultInfo></R>", 1, "12", "ok"},
        {200, "<R/>", 1, "", ""},
        {202, "<R><ResultInfo><detail>0</detail></ResultInfo></R>", 2, "0", ""},
        {409, "<R><Code>FileStatusError_isCopyDest</Code></R>", 24, "", ""},
        {409, "<R><Code>Busy</Code></R>", 7, "", ""},
        {200, "not xml", 2, nullptr, nullptr},
        {500, "", 19, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.route("POST", "/NETPRINT", ScriptedResponse{c.status, {}, c.body});
        std::optional<std::string> first, second;
        EXPECT_EQ(adaptor->netPrint("/FILE/a", "p", "1", first, second), c.expected) << c.body;
        // The null check comes first because building a std::string from a null pointer is
        // undefined behaviour.
        EXPECT_EQ(first, c.first ? std::optional<std::string>(c.first) : std::nullopt) << c.body;
        EXPECT_EQ(second, c.second ? std::optional<std::string>(c.second) : std::nullopt) << c.body;
    }
}

} // namespace
} // namespace stowra::test
