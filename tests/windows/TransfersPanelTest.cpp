// The transfers panel: transfers queue and run one at a time, a cancel reaches only its own
// transfer, ends are shown and notified; the upload commands and a folder download go through it
// against a storage server of its own.
#include <QIcon>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/Path.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "platform/RequestCancelFlag.h"
#include "tests/windows/HeldTransfer.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/IconLibrary.h"
#include "windows/TransfersPanel.h"

namespace stowra::test {
namespace {

// Runs transfers through two panels: one built by this fixture and fed with HeldTransfer objects,
// and the file window's own. A held transfer counts its starts and ends when the test calls
// ended(), so each queue step can be checked without timing. The second argument of ended() is a
// path, and the first decides the row: 1 gives Done, 2 gives Failed, and 4 is used here for a
// request that gave up after a cancel. The later tests sign in and call the window's menu
// handlers, so real requests take the place of the held ones.
class TransfersPanelTest : public WindowsTest {
protected:
    void SetUp() override
    {
        // No slot count is set here. The queue tests count on a single slot, which the suites that
        // raise the number put back in their TearDown.
        WindowsTest::SetUp();
        panel = std::make_unique<TransfersPanel>();
        panel->notify = [this](const std::string&, const std::string& body) { notices.push_back(body); };
        panel->showInFolder = [this](const std::string& path) { shown.push_back(path); };
    }
    void TearDown() override
    {
        // The callbacks push into notices and shown. Members are destroyed in reverse order, so
        // without this reset the panel would outlive both vectors.
        panel.reset();
        // The flag is shared by the whole process, so a value left set would reach the tests that
        // follow.
        requestCancelFlag() = false;
        WindowsTest::TearDown();
    }

    std::unique_ptr<TransfersPanel> panel;
    // Bodies of the notifications in the order they came; the titles are dropped.
    std::vector<std::string> notices;
    std::vector<std::string> shown;
};

TEST_F(TransfersPanelTest, TransfersRunOneAtATimeAndAWaitingOneIsCancelledWithoutStarting)
{
    HeldTransfer first, second, third;
    const int a = panel->add("a.txt", first.start());
    const int b = panel->add("b.txt", second.start());
    const int c = panel->add("c.txt", third.start());
    // The first add() finds the slot free and starts its transfer before it returns; the other two
    // only take a place in the queue.
    EXPECT_EQ(first.starts, 1);
    EXPECT_EQ(second.starts, 0);
    EXPECT_EQ(panel->state(b), TransfersPanel::State::Waiting);
    EXPECT_EQ(panel->rowTexts(b).back(), L("word_transfer_waiting"));

    panel->cancel(b);
    EXPECT_EQ(panel->state(b), TransfersPanel::State::Cancelled);
    EXPECT_FALSE(requestCancelFlag().load()); // nothing in flight was meant

    // The end of a frees the slot. The queue passes over b, which was cancelled while waiting, and
    // starts c.
    first.ended(1, "/tmp/somewhere/a.txt");
    EXPECT_EQ(panel->state(a), TransfersPanel::State::Done);
    EXPECT_EQ(second.starts, 0);
    EXPECT_EQ(third.starts, 1);
    EXPECT_TRUE(panel->busy());
    third.ended(1, "");
    EXPECT_EQ(panel->state(c), TransfersPanel::State::Done);
    // A cancelled row does not count as busy, so the end of c is enough to bring the panel to
    // rest.
    EXPECT_FALSE(panel->busy());
    EXPECT_EQ(panel->rowCount(), 3); // finished ones stay for the run
    EXPECT_TRUE(notices.empty());    // quick successes notify nobody
}

TEST_F(TransfersPanelTest, CancellingTheRunningOneStopsItsOwnCommandsAndTheNextStartsWhenItEnds)
{
    HeldTransfer running, next;
    const int a = panel->add("big.bin", running.start());
    panel->add("next.bin", next.start());
    // The row turns Cancelled at once, but the slot stays taken until the request itself reports
    // its end, which is why the next one has not started yet.
    panel->cancelRunning();
    EXPECT_EQ(panel->state(a), TransfersPanel::State::Cancelled);
    EXPECT_TRUE(running.command->cancelToken->cancelled());
    EXPECT_FALSE(requestCancelFlag().load()); // the process-wide stop is not this transfer's
    EXPECT_EQ(next.starts, 0);
    // The late result of a cancelled request must not replace the Cancelled state; it only frees
    // the slot.
    running.ended(4, "");
    EXPECT_EQ(panel->state(a), TransfersPanel::State::Cancelled);
    EXPECT_EQ(next.starts, 1);
    EXPECT_FALSE(next.command->cancelToken->cancelled());
}

TEST_F(TransfersPanelTest, AFailureAndALongSuccessAreNotified)
{
    // With a threshold of zero, a success that ends at once already counts as long, so the test
    // need not wait.
    panel->notifyAfter = std::chrono::seconds(0);
    HeldTransfer failing, slow;
    const int a = panel->add("broken.txt", failing.start());
    panel->add("slow.txt", slow.start());
    // This has to come first: its end frees the slot in which the slow transfer starts.
    failing.ended(2, "");
    EXPECT_EQ(panel->state(a), TransfersPanel::State::Failed);
    EXPECT_EQ(panel->rowTexts(a).back(), L("word_transfer_failed"));
    slow.ended(1, "/x/slow.txt");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("broken.txt"), std::string::npos);
    EXPECT_NE(notices[1].find("slow.txt"), std::string::npos);
    EXPECT_NE(notices[0], notices[1]);
}

TEST_F(TransfersPanelTest, ClosingTheWindowWhileTransfersRunAsksFirst)
{
    // The window asks about the transfers of its own panel, so the held one goes there and not
    // into the fixture's panel.
    FileWindowController& files = app->fileWindow();
    HeldTransfer held;
    files._transfersPanel->add("long.iso", held.start());
    files.window()->show();
    questions->script({1}); // cancel
    files.window()->close();
    // The question must have been recorded before asked()[0] may be read.
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].messageText, L("message_question_quit_with_transfers"));
    EXPECT_TRUE(files.window()->isVisible());
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(requestCancelFlag().load());

    questions->script({0}); // quit
    files.window()->close();
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(held.command->cancelToken->cancelled()); // the running transfer is stopped
    // Reports the end of the held request, so the stopped transfer does not stay open when the
    // fixture is taken down.
    held.ended(4, "");
}

