/*
 * Runs GUI tests around one shared QApplication: a global environment builds it before the first
 * test, and each fixture then launches and destroys its own GuiAppDelegate over the shared
 * AppDataManager. The signed-in fixture starts a server first, launches the application through
 * the base SetUp, and only then points the configuration at the server. Waiting goes through
 * waitUntil, which turns the event loop instead of blocking, since events queued for this thread
 * need that loop to be delivered. Teardown runs the other way: logout, application, presenters,
 * and the server last.
 */
#include "tests/windows/WindowsFixture.h"

#include "windows/ColumnBrowser.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "CloudService/records/ResultCode.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/MainQueue.h"
#include "tests/support/TempDir.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/LoginWindowController.h"
#include "windows/QtMainQueue.h"
#include "windows/WindowStateStore.h"

#include <QLineEdit>

namespace stowra::test {
namespace {

// One QApplication for the binary; the application's folders go to a fresh place before
// anything reads them.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<TempDir>("stowra-windows-home");
        setenv("STOWRA_HOME", home_->str().c_str(), 1);
        // Qt picks its platform plugin while QApplication is constructed, so this has to be set
        // before that. With "offscreen" the windows need no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LANGUAGE", "en", 1);
        // Proxy settings inherited from the shell could send requests for the test server
        // elsewhere. Both spellings are cleared, as libraries differ in which one they read.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals that end with SetUp.
        static int argc = 1;
        static char name[] = "test_windows";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("Stowra");
        MainQueue::setInstance(std::make_shared<QtMainQueue>());
        // As the application does at start: saved copies of opened files go back to the server.
        StorageServiceLogic::connectWatchedFileUploads();
    }
    // Before the process exits: Qt's own globals are gone by the time static objects die.
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<QApplication> application_;
};

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

// The predicate is tested before the clock, so a condition that already holds gives true without
// turning the loop, even with a time-out of zero.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        // The 20 ms limit one pass, so a steady stream of events cannot keep the loop from looking
        // at the predicate and the clock again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void spinFor(std::chrono::milliseconds time)
{
    // The predicate never holds, so the wait lasts the full time; the false it returns is expected
    // and dropped.
    waitUntil([] { return false; }, time);
}

void WindowsTest::SetUp()
{
    alerts = std::make_shared<test::RecordingAlertPresenter>();
    // Both presenters are in place before the launch below, so that an alert or question raised
    // while launching reaches them too.
    AlertView::setPresenter(alerts);
    questions = std::make_shared<ScriptedQuestionPresenter>();
    QuestionView::setPresenter(questions);
    // Each test starts without the window state an earlier one left.
    QFile::remove(WindowStateStore::defaultFile());
    // A saved edit reaches the uploader soon; the cases wait for what the upload does.
    data().setWatchLatency(std::chrono::milliseconds(100));
    app = std::make_unique<GuiAppDelegate>(data());
    // Set before the launch, so that a termination request made while launching is counted as
    // well.
    app->setTerminateHandler([this] { ++terminated; });
    app->applicationDidFinishLaunching();
}

void WindowsTest::TearDown()
{
    app.reset();
    // Deferred deletions and queued jobs of the windows just destroyed.
    spinFor(std::chrono::milliseconds(30));
    // Removed only after the loop has turned, because a job run there may still raise an alert or
    // a question.
    AlertView::setPresenter(nullptr);
    QuestionView::setPresenter(nullptr);
}

std::vector<std::string> WindowsTest::alertTitles() const
{
    std::vector<std::string> titles;
    for (const AlertContent& alert : alerts->alerts())
        titles.push_back(alert.messageText);
    return titles;
}

