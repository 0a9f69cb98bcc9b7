/*
 * Checks what surrounds a single request whatever operation sends it: the headers it carries, how
 * status and body become a result code, and what a broken connection, a timeout or a cancel leaves
 * behind. Most tests send a small file read or the version probe, because both put one request on
 * the wire. Results come back as return values, while causes go to the adaptor's detail error and
 * notices to the notification center, so the tests look at all three. The detail error and the
 * cancel flag outlive a call, which is why some tests reset them or check that they were cleared.
 */
#include <functional>
#include <thread>

#include "CloudService/records/ResultCode.h"
#include "tests/support/CaseName.h"
#include "CloudService/formats/HttpDate.h"
#include "tests/CloudService/RestAdaptorFixture.h"

namespace stowra::test {
namespace {

struct StatusCase {
    const char* name;
    int status;
    const char* body;
    int expected;
    // How many notices of a disabled user the answer must post, 0 or 1.
    std::size_t userDisabled;
};

class RestStatusMappingTest : public RestAdaptorTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(RestStatusMappingTest, StatusAndBodyGiveTheResult)
{
    const StatusCase& c = GetParam();
    server.route("GET", "/FILE/a.txt", ScriptedResponse{c.status, {}, c.body});
    auto data = makeBytes({'o', 'l', 'd'});
    EXPECT_EQ(adaptor->get("/FILE/a.txt", data, "file", 0, 1048576, nullptr, 0, 0, nullptr, std::nullopt, nullptr),
              c.expected);
    EXPECT_EQ(notifications(RestStorageServiceAdaptor::kUserDisabled).size(), c.userDisabled);
    if (c.expected != 1) {
        EXPECT_EQ(textOf(*data), "old"); // a failed read leaves the buffer alone
    }
    // A 404 stores an error with code 12 and no text. The general failure stores a sentence that
    // begins with the status, since its result alone does not tell a 502 from a 204. The other
    // results speak for themselves and store nothing. Finding the text at position 0 makes it a
    // prefix test, and value_or turns a missing error into a failed check.
    if (c.status == 404)
        EXPECT_EQ(adaptor->storageDetailErr(), (ErrorValue{kCloudServiceErrorDomain, 12}));
    else if (c.expected == 2)
        EXPECT_EQ(adaptor->storageDetailErr()
                      .value_or(ErrorValue{})
                      .reason.find("the server answered " + std::to_string(c.status)),
                  0u);
    else
        EXPECT_EQ(adaptor->storageDetailErr(), std::nullopt);
}

// For 400, 401, 403 and 409 the text inside the Code element decides, and an unknown or missing
// one falls back to a general result. Upper and lower case count: a lowercase code element with
// PE006 is not recognised. For the copy conflicts the text must match as a whole, so "x
// FileStatusError_isCopyDest" stays BeingUpdated. Codes PE005 and PE006 give the same results as
// the texts for a refused device and a suspended account, but post no notice.
INSTANTIATE_TEST_SUITE_P(
    Table, RestStatusMappingTest,
    testing::Values(
        StatusCase{"NotModified", 304, "", ResultCode::NotModified, 0},
        StatusCase{"BadRequestEmpty", 400, "", ResultCode::UnrecognisedError, 0},
        StatusCase{"BadRequestInvalidArgument", 400, "<Code>InvalidArgument</Code>", ResultCode::BadRequest, 0},
        StatusCase{"BadRequestPE", 400, "<Error><Code>PE001</Code></Error>", ResultCode::BadRequest, 0},
        StatusCase{"BadRequestOther", 400, "<Code>Nope</Code>", ResultCode::UnrecognisedError, 0},
        StatusCase{"UnauthorisedEmpty", 401, "", ResultCode::UnrecognisedError, 0},
        StatusCase{"UnauthorisedDevice", 401, "<E><Code>Device not authorized</Code></E>",
                   ResultCode::DeviceNotAuthorised, 1},
        StatusCase{"UnauthorisedPE", 401, "<E><Code>PE005</Code></E>", ResultCode::DeviceNotAuthorised, 0},
        StatusCase{"UnauthorisedOther", 401, "denied", ResultCode::UnrecognisedError, 0},
        StatusCase{"ForbiddenEmpty", 403, "", ResultCode::UnrecognisedError, 0},
        StatusCase{"ForbiddenSuspended", 403, "<E><Code>SuspendAccount</Code></E>", ResultCode::AccountSuspended, 1},
        StatusCase{"ForbiddenPE", 403, "<E><Code>PE006</Code></E>", ResultCode::AccountSuspended, 0},
        StatusCase{"ForbiddenOther", 403, "<code>PE006</code>", ResultCode::UnrecognisedError, 0},
        StatusCase{"NotFound", 404, "", ResultCode::NotFound, 0}, StatusCase{"Gone", 410, "", ResultCode::Gone, 0},
        StatusCase{"TooLarge", 413, "", ResultCode::TooLarge, 0},
        StatusCase{"ServerError", 500, "", ResultCode::ServerError, 0},
        StatusCase{"StorageFull", 507, "", ResultCode::StorageFull, 0},
        StatusCase{"Ok", 200, "x", ResultCode::Success, 0},
        // A piece is only the range asked for or the whole file from its start.
        StatusCase{"PartialWithoutRange", 206, "x", ResultCode::Failure, 0},
        StatusCase{"TooManyRequestsPage", 429, "<html>slow down</html>", ResultCode::Failure, 0},
        StatusCase{"RedirectPage", 302, "<html>moved</html>", ResultCode::Failure, 0},
        StatusCase{"Accepted", 202, "<html>later</html>", ResultCode::Failure, 0},
        StatusCase{"NoContent", 204, "", ResultCode::Failure, 0},
        StatusCase{"ProxyAuthentication", 407, "<html>proxy</html>", ResultCode::Failure, 0},
        StatusCase{"BadGateway", 502, "", ResultCode::Failure, 0},
        StatusCase{"Unavailable", 503, "", ResultCode::Failure, 0},
        StatusCase{"ConflictUnknown", 409, "", ResultCode::BeingUpdated, 0},
        StatusCase{"ConflictCopySource", 409, "<Code>FileStatusError_isCopySource</Code>", ResultCode::IsCopySource, 0},
        StatusCase{"ConflictCopyDest", 409, "<E><Code>x FileStatusError_isCopyDest</Code></E>",
                   ResultCode::BeingUpdated, 0},
        StatusCase{"ConflictCopyDestExact", 409, "<E><Code>FileStatusError_isCopyDest</Code></E>",
                   ResultCode::IsCopyDest, 0}),
    CaseName());

TEST_F(RestAdaptorTest, ProbeSendsTheCommonHeadersBeforeAnyLogin)
{
    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version>1.0</version>"});
    // An empty language leaves x-locale out; it is not sent as an empty header.
    config->osLanguage = "";
    EXPECT_EQ(adaptor->connect(), 1);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.target, "/Version");
    // Without a login each of the four parts is written as the text (null), and the header is
    // still sent. The device id is likewise sent, but empty.
    EXPECT_EQ(r.header("Authorization"), "(null):(null):(null):(null)");
    EXPECT_EQ(r.header("X-Device-Id"), "");
    EXPECT_EQ(r.header("x-qrv-app-type"), "file");
    // The probe writes its range without the "bytes=" unit that file reads use.
    EXPECT_EQ(r.header("range"), "0-1048576");
    EXPECT_EQ(r.header("x-locale"), std::nullopt);
    ASSERT_TRUE(r.header("Date"));
    EXPECT_TRUE(HttpDate::parse(*r.header("Date"))) << *r.header("Date");
    EXPECT_TRUE(r.header("Date")->ends_with(" GMT"));
    const auto names = r.headerNames();
    // Gives the position of a header in the order received, so the three checks below pin that
    // order: Date, application type, Authorization, device id.
    const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("Date"), at("x-qrv-app-type"));
    EXPECT_LT(at("x-qrv-app-type"), at("Authorization"));
    EXPECT_LT(at("Authorization"), at("X-Device-Id"));
}