TEST(TransferSpeedText, NeedsASecondAndDividesByIt)
{
    // Half a second is too short for a rate and gives an empty text. 2048 bytes in 2 seconds give
    // 1024 a second.
    EXPECT_EQ(TransfersPanel::speedText(5000, 0.5), "");
    EXPECT_EQ(TransfersPanel::speedText(2048, 2), AppDataManager::formatFileSize(1024) + "/s");
}

class WindowTransfersTest : public SignedInWindowsTest {
protected:
    FileWindowController& files() { return app->fileWindow(); }
    ColumnBrowser& browser() { return *files().browser(); }
    void showMyFolder()
    {
        files().selectSideEntry(RootNodeType::MyFolder);
        ASSERT_TRUE(waitUntil([&] {
            // Both conditions are needed: the column may still belong to another entry, and its
            // rows arrive only after the listing is read. A failed ASSERT leaves this helper
            // alone, not the calling test.
            return browser().parentForItemsInColumn(0) == data().rootNode() && browser().rowCountInColumn(0) > 0;
        }));
    }
};

TEST_F(WindowTransfersTest, TheUploadCommandsSendChosenFilesAndAFolderIntoTheClickedFolder)
{
    ASSERT_TRUE(signIn());
    // Made before the list is read, so that the folder has a row to click.
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/inbox", done); }), 1);
    showMyFolder();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("inbox") >= 0; }));
    const std::string one = localFile("one.txt", "1");
    const std::string two = localFile("two.txt", "22");
    std::filesystem::create_directories(scratch->str() + "/album/sub");
    std::ofstream(scratch->str() + "/album/sub/photo.txt") << "p";

    // Takes the place of the chooser dialog; true asks for a folder, false for files.
    files().chooseUploadPaths = [&](bool folder) {
        return folder ? std::vector<std::string>{scratch->str() + "/album"} : std::vector<std::string>{one, two};
    };
    browser().setClicked(rowNamed("inbox"), 0);
    // The names in the folder are read first; the transfer then joins the panel.
    auto uploaded = [&](int rows) {
        // The row count must be part of the wait, because transfersRunning() is also false before
        // the transfer has joined the panel.
        return waitUntil([&] { return files()._transfersPanel->rowCount() == rows && !files().transfersRunning(); });
    };
    files().doMenuUpload();
    // Two files chosen together make one row, so the folder upload that follows brings the count
    // to two.
    ASSERT_TRUE(uploaded(1));
    browser().setClicked(rowNamed("inbox"), 0);
    files().doMenuUploadFolder();
    ASSERT_TRUE(uploaded(2));
    const std::vector<std::string> names = serverNames("/FOLDER/inbox");
    for (const char* name : {"one.txt", "two.txt", "album"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    const std::vector<std::string> deep = serverNames("/FOLDER/inbox/album/sub");
    EXPECT_NE(std::find(deep.begin(), deep.end(), "photo.txt"), deep.end());
    EXPECT_EQ(files()._transfersPanel->rowCount(), 2);
    EXPECT_TRUE(alerts->alerts().empty());

    // A chooser that was cancelled starts nothing.
    files().chooseUploadPaths = [](bool) { return std::vector<std::string>{}; };
    browser().setClicked(rowNamed("inbox"), 0);
    files().doMenuUpload();
    // There is no event to wait for when nothing should happen, so the event loop gets a while in
    // which a row could still appear.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(files()._transfersPanel->rowCount(), 2);
}

TEST_F(WindowTransfersTest, AFolderDownloadIsListedWithItsSizeAndShowsItsFolderWhenDone)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/reports", done); }), 1);
    ASSERT_EQ(await([&](auto done) {
                  // A folder is addressed under /FOLDER and the files in it under /FILE; both
                  // paths mean the same reports folder.
                  StorageServiceLogic::uploadFileByFile(localFile("q1.txt", std::string(4000, 'q')), "/FILE/reports",
                                                        done);
              }),
              1);
    showMyFolder();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("reports") >= 0; }));
    const std::string into = scratch->str() + "/downloads";
    std::filesystem::create_directories(into);
    files().chooseDirectory = [&] { return into; };
    std::vector<std::string> shown;
    files()._transfersPanel->showInFolder = [&](const std::string& path) { shown.push_back(path); };
    browser().setClicked(rowNamed("reports"), 0);
    files().doMenuDownload();
    // Checked without waiting: the download is in the panel by the time the handler returns,
    // unlike an upload.
    EXPECT_TRUE(files().transfersRunning());
    ASSERT_TRUE(waitUntil([&] { return !files().transfersRunning(); }));
    EXPECT_TRUE(std::filesystem::exists(into + "/reports/q1.txt"));
    // The window's panel is new, and its first transfer has the id 1.
    const std::vector<std::string> texts = files()._transfersPanel->rowTexts(1);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "reports");
    // QIcon has no comparison of its own, so the icons are drawn at 16 pixels and the images
    // compared.
    EXPECT_EQ(files()._transfersPanel->rowIcon(1).pixmap(16).toImage(), IconLibrary::folder().pixmap(16).toImage());
    // The very folder the browser's row of it shows.
    const QIcon browserRow = qvariant_cast<QIcon>(
        browser().columnView(0)->model()->index(rowNamed("reports"), 0).data(Qt::DecorationRole));
    EXPECT_EQ(files()._transfersPanel->rowIcon(1).pixmap(16).toImage(), browserRow.pixmap(16).toImage());
    // Shows that the two kinds of icon differ, without which the checks above could not tell a
    // folder from a file.
    EXPECT_NE(files()._transfersPanel->rowIcon(1).pixmap(16).toImage(),
              IconLibrary::forFileName("reports").pixmap(16).toImage());
    EXPECT_EQ(texts[4], L("word_transfer_done"));
    EXPECT_EQ(texts[3], ""); // nothing is left once done
    QPushButton* show = nullptr;
    for (QPushButton* button : files()._transfersPanel->findChildren<QPushButton*>())
        if (button->text().toStdString() == L("word_show_in_folder"))
            show = button;
    ASSERT_NE(show, nullptr);
    show->click();
    ASSERT_EQ(shown.size(), 1u);
    // The callback gets the path of the downloaded item inside the chosen directory, not the
    // directory itself.
    EXPECT_EQ(std::filesystem::path(shown.front()).parent_path(), std::filesystem::path(into));
}

} // namespace
} // namespace stowra::test
