// The print registration windows: the registration window's PIN, terms and pages, the print
// commands of the file window with their limit, the list window with its preview, reload and
// deletion against the server's print service, the build switch and the application menu.
// The scripted server comes before Qt, whose "forever" keyword would clash with it.
#include "tests/support/ScriptedHttpServer.h"

#include <QAction>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

#include <cstdlib>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/engine/CloudService.h"
#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDelegate.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/HttpClient.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/FakeStorageAdaptor.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ApplicationMenu.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/DesktopOpener.h"
#include "windows/FileMenuRules.h"
#include "windows/FileWindowController.h"
#include "windows/LocalizedFormat.h"
#include "windows/NetPrintInfoController.h"
#include "windows/NetPrintListWindowController.h"
#include "windows/NetPrintWindowController.h"

namespace stowra::test {
namespace {

using NetPrintList = StorageServiceLogic::NetPrintList;

// Addresses handed to the desktop's opener instead of opening them.
class OpenedAddresses {
public:
    // While this object lives, addresses collect here in the order they were opened. The handler
    // keeps a pointer to the object, which therefore has to stay in place until the destructor
    // takes the handler out.
    OpenedAddresses()
    {
        DesktopOpener::setHandler([this](const std::string& address) { addresses.push_back(address); });
    }
    // The handler is removed before the list goes away, so no later call can write into a
    // destroyed vector.
    ~OpenedAddresses() { DesktopOpener::setHandler(nullptr); }
    std::vector<std::string> addresses;
};

// A plain file entry made without a server: "flyer.pdf" gets the path "/FILE/flyer.pdf" and the
// same name for display.
FileInfoPtr fileRecord(const std::string& name)
{
    auto file = std::make_shared<fileInformation>();
    file->uk = "/FILE/" + name;
    file->displayName = name;
    file->fileType = 0;
    return file;
}

// These tests need no sign-in. They look at what the registration window decides before anything
// is sent.
class NetPrintFormTest : public WindowsTest {
protected:
    // The app owns the controller, and the caller gets a reference that is good until the window
    // is cancelled or closed.
    NetPrintWindowController& openForm()
    {
        auto* controller = app->addWindowController(
            std::make_unique<NetPrintWindowController>(*app, fileRecord("flyer.pdf")));
        controller->window()->showFront();
        // addWindowController() hands back the base type. The cast is right because the object was
        // created as this type just above.
        return *static_cast<NetPrintWindowController*>(controller);
    }
    // As a member it is built before SetUp() and destroyed after TearDown(), so the desktop's
    // opener is replaced for the whole test.
    OpenedAddresses opened;
};

TEST_F(NetPrintFormTest, TheRegisterButtonWaitsForTheTermsAndThePagesOpenInTheBrowser)
{
    {
        // The braces end the lock before the service is set up below.
        auto lock = config().lock();
        config().loginServerIP = "files.example.test";
        config().loginServerPort = 8443;
        config().useHttps = true;
    }
    // This comes after the record is changed, because the licence page is looked up on the
    // configured login server.
    data().initCloudService();
    NetPrintWindowController& form = openForm();
    EXPECT_EQ(form._displayName->text(), "flyer.pdf");
    EXPECT_EQ(form._period->currentIndex(), 0);
    EXPECT_FALSE(form._commit->isEnabled());
    EXPECT_FALSE(form._password->isEnabled());

    // The box is clicked on and off again: taking the agreement back must lock the button, not
    // just giving it unlock it.
    form._agreeRule->click();
    EXPECT_TRUE(form._commit->isEnabled());
    form._agreeRule->click();
    EXPECT_FALSE(form._commit->isEnabled());

    // The PIN field follows the chosen row, and going back to the row without a PIN locks it
    // again.
    form._usePassword->button(NetPrintWindowController::kPinRow)->click();
    EXPECT_TRUE(form._password->isEnabled());
    form._usePassword->button(NetPrintWindowController::kNoPinRow)->click();
    EXPECT_FALSE(form._password->isEnabled());

    form.agreementButtonClicked();
    form.messageButtonClicked();
    ASSERT_EQ(opened.addresses.size(), 2u);
    // Scheme, host and port come from the record: useHttps gives https, and 8443 is kept in the
    // address. The message page below takes nothing from the record.
    EXPECT_EQ(opened.addresses[0], "https://files.example.test:8443/Web/NetPrint/licence.html");
    EXPECT_EQ(opened.addresses[1], "http://print.stowra.invalid/cgi-bin/webs/msg.cgi");

    // Without the PIN row no PIN goes out, whatever the field holds; the period is index + 1 days.
    form._password->setText("5555");
    // The list counts from 0, so index 4 is the fifth entry and is sent as "5".
    form._period->setCurrentIndex(4);
    EXPECT_EQ(form.pinToSend(), "");
    EXPECT_EQ(form.daysToSend(), "5");
    // Changing the row does not empty the field: the PIN entered before is sent once its row is
    // chosen.
    form._usePassword->button(NetPrintWindowController::kPinRow)->click();
    EXPECT_EQ(form.pinToSend(), "5555");

    // Cancel closes the window and lets the controller go.
    form.doCancel();
    // The controller is already gone when doCancel() returns, so form must not be used from here
    // on.
    EXPECT_EQ(app->lastWindowController<NetPrintWindowController>(), nullptr);
}

// Every PIN is put to checkPassword(). The refused ones also go through doCommit(), to see that
// the alert comes and the window stays usable.
TEST_F(NetPrintFormTest, OnlyFourDigitPinsPassAndOthersAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* pin;
        const char* refusal; // null: accepted
    };
    // Length alone does not decide: "12a4" and "-123" have four characters, and "-123" even reads
    // as a number. The full-width digits are four as well but are not ASCII. "0000" passes, so
    // leading zeros must not be lost. The empty PIN has a message of its own.
    const Case cases[] = {
        {"0000", nullptr},
        {"9381", nullptr},
        {"", "message_please_set_password"},
        {"123", "message_please_set_password_num"},
        {"12345", "message_please_set_password_num"},
        {"12a4", "message_please_set_password_num"},
        {"-123", "message_please_set_password_num"},
        {"１２３４", "message_please_set_password_num"},
    };
    NetPrintWindowController& form = openForm();
    // With the terms agreed to, a refusal below can only be due to the PIN.
    form._agreeRule->click();
    form._usePassword->button(NetPrintWindowController::kPinRow)->click();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        form._password->setText(QString::fromUtf8(c.pin));
        EXPECT_EQ(form.checkPassword(), c.refusal == nullptr);
        // An accepted PIN is not committed, since that would send a registration.
        if (!c.refusal)
            continue;
        // Alerts pile up over the cases, so the count is taken anew before each commit and the
        // newest title is compared.
        const std::size_t before = alerts->count();
        form.doCommit();
        ASSERT_TRUE(waitUntil([&] { return alerts->count() == before + 1; }));
        EXPECT_EQ(alertTitles().back(), L(c.refusal));
        // Nothing was sent: the button and the window are as they were.
        EXPECT_TRUE(form._commit->isEnabled());
        EXPECT_TRUE(form._waittingIndicator->isHidden());
    }
    // The same controller is still there after all the refusals, not a new one in its place.
    EXPECT_EQ(app->lastWindowController<NetPrintWindowController>(), &form);
}

