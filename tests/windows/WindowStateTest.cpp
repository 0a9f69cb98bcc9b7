// The file window's state across starts: size, split, column widths, root and folder come back
// at the next sign-in, a saved folder that became a file is not opened, and damaged column widths
// give the columns their own widths.
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>

#include <optional>

#include "CloudService/records/Path.h"
#include "operations/StorageServiceLogic.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/BrowserColumnList.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/WindowStateStore.h"

namespace stowra::test {
namespace {

class WindowStateTest : public SignedInWindowsTest {
protected:
    bool showsFolder(int column, const std::string& name)
    {
        return waitUntil([&] {
            const FileInfoPtr folder = browser().parentForItemsInColumn(column);
            return folder && folder->displayName == name;
        });
    }
    // Opens My Folder with /FOLDER/kept in column 1 and drags column 0 to 310 and column 1 to
    // 170 points, as the user would on the borders.
    void dragColumnWidths()
    {
        ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/kept", done); }), 1);
        data().setRootNodeType(RootNodeType::MyFolder);
        browser().loadColumnZero();
        files().selectFolder(data().rootNode(), {"kept"}, 0);
        ASSERT_TRUE(showsFolder(1, "kept"));
        auto* strip = browser().findChild<QSplitter*>();
        ASSERT_NE(strip, nullptr);
        QList<int> sizes = strip->sizes();
        sizes[0] = 310;
        sizes[1] = 170;
        strip->setSizes(sizes);
        emit strip->splitterMoved(310, 1);
        ASSERT_EQ(browser().userColumnWidths(), (std::vector<int>{310, 170}));
    }
    // Ends this run of the window and starts the next, signed in again; between runs after the
    // state was saved.
    bool restart(const std::function<void()>& between = {})
    {
        files().window()->close();
        std::optional<int> out;
        StorageServiceLogic::commonLogoutWithComple([&](int code) { out = code; });
        waitUntil([&] { return out.has_value(); });
        app.reset();
        if (between)
            between();
        app = std::make_unique<GuiAppDelegate>(data());
        app->setTerminateHandler([this] { ++terminated; });
        app->applicationDidFinishLaunching();
        return signIn();
    }
};

TEST_F(WindowStateTest, SizeRootAndFolderReturnAtTheNextStart)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/kept", done); }), 1);
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/kept/inner", done); }), 1);
    data().setRootNodeType(RootNodeType::MyFolder);
    browser().loadColumnZero();
    files().selectFolder(data().rootNode(), {"kept", "inner"}, 0);
    ASSERT_TRUE(showsFolder(2, "inner"));
    files().window()->resize(780, 540);
    files()._splitView->setSizes({150, 630});

    ASSERT_TRUE(restart());
    EXPECT_EQ(data().rootNodeType(), RootNodeType::MyFolder);
    EXPECT_TRUE(showsFolder(2, "inner"));
    EXPECT_EQ(files().window()->size(), QSize(780, 540));
    EXPECT_EQ(files()._splitView->sizes().front(), 150);
}

TEST_F(WindowStateTest, ASavedFolderThatIsNowAFileIsNotOpened)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/gone", done); }), 1);
    data().setRootNodeType(RootNodeType::MyFolder);
    browser().loadColumnZero();
    files().selectFolder(data().rootNode(), {"gone"}, 0);
    ASSERT_TRUE(showsFolder(1, "gone"));
    files().saveWindowState();
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::deleteFile("/FOLDER/gone", done); }), 1);
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("gone", "a file now"), "/FILE", done);
              }),
              1);

    std::vector<std::string> opened;
    files().openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    data().rootNode()->replaceChildrens({});
    browser().loadColumnZero();
    ASSERT_TRUE(files().restoreLastFolder());
    ASSERT_TRUE(
        waitUntil([&] { return !files()._waittingIndicator->isVisible() && browser().rowCountInColumn(0) > 0; }));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(browser().lastColumn(), 0);
}

TEST_F(WindowStateTest, ColumnWidthsTheUserDraggedReturnAtTheNextStart)
{
    ASSERT_TRUE(signIn());
    dragColumnWidths();

    ASSERT_TRUE(restart());
    EXPECT_EQ(browser().userColumnWidths(), (std::vector<int>{310, 170}));
    files().selectFolder(data().rootNode(), {"kept"}, 0);
    ASSERT_TRUE(showsFolder(1, "kept"));
    EXPECT_TRUE(
        waitUntil([&] { return browser().columnView(0)->width() == 310 && browser().columnView(1)->width() == 170; }));
}

TEST_F(WindowStateTest, DamagedColumnWidthsGiveTheColumnsTheirOwnWidths)
{
    ASSERT_TRUE(signIn());
    dragColumnWidths();
    // A width that is no number, negative, narrower than a column may be or wider than any screen.
    for (const char* damaged : {"wide", "310,x", "-40", "310,20", "310,99999999", ",,"}) {
        SCOPED_TRACE(damaged);
        ASSERT_TRUE(restart([&] {
            QSettings(WindowStateStore::defaultFile(), QSettings::IniFormat).setValue("browser/columnWidths", damaged);
        }));
        EXPECT_TRUE(browser().userColumnWidths().empty());
        data().setRootNodeType(RootNodeType::MyFolder);
        browser().loadColumnZero();
        EXPECT_TRUE(waitUntil([&] { return browser().columnView(0)->width() == 220; }));
    }
    // No value at all: the same.
    ASSERT_TRUE(restart([&] { QSettings(WindowStateStore::defaultFile(), QSettings::IniFormat).remove("browser"); }));
    EXPECT_TRUE(browser().userColumnWidths().empty());
}

} // namespace
} // namespace stowra::test
