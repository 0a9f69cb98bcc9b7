// The file window against a storage server of its own: signing in lists the root, commands
// through the window reach the server, opened copies are watched, drops upload, links publish.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CloudService/engine/CloudService.h"
#include "CloudService/records/Path.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"
#include "tests/support/PollUntil.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/DeviceIDWindowController.h"
#include "windows/FileMenuRules.h"
#include "windows/FileWindowStatusBar.h"
#include "windows/FileWindowController.h"
#include "windows/LocalizedFormat.h"
#include "windows/LoginWindowController.h"
#include "windows/NetworkSettingsForm.h"
#include "windows/PreviewController.h"
#include "windows/SettingWindowController.h"
#include "windows/TransfersPanel.h"
#include "windows/WebShareWindowController.h"

namespace stowra::test {
namespace {

// Drives the file window and its companion windows by calling their command methods directly, then
// checks the result both on screen and in the server's own listings. A typical test signs in, puts
// data on the server, selects a side entry or marks a row as clicked, issues a command, and polls
// until the asynchronous result arrives. Choosers and confirmations are replaced by callbacks, and
// alerts and questions go through the fixture's recorders, so an answer has to be in place before
// the command that asks for it. Rows are found by name, since an index holds only for the listing
// it was read from.
class FileWindowTest : public SignedInWindowsTest {
protected:
    // Polls until the name has a row, because listings arrive asynchronously. A timeout gives
    // false instead of failing the test, so the caller wraps the call in ASSERT or EXPECT.
    bool columnShows(const std::string& name, int column = 0)
    {
        return waitUntil([&] { return rowNamed(name, column) >= 0; });
    }
    // Puts a file into My Folder through the operations and shows the root again.
    void upload(const std::string& name, const std::string& content) { ASSERT_GE(showUploaded(name, content), 0); }
    // Compares whole names in a list already fetched and does no waiting. With serverNames() the
    // change must therefore have reached the server before the call.
    bool contains(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

// Walks one session from sign-in to sign-out: the window's title and label, the listing of two
// roots, the state of the search type, and finally the emptied model and browser.
TEST_F(FileWindowTest, SigningInListsTheRootAndSigningOutReturnsToTheLoginWindow)
{
    ASSERT_TRUE(signIn());
    EXPECT_FALSE(app->loginWindow()._loadingWindow->isVisible());
    EXPECT_EQ(files().window()->windowTitle(), "Kato Aya - Stowra");
    EXPECT_EQ(files()._kigyoIDLabel->text(), "Kato Aya");
    // The folder is made through the operations, not through the window, so the root has to be
    // selected afterwards for the column to list it. A result of 1 means success.
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Projects", done); }), 1);
    files().selectSideEntry(RootNodeType::MyFolder);
    EXPECT_TRUE(columnShows("Projects"));

    // Choosing the shared root lists it and lets the search go by author.
    files().selectSideEntry(RootNodeType::ShareFolder);
    EXPECT_TRUE(columnShows("Team"));
    EXPECT_TRUE(files()._searchType->isEnabled());
    files().selectSideEntry(RootNodeType::Photos);
    // Outside the shared root the search type is disabled and must stand at its first entry.
    // Otherwise a choice the user can no longer change would still steer the search.
    EXPECT_FALSE(files()._searchType->isEnabled());
    EXPECT_EQ(files()._searchType->currentIndex(), 0);

    files().doLogout();
    // Signing out finishes later, and the login window coming back is the sign that it has. The
    // hidden file window and the emptied data are checked only after that.
    ASSERT_TRUE(waitUntil([&] { return app->loginWindow().window()->isVisible(); }));
    EXPECT_FALSE(files().window()->isVisible());
    // Both the model and the view have to be empty, so that nothing of one account is left on show
    // for the next.
    EXPECT_TRUE(data().rootNode()->childrensSnapshot().empty());
    EXPECT_EQ(browser().rowCountInColumn(0), 0);
}

// One way for a sign-in to fail and what the user should then see. Company and user name are the
// same in each case; only the password and the login server's port vary.
struct SignInFailureCase {
    // Becomes the last part of the generated test name, so it must be unique and made of letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* password;
    bool loginServerClosed; // the login server's port has nobody listening
    // A key for L(), not the text itself; the alert's title is compared with the localized string.
    const char* alertTitleKey;
    // Whether the login window's network settings show the server and login server fields after
    // the failure. That is expected when the address was the cause, not when the password was.
    bool panelShowsAddress;
};

class SignInFailureTest : public SignedInWindowsTest, public ::testing::WithParamInterface<SignInFailureCase> {};

// Fills in the login window by hand instead of using signIn(), because here the attempt has to
// fail and leave the window usable.
TEST_P(SignInFailureTest, TheAlertNamesWhatWentWrongAndTheTypedValuesStay)
{
    const SignInFailureCase& c = GetParam();
    if (c.loginServerClosed) {
        // The port is changed under the configuration's lock, and the block releases the lock
        // before the service is initialised and the login starts.
        auto lock = config().lock();
        config().loginServerPort = 9; // discard port: nothing listens
    }
    data().initCloudService();
    LoginWindowController& login = app->loginWindow();
    login._companyCode->setText("acme");
    login._userName->setText("kato");
    login._userPass->setText(c.password);
    login.doLogin();
    // A failed attempt ends with the login window on screen again. The alert is awaited
    // separately, so the test does not depend on which of the two comes first.
    ASSERT_TRUE(waitUntil([&] { return login.window()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return alerts->count() >= 1; }));
    // Comparing the whole list also proves that there was exactly one alert; a failure reported
    // twice would not pass.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{L(c.alertTitleKey)});
    EXPECT_FALSE(login._loadingWindow->isVisible());
    EXPECT_FALSE(app->fileWindow().window()->isVisible());
    EXPECT_EQ(login._userPass->text(), c.password);
    // Where the address was wrong, the panel offers it for correction.
    login.doSetting();
    EXPECT_EQ(login._netSettings->_serverSetting->isVisible(), c.panelShowsAddress);
    EXPECT_EQ(login._netSettings->_loginServerSetting->isVisible(), c.panelShowsAddress);
}

// Each case runs as a test of its own, named after its first field, for example
// Causes/SignInFailureTest.TheAlertNamesWhatWentWrongAndTheTypedValuesStay/WrongPassword.
INSTANTIATE_TEST_SUITE_P(Causes, SignInFailureTest,
                         ::testing::Values(SignInFailureCase{"WrongPassword", "not-the-password", false,
                                                             "message_login_refused", false},
                                           SignInFailureCase{"LoginServerUnreachable", "pw-1234", true,
                                                             "title_server_address_setting_error", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes one file and two new folders through the name sheet and the delete question. Each step is
// checked in the column first, which waits, and then in the server's listing, which does not.
TEST_F(FileWindowTest, RenameNewFolderAndDeleteThroughTheWindowReachTheServer)
{
    ASSERT_TRUE(signIn());
    upload("plan.txt", "first plan");

    // Rename, typed without the extension: the file keeps it.
    browser().setClicked(rowNamed("plan.txt"), 0);
    files().doMenuRename();
    ASSERT_TRUE(files().inputSheetShown());
    // Only the stem is preselected, so typing replaces "plan" and leaves ".txt" alone. Entering
    // "budget" therefore gives "budget.txt".
    EXPECT_EQ(files()._renameField->selectedText(), "plan");
    files()._renameField->setText("budget");
    files().doRenameOK();
    ASSERT_TRUE(columnShows("budget.txt"));
    EXPECT_TRUE(contains(serverNames("/FOLDER"), "budget.txt"));
    EXPECT_FALSE(contains(serverNames("/FOLDER"), "plan.txt"));

    // A new folder from the empty area of the column.
    browser().setClicked(-1, 0);
    files().doMenuMakeFolder();
    ASSERT_TRUE(files().inputSheetShown());
    EXPECT_EQ(files()._renameField->text(), "NewFolder");
    files()._renameField->setText("Reports");
    files().doRenameOK();
    ASSERT_TRUE(columnShows("Reports"));
    EXPECT_TRUE(contains(serverNames("/FOLDER"), "Reports"));

    // An invalid name is refused before anything is sent; the sheet stays with what was typed.
    browser().setClicked(-1, 0);
    files().doMenuMakeFolder();
    files()._renameField->setText("a/b");
    files().doRenameOK();
    EXPECT_TRUE(files().inputSheetShown());
    EXPECT_EQ(files()._renameField->text(), "a/b");
    // The problem is reported inside the sheet, and the alert count of 0 below makes sure that no
    // separate alert appears as well.
    EXPECT_FALSE(files().inputSheetProblem().empty());
    EXPECT_EQ(alerts->count(), 0u);
    // The open sheet is corrected and confirmed again without a second doMenuMakeFolder(): a
    // refusal must leave it fully usable.
    files()._renameField->setText("Drafts");
    files().doRenameOK();
    EXPECT_FALSE(files().inputSheetShown());
    ASSERT_TRUE(columnShows("Drafts"));
    EXPECT_FALSE(contains(serverNames("/FOLDER"), "a/b"));

    // Delete asks first; declining keeps the file.
    int asked = 0;
    // Captured by reference in the callback below, so changing it later changes the answer without
    // installing a new callback.
    bool agree = false;
    files().confirmDelete = [&](const std::string& name) {
        ++asked;
        EXPECT_EQ(name, "budget.txt");
        return agree;
    };
    browser().setClicked(rowNamed("budget.txt"), 0);
    files().doMenuDelete();
    // Nothing signals that a deletion did not happen, so the test gives a wrongly started one 100
    // ms to reach the server before it looks.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(contains(serverNames("/FOLDER"), "budget.txt"));
    agree = true;
    browser().setClicked(rowNamed("budget.txt"), 0);
    files().doMenuDelete();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("budget.txt") < 0; }));
    // One question for the declined attempt and one for the accepted one; agreeing must not skip
    // the question, nor declining repeat it.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(contains(serverNames("/FOLDER"), "budget.txt"));
}

// Opens a text file and a PDF the same way and compares the local copies: the text file's copy is
// writable and registered for watching, the PDF's is neither.
TEST_F(FileWindowTest, OpeningWatchesAnEditableCopyAndKeepsAPdfReadOnly)
{
    ASSERT_TRUE(signIn());
    upload("notes.txt", "some notes");
    upload("manual.pdf", "%PDF-1.4 not really");
    std::vector<std::string> opened;
    // Stands in for the desktop's application launcher. It records the path of the downloaded
    // copy, and returning true reports that an application took the file.
    files().openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };

    namespace fs = std::filesystem;
    // Looks at the owner's write permission alone, which is what tells an editable copy from a
    // read-only one here.
    auto writable = [](const std::string& path) {
        return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    // The flag serves twice: it is the expected write permission of the copy and the expected
    // presence of a watch entry.
    for (const auto& [name, watched] : {std::pair{"notes.txt", true}, std::pair{"manual.pdf", false}}) {
        const FileInfoPtr node = browser().itemAtRow(rowNamed(name), 0);
        ASSERT_TRUE(node);
        browser().setClicked(rowNamed(name), 0);
        // The list keeps growing over both rounds, so the wait compares with the count before the
        // command: from 0 to 1 for the text file, from 1 to 2 for the PDF.
        const std::size_t before = opened.size();
        files().doMenuOpen();
        // The transfer has to be registered by the time doMenuOpen() returns, although the file
        // itself arrives only while the event loop turns.
        EXPECT_TRUE(files().transfersRunning()) << name;
        ASSERT_TRUE(waitUntil([&] { return opened.size() == before + 1; })) << name;
        EXPECT_FALSE(files().transfersRunning());
        const std::string path = opened.back();
        EXPECT_EQ(fs::path(path).filename(), name);
        EXPECT_EQ(writable(path), watched) << name;
        // Watch entries are looked up by the last component of the item's key, not by the whole
        // key or the local path. A node without a key would give an empty name instead of an
        // invalid access.
        EXPECT_EQ(data().getWatchInfoByUk(Path::lastPathComponent(node->uk.value_or(""))).has_value(), watched) << name;
    }
    // The first recorded path belongs to notes.txt because the loop opens it first.
    std::ifstream in(opened.front());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "some notes");
}

// Saves under a name that differs from the server's, so the test can tell the proposed name from
// the place actually chosen.
TEST_F(FileWindowTest, DownloadingAFileToAChosenPlace)
{
    ASSERT_TRUE(signIn());
    upload("data.bin", std::string(300000, 'x'));
    const std::string target = scratch->str() + "/saved.bin";
    std::string proposed;
    // Plays the save dialog: it notes the name offered to the user and answers with the full path
    // to write to.
    files().chooseSaveFile = [&](const std::string& name) {
        proposed = name;
        return target;
    };
    browser().setClicked(rowNamed("data.bin"), 0);
    files().doMenuDownload();
    // Checked without a wait, since the chooser is called inside doMenuDownload().
    EXPECT_EQ(proposed, "data.bin");
    // As it starts, the panel shows the listed size and no time left yet: there is no rate.
    const std::vector<std::string> starting = files()._transfersPanel->rowTexts(1);
    ASSERT_EQ(starting.size(), 5u);
    EXPECT_EQ(starting[1], AppDataManager::formatFileSize(300000));
    EXPECT_EQ(starting[3], "");
    EXPECT_EQ(starting[4], L("word_transfer_running"));
    // The end of the transfer and the presence of the file are awaited one after the other, so the
    // size is read only when both hold.
    ASSERT_TRUE(waitUntil([&] { return !files().transfersRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(target); }));
    EXPECT_EQ(std::filesystem::file_size(target), 300000u);
}

// Drops a file, a folder tree and a path that does not exist in one go onto the root of My Folder,
// then offers the same data to the shared root.
TEST_F(FileWindowTest, DroppingLocalFilesUploadsThemIntoTheFolder)
{
    ASSERT_TRUE(signIn());
    files().selectSideEntry(RootNodeType::MyFolder);
    // The column must already belong to My Folder's root and have rows. Before that, a drop on it
    // could be judged against whatever was listed earlier.
    ASSERT_TRUE(waitUntil(
        [&] { return browser().parentForItemsInColumn(0) == data().rootNode() && browser().rowCountInColumn(0) > 0; }));
    const std::string file = localFile("dropped.txt", "from the desktop");
    // Creates both levels at once. An output stream does not create missing folders, so this has
    // to come before deep.txt is written.
    std::filesystem::create_directories(scratch->str() + "/tree/inner");
    std::ofstream(scratch->str() + "/tree/inner/deep.txt") << "deep";

    QMimeData mime;
    // The last path is never created. It must be passed over quietly: the other two still upload,
    // and the test ends its first half with no alert.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)),
                  QUrl::fromLocalFile(QString::fromStdString(scratch->str() + "/tree")),
                  QUrl::fromLocalFile(QString::fromStdString(scratch->str() + "/vanished.txt"))});
    BrowserColumnList* column = browser().columnView(0);
    ASSERT_NE(column, nullptr);
    // Row -1 means the drop is aimed at the column itself, so its parent folder is the target.
    // Validation answers with the action it would accept, and Qt::IgnoreAction means a refusal.
    EXPECT_EQ(column->validateDrop(&mime, -1, Qt::CopyAction), Qt::CopyAction);
    ASSERT_TRUE(column->acceptDrop(&mime, -1, Qt::CopyAction));
    EXPECT_TRUE(columnShows("dropped.txt"));
    EXPECT_TRUE(columnShows("tree"));
    // Looks two levels down on the server, which shows that the folder was sent with its structure
    // and not just as an empty entry.
    EXPECT_TRUE(contains(serverNames("/FOLDER/tree/inner"), "deep.txt"));
    EXPECT_TRUE(alerts->alerts().empty());

