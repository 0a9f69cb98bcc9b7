// Sign-in, sign-out, password change and the frame's guarded callback, against the fake adaptor.
#include "tests/operations/OperationFixture.h"

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "platform/LocalizedStrings.h"

namespace stowra::test {
namespace {

// Each test begins with an engine that has not signed in. Tests that need a session call the base
// SetUp() again, which replaces the engine made here with a signed-in one.
class SessionTest : public OperationFixture {
protected:
    void SetUp() override
    {
        OperationFixture::SetUp();
        config = OperationFrame::config();
        config->companyCode = "acme";
        config->userName = "alice";
        // The comma is deliberate: the credentials are sent as one comma-separated text, so an
        // unescaped comma would read as a field boundary.
        config->userPass = "pa,ss";
        config->deviceID = "DEV1";
        // The name and the token start empty, so a later check can only find what the login under
        // test has stored.
        config->fullName = std::nullopt;
        config->authorization = std::nullopt;
        // Sign-in starts from a signed-out engine.
        engine = std::make_shared<CloudService>(fake);
        // The lambda reads networkUp each time it is asked, so a test can change the flag after
        // the engine has been built.
        engine->setReachabilityCheck([this] { return networkUp; });
        OperationFrame::setEngineOverride(engine);
    }

    std::shared_ptr<ConfigInfo> config;
    bool networkUp = true;
};

// Sign-in runs in steps: reachability, connect, login. A failure in either of the first two must
// end it before credentials are sent, and every kind of connect failure is reported as
// CannotConnect.
TEST_F(SessionTest, ConnectFailuresStopBeforeTheLogin)
{
    struct Case {
        const char* name;
        bool network;
        int connectResult;
        int expected;
    };
    const Case cases[] = {
        {"no network", false, 1, ResultCode::NetworkUnreachable},
        {"unreachable host", true, ResultCode::Failure, ResultCode::CannotConnect},
        {"server error", true, ResultCode::ServerError, ResultCode::CannotConnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each row keeps the connection state of one case out of the next.
        engine = std::make_shared<CloudService>(fake);
        networkUp = c.network;
        engine->setReachabilityCheck([this] { return networkUp; });
        OperationFrame::setEngineOverride(engine);
        fake->clearCalls();
        // Without a network the outcome comes from the reachability check, so no connect result is
        // scripted and the 1 in that row plays no part.
        if (c.network)
            fake->script("connect", {c.connectResult});
        // A connect failure must leave the last error code as it was, unlike a refused login,
        // which sets it. Comparing with the value read just before avoids assuming what that value
        // is.
        const auto before = StorageServiceLogic::getLastErrorCode();
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), c.expected);
        EXPECT_EQ(fake->callCount("login"), 0u);
        EXPECT_EQ(StorageServiceLogic::getLastErrorCode(), before);
        EXPECT_FALSE(config->authorization.has_value());
    }
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(SessionTest, SuccessfulLoginStoresTheAccountAndMarksAutomaticLogin)
{
    fake->setLoginInformation({{"Information", "news"},
                               {"SpaceSize", "100"},
                               {"UsedSpaceSize", "7"},
                               {"UserName", "Alice A."},
                               {"UserKey", "K1"},
                               {"KigyoID", "42"},
                               {"Authorization", "token"}});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(true, done); }), ResultCode::Success);

    const auto logins = fake->calls("login");
    ASSERT_EQ(logins.size(), 1u);
    // The flag passed to commonLogin() travels as an option of the login call: true becomes "1",
    // and the manual login further down sends "0".
    EXPECT_EQ(logins[0].options.at("isAutoLogin").toText(), "1");
    // The comma of the password survives the credentials text.
    EXPECT_NE(logins[0].path.find("pa\\,ss"), std::string::npos);
    EXPECT_EQ(config->fullName, "Alice A.");
    EXPECT_EQ(config->spaceSize, "100");
    EXPECT_EQ(config->usedSpaceSize, "7");
    EXPECT_EQ(config->userKey, "K1");
    EXPECT_EQ(config->kigyoID, "42");
    EXPECT_EQ(config->authorization, "token");
    EXPECT_EQ(config->information, "news");
    ASSERT_TRUE(config->lastLoginTime.has_value());
    EXPECT_NE(config->lastLoginTime->find("GMT"), std::string::npos);
    EXPECT_TRUE(alerts->alerts().empty());

    // A manual login says so too.
    engine = std::make_shared<CloudService>(fake);
    // The first login has left its engine signed in, so the manual login needs a fresh one to go
    // through connect and login again.
    engine->setReachabilityCheck([] { return true; });
    OperationFrame::setEngineOverride(engine);
    fake->clearCalls();
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), ResultCode::Success);
    EXPECT_EQ(fake->calls("login").at(0).options.at("isAutoLogin").toText(), "0");
}