// One view is given three registrations in turn: a good one, one whose thumbnail is missing and a
// refused one. Requests at the picture server and thumbnailsShown() tell whether a picture was
// asked for and whether it was shown.
TEST_F(WindowsTest, TheInformationViewShowsTheNumberOrTheRefusalAndFetchesTheThumbnail)
{
    ScriptedHttpServer pictures;
    // The picture is twice as wide as high and smaller than the view, so the size on screen shows
    // both the enlargement and the kept shape.
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    pictures.route("GET", "/thumb/1.png", ScriptedResponse(200, {{"Content-Type", "image/png"}}, png.toStdString()));
    // The missing picture gets a route of its own, so its request is counted like the other one.
    pictures.route("GET", "/thumb/missing.png", ScriptedResponse(404));

    NetPrintInfoController info(data());
    auto registration = std::make_shared<NetPrintInfo>();
    registration->key = "k1";
    // "0" is the accepted result, for which the view shows the print number. With another code it
    // shows that code.
    registration->resultCode = "0";
    registration->fileName = "flyer.pdf";
    registration->printID = "48213377";
    registration->uploadDate = "Mon, 21 Dec 2026 04:00:00 GMT";
    registration->endDate = "Mon, 28 Dec 2026 04:00:00 GMT";
    registration->thumbnail = pictures.baseUrl() + "/thumb/1.png";
    info.setRepresentedObject(registration);
    EXPECT_EQ(info._resultView->text().toStdString(), LocalizedFormat::fill(L("custom_print_number"), {"48213377"}));
    EXPECT_EQ(info._fileNameView->text(), "flyer.pdf");
    // The dates appear exactly as the service sent them, with a label put in front.
    EXPECT_EQ(info._uploadDateView->text().toStdString(), "登録日時：Mon, 21 Dec 2026 04:00:00 GMT");
    EXPECT_EQ(info._endDateView->text().toStdString(), "有効期間：Mon, 28 Dec 2026 04:00:00 GMT");
    // The icon first, the thumbnail (scaled into the view, keeping its shape) once it arrived.
    EXPECT_FALSE(info._thumbView->pixmap().isNull());
    // The picture comes over the network after setRepresentedObject() has returned, so it has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return info.thumbnailsShown() == 1; }));
    // 64 by 32 is enlarged to 128 by 64, a factor of 2 in both directions.
    EXPECT_EQ(info._thumbView->pixmap().size(), QSize(128, 64));

    // A thumbnail that cannot be fetched leaves the icon.
    registration->thumbnail = pictures.baseUrl() + "/thumb/missing.png";
    // Handing in the same object again makes the view read it anew, so the changed thumbnail
    // address takes effect.
    info.setRepresentedObject(registration);
    // Two requests in all: one for the first picture and one for this. The pause after it gives
    // the 404 time to be handled.
    ASSERT_TRUE(pictures.waitForRequests(2, std::chrono::seconds(10)));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(info.thumbnailsShown(), 1);
    // The earlier picture must be gone too, or it would stand beside the wrong registration.
    EXPECT_NE(info._thumbView->pixmap().size(), QSize(128, 64));

    // A refused file shows the service's code and the caution icon; no picture is asked for.
    auto refused = std::make_shared<NetPrintInfo>(*registration);
    refused->resultCode = "2";
    // This picture could be fetched, so if no request is made the reason is the result code and
    // not the address.
    refused->thumbnail = pictures.baseUrl() + "/thumb/1.png";
    info.setRepresentedObject(refused);
    EXPECT_EQ(info._resultView->text().toStdString(), LocalizedFormat::fill(L("custom_can_not_print"), {"2"}));
    spinFor(std::chrono::milliseconds(100));
    // Still the two requests from before.
    EXPECT_EQ(pictures.requestCount(), 2u);
    EXPECT_EQ(info.thumbnailsShown(), 1);
}