    // The shared root itself takes no drop.
    files().selectSideEntry(RootNodeType::ShareFolder);
    ASSERT_TRUE(columnShows("Team"));
    EXPECT_EQ(browser().columnView(0)->validateDrop(&mime, -1, Qt::CopyAction), Qt::IgnoreAction);
}

// Uploads one file per case and reads its editpermission back from the server. The question may
// come only for a target in the shared area, and only a yes turns the permission on.
TEST_F(FileWindowTest, ADropLetsOthersEditOnlyWhenAskedInTheSharedAreaAndAnsweredYes)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/SHAREFOLDER/Team/Drops", done); }), 1);
    int asked = 0;
    int answer = 0;
    // Counts each question and returns the current case's answer; both variables are captured by
    // reference and set anew at the start of each round.
    files().askOtherMayEdit = [&] {
        ++asked;
        return answer;
    };
    // In the shared folder answer 0 leads to permission 1 and answer 1 to permission 0. For
    // mine.txt the answer is also 0, but asked is 0 as well, so it must never be used and the
    // permission stays 0.
    struct Case {
        const char* name;
        const char* folderKey;
        int answer; // 0 yes, 1 no
        int asked;
        std::int64_t editpermission;
    } cases[] = {{"mine.txt", "/FOLDER", 0, 0, 0},
                 {"open.txt", "/SHAREFOLDER/Team/Drops", 0, 1, 1},
                 {"closed.txt", "/SHAREFOLDER/Team/Drops", 1, 1, 0}};
    for (const auto& c : cases) {
        asked = 0;
        answer = c.answer;
        // A target needs no listing in the window: a record holding the folder's key and the file
        // type 1, used here for folders, is enough for dropLocalPaths().
        auto target = std::make_shared<fileInformation>();
        target->uk = c.folderKey;
        target->fileType = 1;
        ASSERT_TRUE(files().dropLocalPaths({localFile(c.name, c.name)}, target, 0)) << c.name;
        // The drop reads the target's names first, then uploads: wait until the server has the file.
        FileInfoPtr sent;
        // Each poll asks the server through a fresh folder record, so children from an earlier
        // round cannot be mistaken for new ones. The match is kept in sent for the permission
        // check after the wait.
        ASSERT_TRUE(waitUntil([&] {
            auto folder = std::make_shared<fileInformation>();
            folder->uk = c.folderKey;
            folder->fileType = 1;
            await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); });
            for (const FileInfoPtr& child : folder->childrensSnapshot())
                if (child->displayName == std::string(c.name))
                    sent = child;
            return sent != nullptr;
        })) << c.name;
        // The server can list the file before the window has finished its transfer. Waiting here
        // keeps one case's upload from overlapping the next.
        ASSERT_TRUE(waitUntil([&] { return !files().transfersRunning(); }));
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(sent->editpermission, c.editpermission) << c.name;
    }
}

