// Downloaded copies that can run code are not handed to the desktop's opener without a word.
#include "windows/RunnableFileKinds.h"

#include <gtest/gtest.h>
#include <QProgressBar>

#include <fstream>
#include <string>

#include "operations/StorageServiceLogic.h"
#include "tests/support/TempDir.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"

namespace stowra::test {
namespace {

// Checks the classifier on its own first, then the window that asks before opening such a file.
// The first test writes small samples and looks only at whether a kind is found, not which one.
// The second uploads a launcher and opens it twice with different scripted answers, recording what
// reaches the opener and the folder view instead of starting anything.
TEST(RunnableFileKinds, TellsProgramsFromDocumentsByNameAndContent)
{
    struct Case {
        const char* name;
        std::string content;
        bool runnable;
    };
    // Names and contents are mixed on purpose: "tool" has no extension and notes.txt a harmless
    // one, so their content must decide, while app.AppImage is told by name alone. The ELF literal
    // is split because "\x7fE" would be read as one longer hex escape; its length of 7 is one
    // byte, three letters and three more bytes.
    const Case cases[] = {
        {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", true},
        {"install.sh", "#!/bin/sh\necho hi\n", true},
        {"tool", "#!/usr/bin/env python3\nprint(1)\n", true},
        {"notes.txt",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(64, '\0'),
         true},
        {"setup.exe", "MZ" + std::string(62, '\0'), true},
        {"app.AppImage", "anything", true},
        {"report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", false},
        {"minutes.txt", "Minutes of the meeting\n", false},
        {"data.csv", "a,b\n1,2\n", false},
    };
    TempDir dir("stowra-runnable");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        // Binary mode keeps the bytes exact, and the temporary stream is closed before kindOf
        // reads the file.
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(RunnableFileKinds::kindOf(path).has_value(), c.runnable);
    }
}

TEST_F(SignedInWindowsTest, ALauncherFromTheServerOpensOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(signIn());
    FileWindowController& files = app->fileWindow();
    const int row = showUploaded("launcher.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n");
    ASSERT_GE(row, 0);
    ColumnBrowser& browser = *files.browser();
    std::vector<std::string> opened;
    std::vector<std::string> shown;
    files.openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    files.showInFolder = [&](const std::string& path) { shown.push_back(path); };

    // "Show in Folder": the copy stays downloaded and is not opened.
    questions->script({1});
    // Answers are button indexes: 1 shows the folder, 0 further down opens.
    browser.setClicked(row, 0);
    files.doMenuOpen();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_NE(questions->asked()[0].messageText.find("launcher.desktop"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(shown[0]));

    // "Open": handed to the opener.
    ASSERT_TRUE(waitUntil([&] { return !files._waittingIndicator->isVisible(); }));
    questions->script({0});
    browser.setClicked(row, 0);
    files.doMenuOpen();
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    // The count runs on from the first round, so 2 means the earlier answer was not remembered and
    // the user was asked again.
    EXPECT_EQ(questions->asked().size(), 2u);
}

} // namespace
} // namespace stowra::test