// A fake adaptor takes the place of the server, so the exact path handed to the delete command can
// be read back.
TEST_F(WindowsTest, DeletingARegistrationSendsItsKeyEscapedOnce)
{
    auto fake = std::make_shared<test::FakeStorageAdaptor>();
    auto engine = std::make_shared<CloudService>(fake);
    // Without this the engine's answer could depend on whether the machine has a network.
    engine->setReachabilityCheck([] { return true; });
    // Connecting comes before signing in, and both run at once, so the state can be checked in the
    // next line. Deleting needs a signed-in engine.
    engine->doCommand(ExecuteMode::Now, CommandFactory::makeConnectCommand());
    engine->doCommand(ExecuteMode::Now, CommandFactory::makeLoginCommand("c,u,p,d"));
    ASSERT_EQ(engine->state(), CloudServiceState::SignedIn);
    // The print operations find their engine through this override. It is shared by the whole
    // process and is taken back at the end.
    OperationFrame::setEngineOverride(engine);
    fake->script("rm", {ResultCode::Failure}); // no list to fetch again afterwards
    NetPrintInfoController info(data());
    // The second key holds a space, a question mark and a percent sequence. Sent bare, the
    // question mark would end the path, and "%20" would be read as a space and name another key.
    for (const std::string key : {"k1", "a b?c%20d"}) {
        // The calls of the previous key are dropped, so a count of 1 means one deletion for this
        // key.
        fake->clearCalls();
        auto registration = std::make_shared<NetPrintInfo>();
        registration->key = key;
        registration->resultCode = "0";
        info.setRepresentedObject(registration);
        info.doDelete();
        ASSERT_TRUE(waitUntil([&] { return fake->callCount("rm") == 1; })) << key;
        EXPECT_EQ(fake->calls("rm")[0].path, Path::urlPathFromPath("/NETPRINT/" + key).value_or("")) << key;
        // The next deletion needs its own scripted failure, again so that no list is fetched.
        fake->script("rm", {ResultCode::Failure});
        // The button comes back once the answer has been handled. Going on earlier would mix this
        // deletion with the next key, or with the removal of the override after the last one.
        ASSERT_TRUE(waitUntil([&] { return info._deleteButton->isEnabled(); })) << key;
    }
    OperationFrame::setEngineOverride(nullptr);
}