TEST_F(SessionTest, FailedLoginPassesItsResultOnAndRemembersTheDetail)
{
    // With a scripted result but no error object, the callback still gets Failure, while the
    // remembered code falls back to CannotConnect. The two values are separate and can differ.
    fake->script("login", {ResultCode::Failure});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), ResultCode::Failure);
    EXPECT_EQ(StorageServiceLogic::getLastErrorCode(), ResultCode::CannotConnect); // no error object

    engine = std::make_shared<CloudService>(fake);
    engine->setReachabilityCheck([] { return true; });
    OperationFrame::setEngineOverride(engine);
    fake->script("login", {ResultCode::DeviceNotAuthorised});
    // When the adaptor supplies an error, its code is the one remembered: the callback receives
    // DeviceNotAuthorised, but getLastErrorCode() gives 3.
    fake->setError("login", ErrorValue{kCloudServiceErrorDomain, 3});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogin(false, done); }), ResultCode::DeviceNotAuthorised);
    EXPECT_EQ(StorageServiceLogic::getLastErrorCode(), 3);
    EXPECT_FALSE(config->authorization.has_value());
}

TEST_F(SessionTest, PasswordChangeAlertsFollowTheResult)
{
    struct Case {
        int result;
        std::vector<std::string> alerts;
    };
    // Each alert is written as title, "|", message, so the BadRequest entry that ends in "|" is an
    // alert with an empty message. Two of the refusals raise no alert at all, and only the
    // callback's result tells the caller about them.
    const Case cases[] = {
        {ResultCode::Success, {L("message_password_change") + "|" + L("message_password_changed")}},
        {ResultCode::DeviceNotAuthorised, {}},
        {ResultCode::PasswordChangeRefused, {}},
        {ResultCode::Failure, {L("warning") + "|" + L("get_folder_failed")}},
        {ResultCode::BadRequest, {L("message_error_bad_requst_400") + "|"}},
    };
    config->oldPass = "old";
    config->theNewPass = "new";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        engine = std::make_shared<CloudService>(fake);
        engine->setReachabilityCheck([] { return true; });
        // The password change needs a signed-in engine. Connect has to come before login, and both
        // run before clearCalls() so that the record holds nothing but the change itself.
        engine->doCommand(ExecuteMode::Now, CommandFactory::makeConnectCommand());
        engine->doCommand(ExecuteMode::Now, CommandFactory::makeLoginCommand("c,u,p,d"));
        OperationFrame::setEngineOverride(engine);
        // A new presenter for each row keeps the alerts of earlier rows out of alertTexts().
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->clearCalls();
        fake->script("changePassword", {c.result});
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonChangePassword(done); }), c.result);
        EXPECT_EQ(alertTexts(), c.alerts);
        ASSERT_EQ(fake->callCount("changePassword"), 1u);
        // The fields go in a fixed order: company, user, old password, new password.
        EXPECT_EQ(fake->calls("changePassword")[0].path, "acme,alice,old,new");
    }
}

TEST_F(SessionTest, AThrowingCallbackIsCaughtAndTheNextOperationStillRuns)
{
    // This replaces the signed-out engine from SetUp(), since a delete needs a session.
    OperationFixture::SetUp(); // signed in
    bool reached = false;
    StorageServiceLogic::deleteFile("/FILE/a.txt", [&](int) {
        // The flag is set before the throw; set after it, it would never become true and
        // runUntil() would have nothing to end on.
        reached = true;
        throw std::runtime_error("window went away");
    });
    runUntil([&] { return reached; });
    // This callback is delivered the same way as the one that threw, so its arrival shows that the
    // exception did not stop delivery. Both deletes must have reached the adaptor.
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::deleteFile("/FILE/b.txt", done); }), ResultCode::Success);
    EXPECT_EQ(fake->callCount("rm"), 2u);
}

TEST_F(SessionTest, SignOutReportsTheResultAndReturnsTheEngineToSignedOut)
{
    // Signing out only means something from a signed-in state, so the base SetUp() runs again
    // first.
    OperationFixture::SetUp();
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::commonLogoutWithComple(done); }), ResultCode::Success);
    EXPECT_EQ(fake->callCount("logout"), 1u);
    EXPECT_EQ(engine->state(), CloudServiceState::SignedOut);
}

} // namespace
} // namespace stowra::test
