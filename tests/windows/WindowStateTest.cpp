// The file window's state across starts: size, split, root and folder come back at the next
// sign-in, and a saved folder that became a file is not opened.
#include <QProgressBar>
#include <QSplitter>

#include <optional>

#include "CloudService/records/Path.h"
#include "operations/StorageServiceLogic.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"

namespace stowra::test {
namespace {

class WindowStateTest : public SignedInWindowsTest {
protected:
    FileWindowController& files() { return app->fileWindow(); }
    ColumnBrowser& browser() { return *files().browser(); }
    bool showsFolder(int column, const std::string& name)
    {
        return waitUntil([&] {
            const FileInfoPtr folder = browser().parentForItemsInColumn(column);
            return folder && folder->displayName == name;
        });
    }
    // Ends this run of the window and starts the next, signed in again.
    bool restart()
    {
        files().window()->close();
        std::optional<int> out;
        StorageServiceLogic::commonLogoutWithComple([&](int code) { out = code; });
        waitUntil([&] { return out.has_value(); });
        app.reset();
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

} // namespace
} // namespace stowra::test