TEST_F(WindowsTest, TheMenuBarNamesTheApplicationAndHelpOpensTheHelpPage)
{
    OpenedAddresses opened;
    QMenuBar* bar = app->menu().bar();
    ASSERT_NE(bar, nullptr);
    // The word is replaced in the finished menu bar, so the texts gathered below are the ones a
    // user would see.
    ApplicationMenu::replaceProductWord(*bar, "Acme Files");
    std::vector<std::string> titles;
    QAction* help = nullptr;
    for (QAction* menuAction : bar->actions()) {
        titles.push_back(menuAction->menu()->title().toStdString());
        for (QAction* item : menuAction->menu()->actions()) {
            titles.push_back(item->text().toStdString());
            // The help item is found by its text after the replacement, so the name given to
            // menuTitle() has to be the same one as above.
            if (item->text().toStdString() == AppDelegate::menuTitle(L("menu_help_page"), "Acme Files"))
                help = item;
        }
    }
    // All menu titles and their direct items are searched, which also catches an item that the
    // replacement passed over.
    for (const std::string& title : titles)
        EXPECT_EQ(title.find("Stowra"), std::string::npos) << title;
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Quit Acme Files"), titles.end());
    ASSERT_NE(help, nullptr);
    help->trigger();
    EXPECT_EQ(opened.addresses, std::vector<std::string>{AppDelegate::helpPageAddress()});
}

// Signed in, with the print switch as the test says, and no registration left behind.
class NetPrintSignedInTest : public SignedInWindowsTest {
protected:
    void SetUp() override
    {
        // The variable has to stand before the base class starts the app, whose toolbar and menus
        // depend on it. switchValue() is virtual and gives the derived class's answer here; in a
        // constructor it would not.
        setenv("STOWRA_NETPRINT_VISIBLE", switchValue(), 1);
        SignedInWindowsTest::SetUp();
        // The server would take 60 registrations, more than the 50 at which the window stops. A
        // refusal at 50 therefore comes from the client.
        ASSERT_TRUE(server->setLimits(R"({"netPrintMaxRegistrations": 60, "netPrintAvailable": true})"));
    }
    void TearDown() override
    {
        // SetUp() may have stopped early, and then there is no app or configuration to delete
        // through.
        if (app && data().storageConfig()) {
            // The registrations live on the server, so they are removed while the app is still
            // signed in, before the base class takes it down.
            for (const NetPrintInfoPtr& info : registrations())
                await([&](auto done) { StorageServiceLogic::deleteFile("/NETPRINT/" + info->key.value_or(""), done); });
        }
        SignedInWindowsTest::TearDown();
        unsetenv("STOWRA_NETPRINT_VISIBLE");
    }
    // A derived class overrides this to run with the commands hidden.
    virtual const char* switchValue() const { return "1"; }

