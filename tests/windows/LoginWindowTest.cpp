// The login window, its network panel and the answers to the sign-in's completion codes.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "CloudService/records/ResultCode.h"
#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDataManager.h"
#include "operations/FailureCause.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/ResultCodeName.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/LoginWindowController.h"
#include "windows/NetworkSettingsForm.h"
#include "windows/SettingWindowController.h"

namespace stowra::test {
namespace {

// The tests act on the login controller that the fixture's app already owns. They change the
// shared record, show or drive the windows, then read the widgets and the record directly.
class LoginWindowTest : public WindowsTest {
protected:
    LoginWindowController& login() { return app->loginWindow(); }
    // The change runs while the record's lock is held. The lock is let go on return, so the window
    // calls that follow a setConfig() run without it.
    void setConfig(const std::function<void(ConfigInfo&)>& change)
    {
        auto lock = config().lock();
        change(config());
    }
    // Shows the login window afresh, as after a sign-out.
    void reopen()
    {
        // Showing a window that is still open does not fill its fields again, so it has to be
        // closed first for a changed record to reach them.
        login().window()->closeWindow();
        login().window()->showFrontCentered();
    }
};

// The same record is shown three times with one flag changed between the showings, so a difference
// in the fields comes from that flag alone.
TEST_F(LoginWindowTest, RememberedLoginFillsNameButThePasswordOnlyWhenTheServerAllows)
{
    setConfig([](ConfigInfo& c) {
        c.saveLoginInfo = true;
        // The record does hold a password here. With this flag off it must stay out of the field
        // even though the rest of the login is remembered.
        c.savePasswordServer = false;
        c.companyCode = "acme";
        c.userName = "kato";
        c.userPass = "secret";
    });
    reopen();
    EXPECT_EQ(login()._companyCode->text(), "acme");
    EXPECT_EQ(login()._userName->text(), "kato");
    EXPECT_EQ(login()._userPass->text(), "");
    EXPECT_TRUE(login()._autoLogin->isChecked());
    // The typing starts at the first field that is missing: here the password.
    EXPECT_EQ(login().window()->focusWidget(), login()._userPass);

    // Name and company code are left as they were, so now all three fields have a value.
    setConfig([](ConfigInfo& c) { c.savePasswordServer = true; });
    reopen();
    EXPECT_EQ(login()._userPass->text(), "secret");

    // Not remembered: empty fields although the record holds the last values.
    setConfig([](ConfigInfo& c) { c.saveLoginInfo = false; });
    // savePasswordServer is still true at this point, and the password stays out all the same:
    // saveLoginInfo outranks it. With nothing filled in, the focus goes to the company code
    // instead of the password.
    reopen();
    EXPECT_EQ(login()._companyCode->text(), "");
    EXPECT_EQ(login()._userName->text(), "");
    EXPECT_EQ(login()._userPass->text(), "");
    EXPECT_FALSE(login()._autoLogin->isChecked());
    EXPECT_EQ(login().window()->focusWidget(), login()._companyCode);

    // Fields are filled once per showing: typing is not overwritten while the window stays open.
    login()._userName->setText("typed");
    login().window()->showFrontCentered();
    EXPECT_EQ(login()._userName->text(), "typed");
}

TEST_F(LoginWindowTest, TheRememberBoxIsStoredAtOnce)
{
    // Starting from false means that a true afterwards can only come from the click. Neither a
    // sign-in nor a closing of the window lies between the two.
    setConfig([](ConfigInfo& c) { c.saveLoginInfo = false; });
    login()._autoLogin->click();
    EXPECT_TRUE(config().saveLoginInfo);
}

TEST_F(LoginWindowTest, NetworkPanelWritesDefaultEndpointsWhenNoneIsSet)
{
    // An empty address together with port 0 is what counts as "none set".
    setConfig([](ConfigInfo& c) {
        c.serverIP = std::string();
        c.serverPort = 0;
        c.useProxy = false;
    });
    // Opening the panel is enough to write the defaults: they are checked below before anything is
    // committed, and cancelling comes last. The panel also takes the login window's place, so just
    // one of the two is visible.
    login().doSetting();
    EXPECT_TRUE(login()._netSettingWindow->isVisible());
    EXPECT_FALSE(login().window()->isVisible());
    EXPECT_EQ(config().serverIP, LoginWindowController::kDefaultStorageHost);
    EXPECT_EQ(config().serverPort, 443);
    EXPECT_EQ(config().loginServerIP, LoginWindowController::kDefaultLoginHost);
    EXPECT_EQ(config().loginServerPort, 443);
    // The stored defaults survive a reload of the file.
    ConfigInfo reloaded;
    // The new record needs the running record's cipher before load(), so that the file is read
    // with the cipher it was written with.
    reloaded.setPasswordCipher(config().passwordCipher());
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.serverIP, LoginWindowController::kDefaultStorageHost);
    // With the build switch at 0 only the proxy boxes are shown.
    EXPECT_TRUE(login()._netSettings->_serverSetting->isHidden());
    EXPECT_TRUE(login()._netSettings->_loginServerSetting->isHidden());
    EXPECT_FALSE(login()._netSettings->_proxyServerSetting->isHidden());
    // The proxy box is shown whatever the mode, but with useProxy false its fields cannot be
    // edited.
    EXPECT_FALSE(login()._netSettings->_proxyServerAddress->isEnabled());
    // Cancelling swaps the windows back: login visible, panel hidden.
    login().netSettingCancel();
    EXPECT_TRUE(login().window()->isVisible());
    EXPECT_FALSE(login()._netSettingWindow->isVisible());
}

// The buttons of _useProxy have the ids 0 for no proxy, 1 for typed values and 2 for the system's
// proxy. The test goes through 1, 2, 1 and 0, and checks the record after each commit.
TEST_F(LoginWindowTest, ProxyModesStoreWhatTheyShouldAndTheSystemModeCopiesNothing)
{
    setConfig([](ConfigInfo& c) {
        c.serverIP = std::string("storage.example");
        c.useProxy = true;
        c.proxyIP = std::string("proxy.example");
        c.proxyPort = 3128;
        c.proxyUser = std::string("pu");
        c.proxyPass = std::string("pp");
    });
    // One form serves all the openings below. doSetting() fills it again from the record, so the
    // reference stays good across the commits.
    NetworkSettingsForm& form = *login()._netSettings;
    login().doSetting();
    // useProxy with an address in the record opens as mode 1, with the stored values in editable
    // fields.
    EXPECT_EQ(form._useProxy->checkedId(), 1);
    EXPECT_EQ(form._proxyServerAddress->text(), "proxy.example");
    EXPECT_EQ(form._proxyServerPort->text(), "3128");
    EXPECT_TRUE(form._proxyUserPass->isEnabled());

    // The system's proxy is stored as a mode, not as today's values: each request asks anew.
    setenv("http_proxy", "http://envproxy.example:8080", 1);
    // The variable is set before the click so that there is a system value which could be copied.
    // The empty field and the empty record then show that it was not.
    form._useProxy->button(2)->click();
    EXPECT_FALSE(form._proxyServerAddress->isEnabled());
    EXPECT_EQ(form._proxyServerAddress->text(), "");
    login().netSettingCommit();
    // Later code in this process must not pick up the made-up proxy.
    unsetenv("http_proxy");
    EXPECT_TRUE(config().useProxy);
    // The manual values from the start (proxy.example, 3128, pu) are wiped by the commit, not kept
    // beside the new mode.
    EXPECT_EQ(config().proxyIP, "");
    EXPECT_EQ(config().proxyPort, 0);
    EXPECT_EQ(config().proxyUser, "");
    EXPECT_TRUE(login().window()->isVisible());
    // The commit must also reach the configuration that requests use, not just the record. The
    // assertion guards the dereference in the next line.
    ASSERT_TRUE(AppDataManager::shardAppDataManager().storageConfig());
    EXPECT_TRUE(AppDataManager::shardAppDataManager().storageConfig()->followSystemProxy);

    // Reopened: the system mode again.
    login().doSetting();
    // The record now has useProxy true with an empty address and port 0, and the panel comes back
    // in mode 2, not in mode 1 with blank fields.
    EXPECT_EQ(form._useProxy->checkedId(), 2);
    EXPECT_EQ(form._proxyServerAddress->text(), "");

    // No proxy: the values are cleared. Return in a proxy field commits.
    form._useProxy->button(1)->click();
    // Text that is no number does not stop the commit: the port is stored as 0 and the panel
    // closes.
    form._proxyServerPort->setText("not a number");
    QTest::keyClick(form._proxyServerPort, Qt::Key_Return);
    EXPECT_EQ(config().proxyPort, 0);
    EXPECT_FALSE(login()._netSettingWindow->isVisible());
    login().doSetting();
    // Mode 0 is the one that turns useProxy off. Modes 1 and 2 both leave it on.
    form._useProxy->button(0)->click();
    login().netSettingCommit();
    EXPECT_FALSE(config().useProxy);
    EXPECT_EQ(config().proxyIP, "");
    EXPECT_EQ(config().proxyUser, "");
}

TEST_F(LoginWindowTest, ClosingTheLoginWindowQuitsAndClosingThePanelReturnsToIt)
{
    // The panel is closed first, through its own window rather than by cancel or commit. That must
    // lead back to the login window and leave the quit count at 0; closing the login window then
    // raises it to 1.
    login().doSetting();
    EXPECT_TRUE(login()._netSettingWindow->close());
    EXPECT_TRUE(login().window()->isVisible());
    EXPECT_EQ(login().netSettingVisible, 0);
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(login().window()->close());
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(login().loginVisible, 0);
}

TEST_F(LoginWindowTest, ReturnInThePasswordFieldSignsInWithTheTypedValues)
{
    // No server is configured: the sign-in fails, but the typed values were stored first.
    setConfig([](ConfigInfo& c) {
        // The loopback address with plain HTTP and no proxy makes the connection fail on this
        // machine, without a name lookup or a certificate playing a part.
        c.serverIP = std::string("127.0.0.1");
        c.serverPort = 9; // discard port: nothing listens
        c.loginServerIP = std::string("127.0.0.1");
        c.loginServerPort = 9;
        c.useHttps = false;
        c.useProxy = false;
    });
    // The service is set up from the record, so this has to come after the addresses are in it.
    data().initCloudService();
    login()._companyCode->setText("acme");
    login()._userName->setText("kato");
    login()._userPass->setText("typed-pass");
    QTest::keyClick(login()._userPass, Qt::Key_Return);
    // Checked straight after the key press: the loading window has replaced the login window, and
    // the typed values are in the record before any answer has come.
    EXPECT_TRUE(login()._loadingWindow->isVisible());
    EXPECT_FALSE(login().window()->isVisible());
    EXPECT_EQ(config().companyCode, "acme");
    EXPECT_EQ(config().userPass, "typed-pass");
    // The server cannot be reached: the address alert, and the typed values stay for a retry.
    ASSERT_TRUE(waitUntil([&] { return login().window()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return alerts->count() >= 1; }));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{L("title_server_address_setting_error")});
    // The general message is followed by the particular cause in brackets, which tells a refused
    // connection from other failures under the same title.
    EXPECT_EQ(alerts->alerts()[0].informativeText, L("message_server_address_setting_error") + " (connection refused)");
    EXPECT_FALSE(login()._loadingWindow->isVisible());
    EXPECT_EQ(login()._userPass->text(), "typed-pass");
}