TEST_F(RestAdaptorTest, LocaleAndUserAgentAreSentWhenSet)
{
    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version/>"});
    // Both values are set on the shared config after the adaptor was built and still reach the
    // next request.
    config->osLanguage = "ja-JP";
    config->oemUserAgent = "StowraTest/1";
    EXPECT_EQ(adaptor->connect(), 1);
    EXPECT_EQ(onlyRequest().header("x-locale"), "ja-JP");
    EXPECT_EQ(onlyRequest().header("User-Agent"), "StowraTest/1");
}

struct ProbeCase {
    const char* name;
    int status;
    const char* body;
    // The result of the plain request. The outcome of connect() follows from it, so it needs no
    // field of its own.
    int simpleGet;
};

class RestProbeTest : public RestAdaptorTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(RestProbeTest, AnswerDecidesTheProbe)
{
    server.route("GET", "/Version", ScriptedResponse{GetParam().status, {}, GetParam().body});
    EXPECT_EQ(adaptor->simpleGet("/Version", "file"), GetParam().simpleGet);
    // connect() sends the probe again and folds every failure into 13: for a 409, simpleGet()
    // tells BeingUpdated while connect() only says that it cannot connect.
    EXPECT_EQ(adaptor->connect(), GetParam().simpleGet == 1 ? 1 : 13);
}