    NetPrintListWindowController& list() { return app->printWindow(); }

    // The server is asked directly, apart from what a window shows, so the two can be compared. A
    // failed fetch gives an empty list just as no registrations do.
    NetPrintList registrations()
    {
        NetPrintList out;
        bool done = false;
        // The answer arrives through a callback while waitUntil() keeps the event loop going. done
        // is set for a failure as well, so a failed fetch does not have to run into the time
        // limit.
        StorageServiceLogic::getNetPrintInfo([&](int result, std::shared_ptr<NetPrintList> got) {
            if (result == 1 && got)
                out = *got;
            done = true;
        });
        waitUntil([&] { return done; });
        return out;
    }
    // Uploads a file into My Folder and shows it clicked in column 0.
    void clickUploaded(const std::string& name)
    {
        // The upload is finished before the folder is selected, so the file is there when the rows
        // are fetched.
        ASSERT_EQ(await([&](auto done) {
                      StorageServiceLogic::uploadFileByFile(localFile(name, "to print"), "/FILE", done);
                  }),
                  1);
        files().selectSideEntry(RootNodeType::MyFolder);
        int row = -1;
        // The rows arrive some time after the selection, so the column is searched again until the
        // name turns up.
        ASSERT_TRUE(waitUntil([&] {
            for (int r = 0; r < browser().rowCountInColumn(0); ++r)
                if (browser().itemAtRow(r, 0)->displayName == name)
                    row = r;
            return row >= 0;
        }));
        // The menu commands act on the clicked row, so this stands in for the user's click.
        browser().setClicked(row, 0);
    }
    // Registers without a window, with no PIN and for 7 days. The same file may be registered many
    // times, and each time gives an entry of its own.
    void registerDirectly(const std::string& fileKey, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(await([&](auto done) { StorageServiceLogic::netPrint(fileKey, "", "7", done); }), 1);
    }
    // The window does not open at once, because the command first has to learn how many
    // registrations there are. If none appears in time the result is null, which callers must
    // check.
    NetPrintWindowController* openedForm()
    {
        NetPrintWindowController* form = nullptr;
        waitUntil([&] { return (form = app->lastWindowController<NetPrintWindowController>()) != nullptr; });
        return form;
    }
    OpenedAddresses opened;
};

TEST_F(NetPrintSignedInTest, RegisteringWithAndWithoutAPinClosesTheWindowAndListsTheFile)
{
    ASSERT_TRUE(signIn());
    for (const bool withPin : {false, true}) {
        SCOPED_TRACE(withPin);
        // A name for each round, so the newest entry can be told from the one the first round
        // left.
        const std::string name = withPin ? "pinned.txt" : "open.txt";
        clickUploaded(name);
        files().doMenuNetPrint();
        NetPrintWindowController* form = openedForm();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->window()->isVisible());
        form->_agreeRule->click();
        // Index 2 is the third entry, which stands for three days.
        form->_period->setCurrentIndex(2);
        // The field is filled in both rounds. In the first the PIN row is not chosen, so the text
        // has to be ignored.
        form->_password->setText("0420");
        if (withPin)
            form->_usePassword->button(NetPrintWindowController::kPinRow)->click();
        // The first round's registration is still there in the second, so the growth is measured
        // and not a fixed number.
        const std::size_t before = registrations().size();
        form->doCommit();
        // The button locks at once, so a second click cannot register the file twice while the
        // answer is awaited.
        EXPECT_FALSE(form->_commit->isEnabled());
        // The window closes by itself after success and its controller is destroyed, so form is
        // not touched again.
        ASSERT_TRUE(waitUntil([&] { return app->lastWindowController<NetPrintWindowController>() == nullptr; }));
        // The service's answer is reported, and the file is in the list for three days.
        EXPECT_EQ(alertTitles().back(), L("word_netprint_result"));
        EXPECT_EQ(alerts->alerts().back().informativeText, L("message_file_print_login_success"));
        const NetPrintList now = registrations();
        ASSERT_EQ(now.size(), before + 1);
        // A new registration is added at the end of the list.
        EXPECT_EQ(now.back()->fileName, name);
        EXPECT_FALSE(now.back()->printID.value_or("").empty());
    }
}

