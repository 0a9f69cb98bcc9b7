// GUI tests: one offscreen QApplication for the binary with the Qt main queue installed, the
// application's folders in a fresh place, alerts recorded and questions scripted, and a windowed
// application (GuiAppDelegate) made for each test. SignedInWindowsTest adds a storage server
// of its own and signs in through the login window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"
#include "platform/QuestionView.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/DevServer.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"

namespace stowra::test {

// Turns the Qt event loop until the predicate holds or the time-out passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Turns the event loop for a while (for things that must not happen).
void spinFor(std::chrono::milliseconds time);

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppDataManager& data() { return AppDataManager::shardAppDataManager(); }
    ConfigInfo& config() { return *data().configDefine(); }
    FileWindowController& files();
    ColumnBrowser& browser();
    // Alert titles (message texts) in the order shown.
    std::vector<std::string> alertTitles() const;

    std::shared_ptr<test::RecordingAlertPresenter> alerts;
    std::shared_ptr<ScriptedQuestionPresenter> questions;
    std::unique_ptr<GuiAppDelegate> app;
    int terminated = 0;
};

// Each case has a server of its own, as it has under ctest: the cases leave files, renamed items and
// armed faults behind, and the next case would see them when the binary runs whole.
class SignedInWindowsTest : public WindowsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the configuration at the server and signs in as the given user through the window.
    bool signIn(const std::string& user = "kato");
    // Runs an operation with a code-only callback to completion.
    int await(const std::function<void(std::function<void(int)>)>& start);
    // Names the server lists in a folder, through a fresh record.
    std::vector<std::string> serverNames(const std::string& folderKey);
    // A local file with the given content, to upload.
    std::string localFile(const std::string& name, const std::string& content);
    // Uploads a file into My Folder through the operations, shows that root and waits for the file's
    // row in column 0: that row, or -1 when the upload failed or the row never showed.
    int showUploaded(const std::string& name, const std::string& content);
    // The names a column of the file window's browser shows, top to bottom.
    std::vector<std::string> column(int index);
    // The row of the file window's browser column that shows the name; -1 when none does.
    int rowNamed(const std::string& name, int column = 0);

    std::unique_ptr<DevServer> server;
    std::unique_ptr<TempDir> scratch;
};

} // namespace stowra::test