// A good answer needs both a success status and a root element named exactly "version"; "versions"
// is not enough. The status is judged first, so a correct body under a 409 or 500 does not help.
INSTANTIATE_TEST_SUITE_P(Answers, RestProbeTest,
                         testing::Values(ProbeCase{"Version", 200, "<version>2</version>", ResultCode::Success},
                                         ProbeCase{"OtherRoot", 200, "<versions/>", ResultCode::Failure},
                                         ProbeCase{"NotXml", 200, "version", ResultCode::Failure},
                                         ProbeCase{"Conflict", 409, "<version/>", ResultCode::BeingUpdated},
                                         ProbeCase{"ServerError", 500, "<version/>", ResultCode::ServerError},
                                         ProbeCase{"BadGateway", 502, "<version/>", ResultCode::Failure}),
                         CaseName());

TEST_F(RestAdaptorTest, ProbeDoesNotDefaultTheOfflineLogPolicy)
{
    server.route("GET", "/Version", ScriptedResponse{200, {{"x-qrv-enable-mail", "1"}}, "<version/>"});
    EXPECT_EQ(adaptor->connect(), 1);
    // The whole list is compared instead of looking for one name, so an extra notice for a policy
    // header the answer lacks would fail here.
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"NOTIFICATION_ENABLE_MAIL"}));
}

TEST_F(RestAdaptorTest, NothingAnsweringGivesCannotConnect)
{
    config->connectUrl = "http://127.0.0.1:1";
    EXPECT_EQ(adaptor->connect(), 13);
}

// A request the transport could not finish leaves its cause in the detail error, whatever operation
// sent it, so the command and its alert can say why.
TEST_F(RestAdaptorTest, TransportFailuresLeaveTheirCauseInTheDetailError)
{
    // This 206 has no Content-Range either, but the cut has to be the cause reported, not the
    // missing range. The listing below works the same way: its body is not XML, yet the reason
    // must be the cut.
    server.route("GET", "/FILE/cut", ScriptedResponse(206, {}, std::string(4000, 'x')).cutAfter(1500));
    server.route("GET", "/FILE/hang", ScriptedResponse::hanging());
    server.route("GET", "/FOLDER/cut", ScriptedResponse(200, {}, std::string(4000, '<')).cutAfter(100));
    // Keeps the hanging case short. The adaptor has to be rebuilt for the new timeout to count.
    settings.requestTimeoutSeconds = 0.3;
    rebuild();
    auto data = makeBytes();
    auto get = [&](const char* path) {
        return adaptor->get(path, data, "file", 0, 4000, nullptr, 0, 0, nullptr, std::nullopt, nullptr);
    };
    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
        const char* reason;
    };
    // The results differ by operation and cause, 2, 20 or 13, but the detail error has the same
    // domain and code each time and only its reason varies. The refused probe must stay last,
    // because it points the shared config away from the scripted server.
    const Case cases[] = {
        {"cut download", [&] { return get("/FILE/cut"); }, 2, "connection cut after 1500 bytes"},
        {"stalled download", [&] { return get("/FILE/hang"); }, 20, "timed out after 0.3 s"},
        {"cut listing", [&] { return adaptor->ls("/FOLDER/cut", nullptr, nullptr); }, 2,
         "connection cut after 100 bytes"},
        {"refused probe",
         [&] {
             config->connectUrl = "http://127.0.0.1:1";
             return adaptor->connect();
         },
         13, "connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adaptor->setStorageDetailErr(std::nullopt);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(adaptor->storageDetailErr(), (ErrorValue{kCloudServiceErrorDomain, 2, c.reason}));
    }

    // Once the server answers again, the old cut no longer explains a failure.
    config->connectUrl = server.baseUrl();
    server.route("GET", "/FILE/broken", ScriptedResponse{500});
    // Sets the cut as the detail error once more. The 500 that follows brings no detail of its
    // own, so finding none afterwards proves that the old cause was dropped.
    EXPECT_EQ(get("/FILE/cut"), 2);
    EXPECT_EQ(get("/FILE/broken"), 19);
    EXPECT_EQ(adaptor->storageDetailErr(), std::nullopt);
}

