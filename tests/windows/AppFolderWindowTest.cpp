// The windowed client on a shared application folder: one window per folder, and settings that
// cannot be saved say so.
#include <QCheckBox>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "platform/LocalizedStrings.h"
#include "tests/support/TempDir.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ControllerWindow.h"
#include "windows/LoginWindowController.h"
#include "windows/SingleInstanceGuard.h"

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

using AppFolderWindowTest = WindowsTest;

TEST_F(AppFolderWindowTest, ASecondStartOnTheFolderRaisesTheFirstWindowAndGivesWay)
{
    TempDir folder("stowra-one-window");
    TempDir otherFolder("stowra-other-window");
    ControllerWindow* login = app->loginWindow().window();
    // Hidden first, so that finding it visible later shows that the raise handler ran.
    login->hide();

    // Held by pointer so that the test can end the first guard midway with reset() while the later
    // ones are still to come.
    auto first = std::make_unique<SingleInstanceGuard>(folder.str());
    ASSERT_TRUE(first->becomePrimary());
    first->setRaiseHandler([this] { app->raiseFrontWindow(); });

    // Same folder string as the first guard, which is still alive, so this one must lose and the
    // first must be told to raise its window.
    SingleInstanceGuard second(folder.str());
    EXPECT_FALSE(second.becomePrimary());
    EXPECT_TRUE(waitUntil([&] { return login->isVisible(); })) << "the first window was not raised";

    SingleInstanceGuard elsewhere(otherFolder.str());
    EXPECT_TRUE(elsewhere.becomePrimary()) << "another folder has a window of its own";
    EXPECT_NE(SingleInstanceGuard::serverName(folder.str()), SingleInstanceGuard::serverName(otherFolder.str()));

    // Once the first has ended, the next start is the one for the folder.
    first.reset();
    SingleInstanceGuard next(folder.str());
    EXPECT_TRUE(next.becomePrimary());
}

TEST_F(AppFolderWindowTest, ASettingThatCannotBeSavedShowsAnAlertWithTheCause)
{
    TempDir place("stowra-blocked-config");
    // A plain file takes the place of the parent folder, so nothing can be created beneath it and
    // the system reports "Not a directory", the cause expected in the alert below.
    std::ofstream(place.path() / "blocked") << "a file where the folder should be";
    config().setFilePath((place.path() / "blocked" / "ConfigInfo.xml").string());
    QTest::mouseClick(app->loginWindow()._autoLogin, Qt::LeftButton);
    // The click is handled before mouseClick returns, so the save has to be tried within it. The
    // blocked path is dropped here so that the second click, at the end, doesn't meet it.
    config().setFilePath(std::nullopt);

    // Must stop the test on failure, since back() on an empty list is undefined.
    ASSERT_TRUE(waitUntil([&] { return !alerts->alerts().empty(); }));
    EXPECT_EQ(alerts->alerts().back().messageText, L("alert_config_not_saved"));
    EXPECT_EQ(alerts->alerts().back().informativeText, "Not a directory");
    QTest::mouseClick(app->loginWindow()._autoLogin, Qt::LeftButton); // back as it was
}

} // namespace
} // namespace stowra::test