// Drops a file whose name is already taken, once per possible answer, and compares the names and
// the original's size on the server with what that answer should leave behind.
TEST_F(FileWindowTest, DroppingOntoAnExistingNameAsksToReplaceKeepBothOrSkip)
{
    ASSERT_TRUE(signIn());
    // The size tells which content holds the original name: "old" has 3 bytes and "new content"
    // has 11. Replace gives 11; keep both leaves 3 there and adds a second name; skip leaves 3 and
    // adds nothing.
    struct Case {
        const char* label;
        std::size_t answer; // replace, keep both, skip
        std::vector<std::string> expectedNames;
        std::uint64_t expectedSize; // of the original name
    };
    const std::vector<Case> cases = {
        {"replace", 0, {"answer-replace.txt"}, 11},
        {"keep", 1, {"answer-keep.txt", "answer-keep (2).txt"}, 3},
        {"skip", 2, {"answer-skip.txt"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = std::string("answer-") + c.label + ".txt";
        upload(name, "old");
        // A folder per case lets the dropped file carry exactly the name that was just uploaded,
        // which is what brings up the question.
        std::filesystem::create_directories(scratch->str() + "/" + c.label);
        const std::string dropped = scratch->str() + "/" + c.label + "/" + name;
        // The temporary stream is closed at the end of this statement, so the full 11 bytes are on
        // disk before the drop reads them.
        std::ofstream(dropped) << "new content";
        // Clearing makes index 0 below refer to this case's question, and the answer has to be
        // scripted before the drop that asks for it.
        questions->clear();
        questions->script({c.answer});

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
        ASSERT_TRUE(browser().columnView(0)->acceptDrop(&mime, -1, Qt::CopyAction));
        // The question comes once the target's names have been read from the server.
        ASSERT_TRUE(waitUntil([&] { return !questions->asked().empty(); }));
        EXPECT_EQ(questions->asked()[0].messageText, L("message_question_file_exist_replace_or_keep"));
        EXPECT_EQ(questions->asked()[0].informativeText, name);
        if (c.answer == 2) {
            EXPECT_FALSE(files().transfersRunning()); // a skip starts no upload
        }

        // The names of this case and the size under the original name, as the server has them.
        auto serverState = [&] {
            auto root = std::make_shared<fileInformation>();
            root->uk = "/FOLDER";
            root->fileType = 1;
            await([&](auto done) { StorageServiceLogic::getFolderInfo(root, true, nullptr, done); });
            std::pair<std::vector<std::string>, std::uint64_t> state;
            for (const FileInfoPtr& child : root->childrensSnapshot()) {
                const std::string shown = child->displayName.value_or("");
                // Searching backwards from position 0 is a prefix test. For the keep case it
                // matches both "answer-keep.txt" and "answer-keep (2).txt" and leaves out the
                // files of the other cases.
                if (shown.rfind(std::string("answer-") + c.label, 0) == 0)
                    state.first.push_back(shown);
                if (shown == name)
                    state.second = child->fileSize;
            }
            std::sort(state.first.begin(), state.first.end());
            return state;
        };
        std::vector<std::string> expected = c.expectedNames;
        // Both lists are sorted because the order written in the table is not the sorted one: a
        // space comes before a dot, so "answer-keep (2).txt" precedes "answer-keep.txt".
        std::sort(expected.begin(), expected.end());
        // After a skip nothing is sent: the state is final once the question has been answered.
        EXPECT_TRUE(waitUntil([&] { return serverState() == std::make_pair(expected, c.expectedSize); },
                              std::chrono::seconds(20)))
            << testing::PrintToString(serverState());
        // The next round scripts new answers and starts another drop, so this case's upload has to
        // be over first.
        ASSERT_TRUE(waitUntil([&] { return !files().transfersRunning(); }));
    }
    EXPECT_TRUE(alerts->alerts().empty());
}

// Drops a folder holding a regular file and a symbolic link. The file must arrive, and the link
// must be reported by its full path.
TEST_F(FileWindowTest, AFailedDropUploadNamesTheItemsLeftOut)
{
    ASSERT_TRUE(signIn());
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] { return browser().parentForItemsInColumn(0) == data().rootNode(); }));
    const std::string tree = scratch->str() + "/with-link";
    std::filesystem::create_directories(tree);
    std::ofstream(tree + "/kept.txt") << "kept";
    // The link is the item that cannot be uploaded. Creating it does not need its target to exist,
    // so the test does not depend on the machine having that file.
    std::filesystem::create_symlink("/etc/hostname", tree + "/link");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree))});
    ASSERT_TRUE(browser().columnView(0)->acceptDrop(&mime, -1, Qt::CopyAction));
    ASSERT_TRUE(waitUntil([&] { return !files().transfersRunning(); }, std::chrono::seconds(20)));
    // No running transfer can also mean that the upload has not begun, since the drop reads the
    // target's names first. The alert is what shows that the failure has been handled.
    ASSERT_TRUE(waitUntil([&] { return !alerts->alerts().empty(); }));
    const AlertContent alert = alerts->alerts().back();
    EXPECT_EQ(alert.messageText, L("download_file_failed"));
    // The text has to begin with the localized introduction and then name each item as path, colon
    // and reason. The reason's wording is left open.
    EXPECT_EQ(alert.informativeText.rfind(L("message_upload_items_missing"), 0), 0u);
    EXPECT_NE(alert.informativeText.find(tree + "/link: "), std::string::npos);
    EXPECT_TRUE(contains(serverNames("/FOLDER/with-link"), "kept.txt"));
}