// No server is involved: the failed connect command is built by hand and the controller is told
// the result.
TEST_F(LoginWindowTest, ARefusedCertificateIsNamedWithHowToTrustIt)
{
    CloudServiceCommand connect;
    connect.commandRes = 13;
    connect.commandErr = ErrorValue{kCloudServiceErrorDomain, kCertificateRejectedErrorCode,
                                    "the server's certificate was not accepted: certificate has expired"};
    // loginFinished() gets just the number 13. The wording of the cause reaches the alert through
    // this record, so it has to be made first.
    FailureCause::record(connect);
    // The sign-in is put into its waiting state before it is finished, as in a real run.
    login().doLoading();
    login().loginFinished(13);
    ASSERT_TRUE(waitUntil([&] { return alerts->count() >= 1; }));
    // Three parts are expected in this order: the address message, the cause in brackets, and the
    // advice on adding the certificate to the store.
    EXPECT_EQ(alerts->alerts()[0].informativeText,
              L("message_server_address_setting_error") +
                  " (the server's certificate was not accepted: certificate has expired) " +
                  L("message_certificate_add_to_store"));
}

// One completion code with the answer expected for it. The titles are keys that the test passes
// through L(); an empty list means that no alert may appear.
struct CodeCase {
    int code;
    std::vector<std::string> alertTitles; // keys
    bool backAtLogin;
};