TEST_F(NetPrintSignedInTest, ARefusedRegistrationLeavesTheWindowOpenForAnotherTry)
{
    ASSERT_TRUE(signIn());
    clickUploaded("again.txt");
    files().doMenuNetPrint();
    NetPrintWindowController* form = openedForm();
    ASSERT_NE(form, nullptr);
    form->_agreeRule->click();
    // The fault hits just the POST that registers. Opening the window before it and listing the
    // registrations after it work as usual.
    ASSERT_TRUE(server->addFault(R"({"pattern": "^/NETPRINT$", "method": "POST", "kind": "status", "status": 503})"));
    form->doCommit();
    // doCommit() locked the button, so its coming back shows that the failure has been handled.
    ASSERT_TRUE(waitUntil([&] { return form->_commit->isEnabled(); }));
    EXPECT_EQ(app->lastWindowController<NetPrintWindowController>(), form);
    EXPECT_TRUE(form->window()->isVisible());
    ASSERT_TRUE(server->clearFaults());
    // The server must have kept nothing, or another try would register the file a second time.
    EXPECT_TRUE(registrations().empty());
}

// Both sides of the limit are tried: with 49 entries one more is allowed, with 50 it is not.
TEST_F(NetPrintSignedInTest, FiftyRegistrationsShowTheLimitAndFortyNineOpenTheWindow)
{
    ASSERT_TRUE(signIn());
    clickUploaded("many.txt");
    // One file registered 49 times is enough, since entries are counted and not files.
    registerDirectly("/FILE/many.txt", 49);
    files().doMenuNetPrint();
    NetPrintWindowController* form = openedForm();
    ASSERT_NE(form, nullptr);
    // The window is closed here, so that finding none at the end means the second command opened
    // none.
    form->doCancel();

    // This is the fiftieth.
    registerDirectly("/FILE/many.txt");
    const std::size_t before = alerts->count();
    files().doMenuNetPrint();
    ASSERT_TRUE(waitUntil([&] { return alerts->count() == before + 1; }));
    EXPECT_EQ(alerts->alerts().back().informativeText, L("warn_netprint_over_50"));
    // The alert is already there. The pause gives a window that wrongly followed it time to
    // appear.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(app->lastWindowController<NetPrintWindowController>(), nullptr);
}

TEST_F(NetPrintSignedInTest, TheListShowsTheRegistrationsPreviewsOneAndReloads)
{
    ASSERT_TRUE(signIn());
    clickUploaded("a.txt");
    clickUploaded("b.pdf");
    // The order of registering sets the order of the rows: a.txt in row 0 and b.pdf in row 1.
    registerDirectly("/FILE/a.txt");
    registerDirectly("/FILE/b.pdf");
    files().goNetPrintList();
    ASSERT_TRUE(waitUntil([&] { return list().window()->isVisible(); }));
    ColumnBrowser& printBrowser = *list().browser();
    // The window appears first and its rows follow when the server has answered, so each is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return printBrowser.rowCountInColumn(0) == 2; }));
    EXPECT_EQ(printBrowser.itemAtRow(0, 0)->displayName, "a.txt");
    EXPECT_EQ(printBrowser.itemAtRow(1, 0)->displayName, "b.pdf");
    EXPECT_EQ(printBrowser.columnView(0)->width(), 200);

    // Selecting a row is what brings the preview up beside the 200 wide column. It has a width of
    // its own, 400.
    printBrowser.selectRow(1, 0);
    ASSERT_NE(list()._infoController, nullptr);
    QWidget* preview = list()._infoController->view();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->width(), 400);
    const NetPrintInfoPtr shown = list()._infoController->representedObject();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->fileName, "b.pdf");
    // The number is taken from the registration on show, since the server gives it out and it is
    // not known beforehand.
    EXPECT_EQ(list()._infoController->_resultView->text().toStdString(),
              LocalizedFormat::fill(L("custom_print_number"), {shown->printID.value_or("")}));

    // A registration made elsewhere shows after a reload.
    registerDirectly("/FILE/a.txt");
    list().refreshPrintInfo();
    // The list had two rows, and the registration made past the window is the third. It does not
    // show until a reload is asked for.
    EXPECT_TRUE(waitUntil([&] { return printBrowser.rowCountInColumn(0) == 3; }));
}