// Here the link is the only thing dropped, unlike a link inside a folder. Nothing remains to
// upload, so the drop itself is refused and no transfer starts.
TEST_F(FileWindowTest, ADroppedLinkIsNotFollowedAndTheDropSaysWhy)
{
    ASSERT_TRUE(signIn());
    const std::string link = scratch->str() + "/dropped-link";
    std::filesystem::create_symlink("/etc/hostname", link);
    auto target = std::make_shared<fileInformation>();
    target->uk = "/FOLDER";
    target->fileType = 1;

    // The refusal is known at once from the return value; the alert that explains it is awaited
    // separately.
    EXPECT_FALSE(files().dropLocalPaths({link}, target, 0));
    ASSERT_TRUE(waitUntil([&] { return !alerts->alerts().empty(); }));
    const AlertContent alert = alerts->alerts().back();
    EXPECT_EQ(alert.messageText, L("download_file_failed"));
    EXPECT_NE(alert.informativeText.find(link + ": "), std::string::npos);
    EXPECT_FALSE(files().transfersRunning());
    EXPECT_FALSE(contains(serverNames("/FOLDER"), "dropped-link"));
}

// Takes a file through the whole link dialog: the choices offered, the link built from the
// server's answer, the two mails, and the question on closing.
TEST_F(FileWindowTest, AWebLinkIsTheServiceAddressFollowedByTheReturnedPath)
{
    ASSERT_TRUE(signIn());
    upload("share.txt", "to share");
    {
        // The limits must be in place before the window opens, because its lists and preselected
        // values are made from them: 7 days give 7 entries, 3 downloads give 3, and the initial
        // values are 2 and 3.
        auto lock = config().lock();
        config().webPublishMaxDay = 7;
        config().webPublishMaxCount = 3;
        config().webPublishInitDay = 2;
        config().webPublishInitCount = 3;
    }
    browser().setClicked(rowNamed("share.txt"), 0);
    files().doMenuWebShare();
    auto* share = app->lastWindowController<WebShareWindowController>();
    ASSERT_NE(share, nullptr);
    ASSERT_EQ(share->_period->count(), 7);
    // Entries count from 1 while indexes count from 0, so index 6 has to read as 7 days.
    EXPECT_EQ(share->_period->itemText(6).toStdString(), LocalizedFormat::fill(L("%d 日間"), {"7"}));
    ASSERT_EQ(share->_times->count(), 3);
    EXPECT_EQ(share->_times->itemText(0).toStdString(), LocalizedFormat::fill(L("%d 回"), {"1"}));
    EXPECT_EQ(share->_periodNumber, 2);
    EXPECT_EQ(share->_timesNumber, 3);
    // Chooses 7 days, which the result reports in hours: 7 times 24 is the 168 looked for below.
    share->_period->setCurrentIndex(6);
    int asked = 0;
    // Answers the question on leaving with No. It is installed before a link exists, so no real
    // dialog can open at the end.
    share->confirmLeave = [&] {
        ++asked;
        return false;
    };
    share->doMakeShareLink();
    ASSERT_TRUE(waitUntil([&] { return !share->_resultView->isHidden(); }));
    // The address is read from the label's linkText property, so the comparison does not depend on
    // how the label's visible text is formatted.
    const std::string link = share->_urlLink->property("linkText").toString().toStdString();
    const std::string base = data().storageConfig()->authenticationUrl();
    EXPECT_EQ(link.rfind(base + "/", 0), 0u) << link;
    // Longer than the base address plus its slash, which means that the server did return a path.
    EXPECT_GT(link.size(), base.size() + 1);
    EXPECT_FALSE(share->_password->text().isEmpty());
    EXPECT_NE(share->_publicTimeBox->title().toStdString().find("168"), std::string::npos);
    // Link and password are handed out as separate parts, so that they can travel separately. The
    // link part must not contain the password, and the password part must.
    EXPECT_EQ(share->linkPart().find(share->_password->text().toStdString()), std::string::npos);
    EXPECT_NE(share->passwordPart().find(share->_password->text().toStdString()), std::string::npos);

    std::vector<std::string> mails;
    // Collects the mail addresses instead of starting a mail program.
    share->openAddress = [&](const std::string& address) { mails.push_back(address); };
    share->doMail();
    ASSERT_EQ(mails.size(), 2u);
    // The first mail carries the link and must not give the password away; that is why doMail()
    // produces two.
    EXPECT_EQ(mails[0].find(share->_password->text().toStdString()), std::string::npos);

    // With a link on screen closing asks, and No keeps the window.
    EXPECT_FALSE(share->window()->close());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(app->lastWindowController<WebShareWindowController>(), share);
}