TEST_F(RestAdaptorTest, CancelFlagEndsAWaitingRequestAndIsCleared)
{
    ScriptedResponse hang{200, {}, "late"};
    hang.hang = true;
    server.route("GET", "/FILE/slow", hang);
    std::thread stopper([&] {
        // Waits until the server has seen the request, so that the flag goes up while the answer
        // is pending and not before the request starts. The ten seconds let the thread end even if
        // no request comes.
        server.waitForRequests(1, std::chrono::seconds(10));
        requestCancelFlag() = true;
    });
    auto data = makeBytes();
    EXPECT_EQ(adaptor->get("/FILE/slow", data, "file", 0, 10, nullptr, 0, 0, nullptr, std::nullopt, nullptr), 4);
    stopper.join();
    // The adaptor takes the flag down itself once it has obeyed it, so the next request is not
    // cancelled by an old wish.
    EXPECT_FALSE(requestCancelFlag().load());
    EXPECT_TRUE(data->empty());
}

TEST_F(RestAdaptorTest, EveryRequestReportsAccessWhileTheNetworkIsReachable)
{
    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version/>"});
    EXPECT_EQ(adaptor->connect(), 1);
    EXPECT_EQ(notifications(RestStorageServiceAdaptor::kServerAccessCompleted).size(), 1u);

    // The notice from the first connect would otherwise be counted again below.
    clearPosted();
    settings.reachable = [] { return false; };
    rebuild();
    // The reachability check only withholds the notice. The request is still sent and still
    // succeeds.
    EXPECT_EQ(adaptor->connect(), 1);
    EXPECT_TRUE(notifications(RestStorageServiceAdaptor::kServerAccessCompleted).empty());
}

TEST_F(RestAdaptorTest, ProxyIsUsedOnlyWhenSwitchedOn)
{
    // The scripted server stands in for the proxy: a proxied request names the whole URL.
    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version/>"});
    config->proxyHost = server.host();
    config->proxyPort = server.port();
    // A host and port alone must not send anything through the proxy, so the target stays a bare
    // path.
    config->useProxy = false;
    EXPECT_EQ(adaptor->connect(), 1);
    EXPECT_EQ(onlyRequest().target, "/Version");

    server.clearRequests();
    // A host other than the scripted server, so the request can arrive there only by way of the
    // proxy. The result of the call is not checked, since only the request line matters.
    config->connectUrl = "http://storage.test:8080";
    config->useProxy = true;
    adaptor->connect();
    EXPECT_EQ(onlyRequest().target, "http://storage.test:8080/Version");
}

TEST_F(RestAdaptorTest, TrivialOperationsSendNothing)
{
    // No route is scripted; the three calls succeed from the adaptor alone.
    EXPECT_EQ(adaptor->cd("/FOLDER/x"), 1);
    EXPECT_EQ(adaptor->mkdir("/FOLDER/x"), 1);
    EXPECT_EQ(adaptor->logout(), 1);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RestAdaptorTest, DetailErrorStaysUntilAnotherReplacesIt)
{
    server.route("GET", "/FILE/gone", ScriptedResponse{404});
    server.route("GET", "/FILE/ok", ScriptedResponse{200, {}, "x"});
    auto data = makeBytes();
    EXPECT_EQ(adaptor->get("/FILE/gone", data, "file", 0, 1, nullptr, 0, 0, nullptr, std::nullopt, nullptr), 9);
    EXPECT_EQ(adaptor->get("/FILE/ok", data, "file", 0, 1, nullptr, 0, 0, nullptr, std::nullopt, nullptr), 1);
    // The later success leaves the error of the 404 in place, so a caller who wants to judge one
    // call has to clear it beforehand.
    EXPECT_EQ(adaptor->storageDetailErr(), (ErrorValue{kCloudServiceErrorDomain, 12}));
}

TEST_F(RestAdaptorTest, SessionRecordIsSharedThroughTheConfiguration)
{
    ASSERT_TRUE(config->adapterInfo);
    // The same object, not an equal copy: what one side changes, the other sees.
    EXPECT_EQ(config->adapterInfo, adaptor->headerInfo());
    // A device id posted to the center goes into the shared record, and the next request sends it
    // without a rebuild or a new login.
    center.post(httpHeaderInfo::kDeviceIdUpdatedNotification, std::string("DEV-NEW"));
    EXPECT_EQ(adaptor->headerInfo()->theNewDeviceId(), "DEV-NEW");
    server.route("GET", "/Version", ScriptedResponse{200, {}, "<version/>"});
    adaptor->connect();
    EXPECT_EQ(onlyRequest().header("X-Device-Id"), "DEV-NEW");
}

} // namespace
} // namespace stowra::test