TEST_F(NetPrintSignedInTest, DeletingFromThePreviewRemovesTheRegistrationAndReloadsTheList)
{
    ASSERT_TRUE(signIn());
    clickUploaded("keep.txt");
    clickUploaded("drop.txt");
    registerDirectly("/FILE/keep.txt");
    registerDirectly("/FILE/drop.txt");
    files().goNetPrintList();
    ColumnBrowser& printBrowser = *list().browser();
    ASSERT_TRUE(waitUntil([&] { return list().window()->isVisible() && printBrowser.rowCountInColumn(0) == 2; }));
    printBrowser.selectRow(1, 0);
    // The controller outlives the reload that follows the deletion, so the reference can still be
    // used after it.
    NetPrintInfoController& info = *list()._infoController;
    // The key is noted before the click, since the view may show something else once the list has
    // changed.
    const std::string dropped = info.representedObject()->key.value_or("");
    info._deleteButton->click();
    // Locked straight away, so a second click cannot send the same deletion again.
    EXPECT_FALSE(info._deleteButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return printBrowser.rowCountInColumn(0) == 1; }));
    EXPECT_TRUE(info._deleteButton->isEnabled());
    EXPECT_EQ(printBrowser.itemAtRow(0, 0)->displayName, "keep.txt");
    const NetPrintList left = registrations();
    // The server is asked too: a row that merely vanished from the window would not do.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left.front()->key, dropped);
}