// Checks the limit from just above it: the request ends in an alert and no share window is
// created.
TEST_F(FileWindowTest, AFileAboveTheLinkSizeLimitIsRefused)
{
    ASSERT_TRUE(signIn());
    // One byte more than 1024 times 1024. With the limit set to 1 below, the file is over by a
    // single byte, which also fixes the limit's unit as 1048576 bytes.
    upload("big.bin", std::string(1048577, 'b'));
    {
        auto lock = config().lock();
        config().webPublishMaxFileSize = 1;
    }
    browser().setClicked(rowNamed("big.bin"), 0);
    files().doMenuWebShare();
    ASSERT_TRUE(waitUntil([&] { return alerts->count() >= 1; }));
    EXPECT_EQ(app->lastWindowController<WebShareWindowController>(), nullptr);
    {
        // Puts a roomy limit back so that the value 1 does not stay behind in the configuration.
        auto lock = config().lock();
        config().webPublishMaxFileSize = 512;
    }
}

// Posts the notification by hand, with no sign-in, and follows the value into the configuration,
// the indicator and the label.
TEST_F(FileWindowTest, StorageUsageFromTheServerNotification)
{
    // The value is used bytes, a slash, then total bytes. 1048576 of 10485760 is 10 percent; a
    // total of 0 must give level 0 instead of a division by zero.
    struct Case {
        std::string value;
        int level;
    } cases[] = {{"1048576/10485760", 10}, {"5/0", 0}};
    for (const Case& c : cases) {
        NotificationCenter::defaultCenter().post("STORAGE_SIZE_CHANGE", {}, OptionDictionary{{"storage", c.value}});
        // The stored size is the text after the slash, "10485760" for the first case. Waiting for
        // it shows that the notification has been handled before the indicator is read.
        ASSERT_TRUE(waitUntil([&] { return config().spaceSize == c.value.substr(c.value.find('/') + 1); })) << c.value;
        EXPECT_EQ(files()._spaceIndicator->value(), c.level) << c.value;
    }
    // Still shows the last case, "5/0", so the expected text is made from 5 and 0.
    EXPECT_EQ(files()._spaceSizeLabel->text().toStdString(),
              L("word_space_status") + AppDataManager::formatFileSize(5) + "/" + AppDataManager::formatFileSize(0));
    // A malformed value changes nothing.
    for (const char* bad : {"12", "1/2/3"}) {
        NotificationCenter::defaultCenter().post("STORAGE_SIZE_CHANGE", {}, OptionDictionary{{"storage", bad}});
        // A rejected value causes no change to wait for, so the handler simply gets 50 ms to run.
        spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(config().spaceSize, "0") << bad;
    }
}