void SignedInWindowsTest::SetUp()
{
    server = std::make_unique<DevServer>();
    // A failed assertion returns before the base SetUp has made app. GoogleTest then skips the
    // test body but still calls TearDown.
    ASSERT_TRUE(server->ok()) << server->startError();
    ASSERT_TRUE(server->addCompany("acme"));
    // signIn repeats the passwords of these two users; change them in both places.
    ASSERT_TRUE(server->addUser("acme", "kato", "pw-1234", "Kato Aya"));
    ASSERT_TRUE(server->addUser("acme", "mori", "pw-5678", "Mori Ken"));
    ASSERT_TRUE(server->addShare("acme", "Team", {{"kato", true}, {"mori", false}}));
    scratch = std::make_unique<TempDir>("stowra-windows-files");
    WindowsTest::SetUp();
    ConfigInfo& c = config();
    {
        // Held for the whole block, so that a reader taking the same lock cannot see the new host
        // with the old port. The scope ends before initCloudService is called.
        auto lock = c.lock();
        c.serverIP = server->host();
        c.serverPort = server->port();
        c.loginServerIP = server->host();
        c.loginServerPort = server->port();
        c.useHttps = false;
        c.useProxy = false;
        c.saveLoginInfo = false;
    }
    data().initCloudService();
}

void SignedInWindowsTest::TearDown()
{
    std::optional<int> out;
    // Logout comes first, while the server is still there to answer it and the application still
    // exists.
    StorageServiceLogic::commonLogoutWithComple([&](int code) { out = code; });
    waitUntil([&] { return out.has_value(); });
    WindowsTest::TearDown();
    scratch.reset();
    server.reset();
}

bool SignedInWindowsTest::signIn(const std::string& user)
{
    LoginWindowController& login = app->loginWindow();
    login._companyCode->setText("acme");
    login._userName->setText(QString::fromStdString(user));
    // Any user other than "kato" gets the second user's password, so a third account needs its own
    // case here.
    login._userPass->setText(user == "kato" ? "pw-1234" : "pw-5678");
    login.doLogin();
    // Success is judged by the file window showing. A login that does not lead there gives false
    // once the default time-out has passed.
    return waitUntil([&] { return app->fileWindow().window()->isVisible(); });
}

int SignedInWindowsTest::await(const std::function<void(std::function<void(int)>)>& start)
{
    std::optional<int> result;
    start([&](int code) { result = code; });
    waitUntil([&] { return result.has_value(); });
    // -1 stands for a callback that did not come before the time-out.
    return result.value_or(-1);
}

std::vector<std::string> SignedInWindowsTest::serverNames(const std::string& folderKey)
{
    auto folder = std::make_shared<fileInformation>();
    folder->uk = folderKey;
    folder->fileType = 1;
    await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); });
    std::vector<std::string> names;
    for (const FileInfoPtr& child : folder->childrensSnapshot())
        names.push_back(child->displayName.value_or(""));
    return names;
}

std::string SignedInWindowsTest::localFile(const std::string& name, const std::string& content)
{
    const std::string path = scratch->str() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the path is used. Binary mode keeps line ends unchanged, and a second call with the
    // same name replaces the content.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Looked up through app on each call, so a test that replaces app gets the new controller. A
// reference kept from before would dangle.
FileWindowController& WindowsTest::files() { return app->fileWindow(); }

ColumnBrowser& WindowsTest::browser() { return *files().browser(); }

int SignedInWindowsTest::showUploaded(const std::string& name, const std::string& content)
{
    if (await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile(name, content), "/FILE", done); }) !=
        ResultCode::Success)
        return -1;
    files().selectSideEntry(RootNodeType::MyFolder);
    int row = -1;
    // The predicate stores each lookup in row, so a time-out leaves -1 and a success leaves the
    // row that ended the wait.
    waitUntil([&] { return (row = rowNamed(name)) >= 0; });
    return row;
}

std::vector<std::string> SignedInWindowsTest::column(int index)
{
    std::vector<std::string> names;
    for (int row = 0; row < browser().rowCountInColumn(index); ++row)
        names.push_back(browser().itemAtRow(row, index)->displayName.value_or(""));
    return names;
}

// Searches from the top, so the upper of two equal names wins. An item without a display name does
// not match, even when the name sought is empty.
int SignedInWindowsTest::rowNamed(const std::string& name, int column)
{
    for (int row = 0; row < browser().rowCountInColumn(column); ++row)
        if (browser().itemAtRow(row, column)->displayName == name)
            return row;
    return -1;
}

} // namespace stowra::test