// Whatever happens between the click and the answers, the deleted registration leaves the list:
// the preview taken out of the browser (the window became main again and reloaded its list), or
// the list not coming again, which an alert then reports.
TEST_F(NetPrintSignedInTest, TheDeletedRegistrationLeavesTheListWhenThePreviewWentOrTheListFails)
{
    ASSERT_TRUE(signIn());
    clickUploaded("keep.txt");
    clickUploaded("drop.txt");
    struct Case {
        const char* label;
        bool previewTakenDown;
        bool listFails;
    };
    // Each case disturbs one thing between the click and the answers, so a failure points to its
    // cause through the label.
    const Case cases[] = {{"preview taken down", true, false}, {"list not fetched again", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // keep.txt is never deleted and adds up: the first case starts with 2 registrations and
        // leaves 1, the second starts with 3. Hence the count in before.
        registerDirectly("/FILE/keep.txt");
        registerDirectly("/FILE/drop.txt");
        const int before = static_cast<int>(registrations().size());
        files().goNetPrintList();
        ColumnBrowser& printBrowser = *list().browser();
        ASSERT_TRUE(
            waitUntil([&] { return list().window()->isVisible() && printBrowser.rowCountInColumn(0) == before; }));
        // Rows are looked up by name because their number differs between the cases. The result is
        // -1 when no row has that name.
        const auto rowNamed = [&](const std::string& name) {
            for (int row = 0; row < printBrowser.rowCountInColumn(0); ++row)
                if (printBrowser.itemAtRow(row, 0)->displayName == name)
                    return row;
            return -1;
        };
        ASSERT_GE(rowNamed("drop.txt"), 0);
        printBrowser.selectRow(rowNamed("drop.txt"), 0);
        NetPrintInfoController& info = *list()._infoController;
        const std::string dropped = info.representedObject()->key.value_or("");
        // The fault is set after the list has loaded and the row is selected, since it would keep
        // the window from filling. It hits the GET of the list, so the deletion itself still goes
        // through.
        if (c.listFails) {
            ASSERT_TRUE(server->addFault(
                R"({"pattern": "^/NETPRINT$", "method": "GET", "kind": "status", "status": 500, "count": 10})"));
        }
        const std::size_t alertsBefore = alerts->alerts().size();
        info._deleteButton->click();
        // Called by hand while the deletion is still under way, this reloads the list and takes
        // the preview out of the browser.
        if (c.previewTakenDown)
            list().windowDidBecomeKey();
        // The row has to go even when the new list cannot be fetched, so the window cannot rely on
        // the reload alone.
        ASSERT_TRUE(waitUntil([&] { return printBrowser.rowCountInColumn(0) == before - 1; }));
        // Cleared before registrations() below, which would otherwise get the same error and
        // return an empty list.
        server->clearFaults();
        EXPECT_EQ(rowNamed("drop.txt"), -1);
        EXPECT_TRUE(info._deleteButton->isEnabled());
        // A list that could not be fetched is reported once. Taking the preview down is no error
        // and adds no alert.
        EXPECT_EQ(alerts->alerts().size(), alertsBefore + (c.listFails ? 1 : 0));
        const NetPrintList left = registrations();
        EXPECT_EQ(static_cast<int>(left.size()), before - 1);
        for (const NetPrintInfoPtr& registration : left) {
            EXPECT_NE(registration->key, dropped);
        }
        list().window()->hide(); // the next case opens it afresh
    }
}

TEST_F(NetPrintSignedInTest, TheSwitchOnOffersTheCommands)
{
    ASSERT_TRUE(signIn());
    ASSERT_NE(files()._netprintItem, nullptr);
    EXPECT_TRUE(FileMenuRules::Context::fromApp(data(), true).netPrintVisible == 1);
    clickUploaded("menu.txt");
    // Visibility and enabling are worked out for the clicked row, so the items are validated after
    // the click.
    files().validateMenuItems();
    // It stays false if no item carries the print tag, so a missing command fails as well as a
    // hidden one.
    bool offered = false;
    for (QAction* action : files()._fileMenu->actions())
        if (action->data().toInt() == FileMenuRules::NetPrint)
            offered = action->isVisible() && action->isEnabled();
    EXPECT_TRUE(offered);
    // The toolbar item shows the list.
    files()._netprintItem->trigger();
    EXPECT_TRUE(waitUntil([&] { return list().window()->isVisible(); }));
}

// Same server and same helpers, with the switch at "0" before the app starts.
class NetPrintSwitchedOffTest : public NetPrintSignedInTest {
protected:
    const char* switchValue() const override { return "0"; }
};

TEST_F(NetPrintSwitchedOffTest, TheCommandsAreHiddenButTheWindowsStayReachable)
{
    ASSERT_TRUE(signIn());
    // The toolbar item is not created at all, while the entry in the file menu exists and is
    // hidden by the validation.
    EXPECT_EQ(files()._netprintItem, nullptr);
    // The texts of toolbar and menu bar are searched as well, in case the list command were added
    // under another pointer.
    for (QAction* action : files()._actionToolbar->actions())
        EXPECT_NE(action->text().toStdString(), L("menu_net_print_list"));
    for (QAction* menuAction : app->menu().bar()->actions())
        for (QAction* item : menuAction->menu()->actions())
            EXPECT_NE(item->text().toStdString(), L("menu_net_print_list"));
    clickUploaded("hidden.txt");
    files().validateMenuItems();
    for (QAction* action : files()._fileMenu->actions()) {
        if (action->data().toInt() == FileMenuRules::NetPrint) {
            EXPECT_FALSE(action->isVisible());
        }
    }

    // The commands are called directly, past the hidden items: the switch takes away the ways in
    // but does not block the windows.
    files().doMenuNetPrint();
    NetPrintWindowController* form = openedForm();
    ASSERT_NE(form, nullptr);
    form->doCancel();
    files().goNetPrintList();
    EXPECT_TRUE(waitUntil([&] { return list().window()->isVisible(); }));
}

} // namespace
} // namespace stowra::test