// Creates an identifier and saves it, then checks its three effects: it is stored in the
// configuration, it is on the clipboard, and the user is signed out.
TEST_F(FileWindowTest, SavingADeviceIdentifierCopiesItAndSignsOut)
{
    ASSERT_TRUE(signIn());
    DeviceIDWindowController& device = app->deviceWindow();
    files().doMakeDeviceId();
    EXPECT_TRUE(device.window()->isVisible());
    device.createDeviceID();
    // Kept before saving, so that the stored and the copied value can be compared with what the
    // window showed.
    const QString identifier = device._deviceId->text();
    EXPECT_TRUE(identifier.startsWith("dc09"));
    device.doSave();
    {
        // The sign-out that follows saves the record on a worker thread meanwhile.
        auto lock = config().lock();
        EXPECT_EQ(config().deviceID, identifier.toStdString());
    }
    EXPECT_EQ(QApplication::clipboard()->text(), identifier);
    ASSERT_TRUE(waitUntil([&] { return app->loginWindow().window()->isVisible(); }));
    EXPECT_FALSE(files().window()->isVisible());
    EXPECT_FALSE(device.window()->isVisible());
    {
        // Clears the identifier again so that it does not stay in the configuration after the
        // test.
        auto lock = config().lock();
        config().deviceID = std::string();
    }
}

// Committing the network settings while signed in asks for a new login. Cancelling must leave the
// port, the open file window and the session as they were.
TEST_F(FileWindowTest, CancellingTheReloginQuestionKeepsTheSettings)
{
    ASSERT_TRUE(signIn());
    files().showSetting();
    auto* settings = app->lastWindowController<SettingWindowController>();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->deviceOnly());
    EXPECT_EQ(settings->_tabs->count(), 4);
    // Remembered before the commit as the value to compare with afterwards.
    const std::int64_t port = config().serverPort;
    // Scripted in advance because the question is asked during netSettingCommit(), and the checks
    // that follow do not wait.
    questions->script({1}); // cancel
    settings->netSettingCommit();
    EXPECT_EQ(config().serverPort, port);
    EXPECT_TRUE(files().window()->isVisible());
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].messageText, L("need_relogin"));
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

// Gives an .mp4 file a name with another extension. The window must ask, accept the typed name,
// and carry both selection and preview over to the renamed file.
TEST_F(FileWindowTest, ARenameThatDropsTheExtensionAsksAndThePreviewShowsTheNewName)
{
    ASSERT_TRUE(signIn());
    upload("big-video.mp4", "frames");
    // Selecting and clicking are set separately: the clicked row is what the rename acts on, and
    // the selection is what should follow the file to its new name.
    browser().selectRow(rowNamed("big-video.mp4"), 0);
    browser().setClicked(rowNamed("big-video.mp4"), 0);
    files().doMenuRename();
    files()._renameField->setText("clip.mov");
    // For "clip.mov" the question proposes "clip.mov.mp4", with the old extension kept; answer 1
    // declines that. It must be scripted before doRenameOK(), which asks.
    questions->script({1}); // take the name as typed
    files().doRenameOK();
    ASSERT_TRUE(columnShows("clip.mov"));
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_NE(questions->asked()[0].messageText.find("clip.mov.mp4"), std::string::npos);
    EXPECT_TRUE(contains(serverNames("/FOLDER"), "clip.mov"));
    // The renamed file stays selected, and the preview names it anew.
    ASSERT_TRUE(waitUntil([&] { return browser().selectedRowInColumn(0) == rowNamed("clip.mov"); }));
    ASSERT_TRUE(files()._previewController);
    EXPECT_TRUE(files()._previewController->_fileNameView->text().contains("clip.mov"));
}

// Selects two rows with an unselected one between them, so that a delete acting on a range, or on
// the clicked row alone, would be noticed.
TEST_F(FileWindowTest, DeleteActsOnEverySelectedRowAndRenameOnOneOnly)
{
    ASSERT_TRUE(signIn());
    upload("a.txt", "a");
    upload("b.txt", "b");
    upload("c.txt", "c");
    BrowserColumnList* view = browser().columnView(0);
    view->selectRows({rowNamed("a.txt"), rowNamed("c.txt")}, false);
    browser().setClicked(rowNamed("c.txt"), 0);
    // The menu is never opened here, so the enabled states have to be brought up to date by hand
    // before they are read.
    files().validateMenuItems();
    for (QAction* item : files()._fileMenu->actions()) {
        // Entries are recognised by the command number in their data, not by their text, which
        // depends on the language.
        if (item->data().toInt() == FileMenuRules::Rename) {
            EXPECT_FALSE(item->isEnabled());
        }
    }
    std::string asked;
    files().confirmDelete = [&](const std::string& names) {
        asked = names;
        return true;
    };
    files().doMenuDelete();
    // One question covers the whole selection, with the names on separate lines. The clicked row
    // was c.txt, yet a.txt has to be listed too.
    EXPECT_EQ(asked, "a.txt\nc.txt");
    ASSERT_TRUE(waitUntil([&] { return rowNamed("a.txt") < 0 && rowNamed("c.txt") < 0; }));
    const std::vector<std::string> left = serverNames("/FOLDER");
    EXPECT_TRUE(contains(left, "b.txt"));
    EXPECT_FALSE(contains(left, "a.txt"));
    EXPECT_FALSE(contains(left, "c.txt"));
}

// Lets the launcher fail after the download. The alert has to give the local path of the copy so
// that the user can still find it.
TEST_F(FileWindowTest, AFileWithoutAnApplicationSaysSoAndWhereItIs)
{
    ASSERT_TRUE(signIn());
    upload("notes.xyz", "n");
    files().openWithDefaultApplication = [](const std::string&) { return false; };
    browser().setClicked(rowNamed("notes.xyz"), 0);
    files().doMenuOpen();
    ASSERT_TRUE(waitUntil([&] { return alerts->count() >= 1; }));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{L("message_no_application_for_file")});
    // The informative text is the path itself, so it can be checked directly; the copy must not be
    // removed because no application took it.
    EXPECT_TRUE(std::filesystem::exists(alerts->alerts()[0].informativeText));
}