// Taking LoginWindowTest as a base gives each code a newly set up fixture, so alerts of one code
// cannot be counted for another.
class LoginCodeTest : public LoginWindowTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(LoginCodeTest, EachCompletionCodeHasItsAnswer)
{
    const CodeCase& c = GetParam();
    // A typed name stands in the field before the sign-in, to see that a failed one does not clear
    // it.
    login()._userName->setText("kato");
    login().doLoading();
    ASSERT_TRUE(login()._loadingWindow->isVisible());
    login().loginFinished(c.code);
    // A fixed time instead of a wait for an alert: Cancelled has none to wait for, and a surplus
    // alert needs the chance to show up.
    spinFor(std::chrono::milliseconds(50));
    std::vector<std::string> expected;
    for (const std::string& key : c.alertTitles)
        expected.push_back(L(key));
    // Comparing whole lists checks number and order too, so a second alert fails the test as
    // surely as a wrong one.
    EXPECT_EQ(alertTitles(), expected);
    EXPECT_EQ(login().window()->isVisible(), c.backAtLogin);
    // Exactly one of the two windows may be visible once the code is handled.
    EXPECT_EQ(login()._loadingWindow->isVisible(), !c.backAtLogin);
    if (c.backAtLogin) {
        EXPECT_EQ(login()._userName->text(), "kato");
    }
}