// Locks a file in the shared folder and checks that the lock is announced in the status bar
// instead of an alert, then shown in the row's tooltip and in the preview.
TEST_F(FileWindowTest, ALockShowsAsAPadlockOfItsOwnerAndIsNoticedInTheStatusBar)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("shared.txt", "s"), "/SHAREFILE/Team", done);
              }),
              1);
    files().selectSideEntry(RootNodeType::ShareFolder);
    ASSERT_TRUE(columnShows("Team"));
    // Selecting the folder opens its content as column 1, where the file is looked up from here
    // on.
    browser().selectRow(rowNamed("Team"), 0);
    ASSERT_TRUE(columnShows("shared.txt", 1));
    const int row = rowNamed("shared.txt", 1);
    browser().setClicked(row, 1);
    files().doMenuLock();
    ASSERT_TRUE(waitUntil([&] { return !files()._statusBar->notice().empty(); }));
    EXPECT_EQ(files()._statusBar->notice(), L("message_have_locked"));
    EXPECT_TRUE(alerts->alerts().empty());
    ASSERT_TRUE(waitUntil([&] {
        // Looked up anew on each poll, because the listing may be replaced after the lock. The
        // test for a negative row keeps a passing absence from being used as an index.
        const int r = rowNamed("shared.txt", 1);
        return r >= 0 && browser()
                             .columnView(1)
                             ->rowData(r, Qt::ToolTipRole)
                             .toString()
                             .contains(QString::fromStdString(L("word_locked_by_you")));
    }));
    // The preview draws the padlock rather than a symbol a font may lack.
    browser().selectRow(rowNamed("shared.txt", 1), 1);
    ASSERT_TRUE(files()._previewController);
    EXPECT_FALSE(files()._previewController->_lockIconView->pixmap().isNull());
    EXPECT_TRUE(files()._previewController->_lockIconView->text().isEmpty());
    EXPECT_EQ(files()._previewController->_lockAuthorView->text().toStdString(), L("word_locked_by_you"));
}

// Calls the hover handler directly, without a real drag. The listing, the current root type and
// the highlighted side entry all have to move to the shared root.
TEST_F(FileWindowTest, ADragHoveringASideEntryOpensThatRootAndHighlightsIt)
{
    ASSERT_TRUE(signIn());
    files().sideEntryHovered(RootNodeType::ShareFolder);
    ASSERT_TRUE(columnShows("Team"));
    EXPECT_EQ(data().rootNodeType(), RootNodeType::ShareFolder);
    QTreeWidgetItem* current = files()._sideView->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0).toStdString(), L("共有"));
}

// A suite of its own for searching and path jumps, on the same signed-in fixture. It reads whole
// columns with column(), since these tests also care about what is no longer listed.
class FileWindowNavigationTest : public SignedInWindowsTest {};

// Searches from the root of My Folder with two files present, so that both the filtering and the
// return of the full listing can be seen.
TEST_F(FileWindowNavigationTest, SearchReplacesTheRootListingUntilTheFieldIsEmptied)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(
        await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile("alpha-1.txt", "a"), "/FILE", done); }),
        1);
    ASSERT_EQ(
        await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile("beta.txt", "b"), "/FILE", done); }), 1);
    files().selectSideEntry(RootNodeType::MyFolder);
    // Reads the column anew on each call, so it can be used inside waitUntil().
    auto shows = [&](const std::string& name) {
        const std::vector<std::string> names = column(0);
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    ASSERT_TRUE(waitUntil([&] { return shows("alpha-1.txt") && shows("beta.txt"); }));

    files()._searchField->setText("alpha");
    files().searchFieldDidChanged();
    // Equality with the whole column shows that beta.txt has gone, not merely that the match is
    // there.
    ASSERT_TRUE(waitUntil([&] { return column(0) == std::vector<std::string>{"alpha-1.txt"}; }));
    EXPECT_EQ(files()._searchUK, "/FOLDER");
    // The status bar names the scope and the count; each result's tooltip its path.
    EXPECT_EQ(files()._statusBar->notice(),
              LocalizedFormat::fill(L("custom_search_results"), {"1", L("folder_name_myfolder2")}));
    EXPECT_EQ(browser().columnView(0)->rowData(0, Qt::ToolTipRole).toString(), "/alpha-1.txt");

    // No handler is called after this one: emptying the field has to end the search by itself,
    // which also clears the scope and the notice.
    files()._searchField->clear();
    ASSERT_TRUE(waitUntil([&] { return shows("alpha-1.txt") && shows("beta.txt"); }));
    EXPECT_FALSE(files()._searchUK.has_value());
    EXPECT_TRUE(files()._statusBar->notice().empty());
}

// Searches inside an opened folder for a name that does not exist, then ends the search and
// expects the same two columns as before.
TEST_F(FileWindowNavigationTest, ASearchInAFolderSaysWhenNothingIsFoundAndEndsWhereItBegan)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Plans", done); }), 1);
    ASSERT_EQ(
        await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile("q3.txt", "q"), "/FILE/Plans", done); }),
        1);
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> shown = column(0);
        return std::find(shown.begin(), shown.end(), "Plans") != shown.end();
    }));
    const std::vector<std::string> names = column(0);
    // The difference of the iterators is the row number. The wait above has already found "Plans",
    // so the search cannot end past the last name.
    browser().selectRow(static_cast<int>(std::find(names.begin(), names.end(), "Plans") - names.begin()), 0);
    // The folder has to be open before the search starts, because the search takes its scope from
    // where the browser stands.
    ASSERT_TRUE(waitUntil([&] { return column(1) == std::vector<std::string>{"q3.txt"}; }));

    files()._searchField->setText("zzz");
    files().searchFieldDidChanged();
    // The scope is the opened folder's key, not the root's, and is known as soon as the search has
    // been started.
    EXPECT_EQ(files()._searchUK, "/FOLDER/Plans");
    ASSERT_TRUE(waitUntil([&] { return !files()._statusBar->notice().empty(); }));
    EXPECT_EQ(files()._statusBar->notice(), LocalizedFormat::fill(L("custom_search_no_results"), {"0", "Plans"}));
    EXPECT_TRUE(column(0).empty());

    // Emptying the field opens the folder again, not just the root.
    files()._searchField->clear();
    ASSERT_TRUE(
        waitUntil([&] { return browser().columnCount() == 2 && column(1) == std::vector<std::string>{"q3.txt"}; }));
}

// Types a path three folders below the root and checks that each level gets its own column, as if
// the user had clicked through them.
TEST_F(FileWindowNavigationTest, APathJumpOpensEachFolderOnTheWay)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Jump", done); }), 1);
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Jump/Inner", done); }), 1);
    ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Jump/Inner/Drafts", done); }), 1);
    files().doChangePath();
    ASSERT_TRUE(files().inputSheetShown());
    // The sheet opens with the present location, written with the root's localized name and not
    // its key.
    EXPECT_EQ(files()._renameField->text().toStdString().rfind(L("folder_name_myfolder2"), 0), 0u);
    files()._renameField->setText("My Folder/Jump/Inner/Drafts");
    files().doRenameOK();
    // Three folders deep: the last one is selected and open too.
    ASSERT_TRUE(waitUntil(
        [&] { return browser().columnCount() == 4 && browser().parentForItemsInColumn(3)->displayName == "Drafts"; }));
    EXPECT_EQ(browser().parentForItemsInColumn(2)->displayName, "Inner");
    EXPECT_EQ(browser().parentForItemsInColumn(1)->displayName, "Jump");
    EXPECT_EQ(browser().itemAtRow(browser().selectedRowInColumn(2), 2)->displayName, "Drafts");
    // Nothing listed later replaces the walk's columns.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(browser().columnCount(), 4);

    // A first component that is no root's name does nothing.
    files().doChangePath();
    files()._renameField->setText("Elsewhere/Jump");
    files().doRenameOK();
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(browser().columnCount(), 4);
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

// Stops an open while the server is holding its answer back, and tells a real cancellation from a
// finished wait by the time it takes.
TEST_F(SignedInWindowsTest, CancelOnTheProgressSheetStopsTheTransfer)
{
    ASSERT_TRUE(signIn());
    FileWindowController& files = app->fileWindow();
    const int row = showUploaded("slow.txt", "slowly");
    ASSERT_GE(row, 0);
    ColumnBrowser& browser = *files.browser();
    // Added only after the upload and limited to GET, so it holds back just the download. The
    // doubled backslash is JSON escaping and makes the pattern match a literal dot.
    ASSERT_TRUE(server->addFault(R"({"pattern": "slow\\.txt", "method": "GET", "kind": "stall", "delayMs": 20000})"));
    std::vector<std::string> opened;
    files.openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    browser.setClicked(row, 0);
    files.doMenuOpen();
    ASSERT_TRUE(files.transfersRunning());
    // Gives the request time to reach the server and stall, so that the stop meets a request under
    // way and not one still to be sent.
    spinFor(std::chrono::milliseconds(300));
    files.stopProgress();
    EXPECT_FALSE(files.transfersRunning());
    // The stalled request gives up within a wait slice (the server would hold it for 20 seconds):
    // the open completes, its indicator stops and nothing is opened.
    EXPECT_TRUE(files._waittingIndicator->isVisible());
    // Three seconds is far below the 20 seconds of the stall, so passing means that the request
    // was given up and not answered.
    EXPECT_TRUE(waitUntil([&] { return !files._waittingIndicator->isVisible(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(opened.empty());
    // Removes the stall so that no later download of the file is held up.
    EXPECT_TRUE(server->clearFaults());
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

// Stops after the download has ended but before its callback has run. A cancel flag left set at
// that moment would break whatever request comes next.
TEST_F(SignedInWindowsTest, AStopAfterTheLastRequestDoesNotCancelTheNextOne)
{
    ASSERT_TRUE(signIn());
    FileWindowController& files = app->fileWindow();
    const int row = showUploaded("quick.txt", "quick");
    ASSERT_GE(row, 0);
    ColumnBrowser& browser = *files.browser();
    std::vector<std::string> opened;
    files.openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    browser.setClicked(row, 0);
    files.doMenuOpen();
    ASSERT_TRUE(files.transfersRunning());
    // Without turning the event loop the download finishes and its callback waits on the main queue;
    // the stop then comes after the last request: the server has answered it and the engine is idle.
    ASSERT_TRUE(pollUntil(
        [&] {
            return server->output().find("GET /FILE/quick.txt") != std::string::npos &&
                   OperationFrame::engine()->state() == CloudServiceState::SignedIn;
        },
        std::chrono::seconds(30)));
    files.stopProgress();
    EXPECT_TRUE(waitUntil([&] { return !files._waittingIndicator->isVisible(); }, std::chrono::seconds(5)));
    // With no request left to notice the flag, it must have been lowered by other means; the
    // folder made next shows that a real request goes through.
    EXPECT_FALSE(requestCancelFlag().load());
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/after-stop", done); }), 1);
}

// Follows a file through a full round: open, change the local copy, wait for the upload, and open
// it again to read the new content from the server.
TEST_F(SignedInWindowsTest, ASavedCopyOfAnOpenedFileGoesBackToTheServer)
{
    ASSERT_TRUE(signIn());
    FileWindowController& files = app->fileWindow();
    const int row = showUploaded("edit.txt", "before");
    ASSERT_GE(row, 0);
    ColumnBrowser& browser = *files.browser();
    std::string opened;
    files.openWithDefaultApplication = [&](const std::string& path) {
        opened = path;
        return true;
    };
    browser.setClicked(row, 0);
    files.doMenuOpen();
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));

    // The user saves the copy; the watcher uploads it and says so.
    std::atomic<int> uploaded{0};
    // Registered before the copy is written, so that a quick upload cannot be missed.
    const auto observer = NotificationCenter::defaultCenter().addObserver("NOTIFICATION_WATCH_FILE_UPLOADED",
                                                                          [&](const Notification&) { ++uploaded; });
    // Replaces the content and closes the file within this statement, so the watcher finds a
    // complete save.
    std::ofstream(opened, std::ios::trunc) << "after the edit";
    const bool sent = waitUntil([&] { return uploaded > 0; }, std::chrono::seconds(10));
    // Removed before the assertion, which could leave the test early: the observer refers to a
    // local counter and must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_TRUE(sent);

    // Opening it again fetches what the server now holds. A save can reach the watcher as two
    // changes; while the second upload runs the server answers "being updated", and the user opens
    // the file again.
    opened.clear();
    // Tries again until a copy has been opened. A new open starts only while the indicator is
    // hidden, so attempts never overlap; one refused by the server simply leads to the next poll.
    ASSERT_TRUE(waitUntil([&] {
        if (!opened.empty())
            return true;
        if (!files._waittingIndicator->isVisible()) {
            browser.setClicked(row, 0);
            files.doMenuOpen();
        }
        return false;
    })) << testing::PrintToString(alertTitles());
    std::ifstream in(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "after the edit");
}

} // namespace
} // namespace stowra::test