// The last argument names each case after its code. GoogleTest accepts only letters, digits and
// underscores there and wants every name to be different, so a new code needs a distinct name from
// resultCodeName().
INSTANTIATE_TEST_SUITE_P(Codes, LoginCodeTest,
                         ::testing::Values(CodeCase{ResultCode::NetworkUnreachable, {"Network Error"}, true},
                                           CodeCase{ResultCode::Cancelled, {}, true},
                                           CodeCase{
                                               ResultCode::CannotConnect, {"title_server_address_setting_error"}, true},
                                           CodeCase{ResultCode::BadRequest, {"message_error_bad_requst_400"}, true},
                                           CodeCase{ResultCode::UnrecognisedError, {"message_login_refused"}, true},
                                           CodeCase{ResultCode::AccountSuspended, {"message_account_suspended"}, true},
                                           CodeCase{ResultCode::Failure, {"message_login_failed"}, true}),
                         [](const auto& info) { return resultCodeName(info.param.code); });

TEST_F(LoginWindowTest, ARejectedDeviceOpensTheSettingsWithOnlyTheDevicePage)
{
    login().doLoading();
    // Code 16 is answered with a window where the codes above give an alert or nothing, so it has
    // a test of its own.
    login().loginFinished(16);
    auto* settings = app->lastWindowController<SettingWindowController>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->deviceOnly());
    EXPECT_TRUE(settings->window()->isVisible());
    // The count is asserted before the first tab is looked at. In this mode the device page is the
    // sole tab, not merely the selected one.
    ASSERT_EQ(settings->_tabs->count(), 1);
    EXPECT_EQ(settings->_tabs->widget(0), settings->_deviceID);
    // The loading window stays until the identifier is stored.
    EXPECT_TRUE(login()._loadingWindow->isVisible());
    EXPECT_TRUE(alerts->alerts().empty());

    // A second rejection reuses the window.
    login().loginFinished(16);
    // The count covers every controller added to the app, so a second settings window would make
    // it 2.
    EXPECT_EQ(app->windowControllers().size(), 1u);
}

} // namespace
} // namespace stowra::test
