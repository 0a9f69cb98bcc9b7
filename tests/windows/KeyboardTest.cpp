// The file window's keys against a storage server: each key does to the focused row what its
// command does, and keys meant for text stay with the search field.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "operations/StorageServiceLogic.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/SettingWindowController.h"

namespace stowra::test {
namespace {

// Sends synthetic key presses to a signed-in file window and checks the focus, sheet, clipboard or
// callback that results. Each test first puts its files on the server and waits for them to be
// listed, then activates the window and focuses a row, because the column that has the keyboard
// decides what a key acts on. A table of cases drives one parameterized test, whose predicates are
// polled until they hold. A separate test covers the search field and the Escape key.
class KeyboardFixture : public SignedInWindowsTest {
protected:
    // Signs in with a file "memo.txt" and a folder "Papers" holding "inner.txt" in My Folder.
    void prepare()
    {
        ASSERT_TRUE(signIn());
        ASSERT_EQ(
            await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile("memo.txt", "m"), "/FILE", done); }),
            1);
        // The folder has to exist before inner.txt is uploaded into it. Each request is awaited in
        // turn and must report 1, so the three steps cannot overtake one another.
        ASSERT_EQ(await([](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Papers", done); }), 1);
        ASSERT_EQ(await([&](auto done) {
                      StorageServiceLogic::uploadFileByFile(localFile("inner.txt", "i"), "/FILE/Papers", done);
                  }),
                  1);
        files().selectSideEntry(RootNodeType::MyFolder);
        // The listing arrives some time after the side entry is selected. Waiting for both names
        // matters because focusRow() looks its row up once and does not check for a negative
        // result.
        ASSERT_TRUE(waitUntil([&] { return rowNamed("memo.txt") >= 0 && rowNamed("Papers") >= 0; }));
        // Qt reports keyboard focus only inside the active window, so without these two calls
        // focused() could be null and hasFocus() false even after setFocus().
        files().window()->activateWindow();
        QApplication::setActiveWindow(files().window());
    }
    // Selects a row of column 0 and gives that column the keyboard, as a click would.
    void focusRow(const std::string& name)
    {
        browser().selectRow(rowNamed(name), 0);
        BrowserColumnList* view = browser().columnView(0);
        // NoUpdate moves the current row without touching the selection that selectRow() has just
        // made. The row is then selected and current at once, as after a click.
        view->setCurrentRow(rowNamed(name), QItemSelectionModel::NoUpdate);
        view->setFocus();
    }
    QWidget* focused() { return QApplication::focusWidget(); }
};

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* row; // the row of column 0 that has the keyboard
    // Polled until it is true or time runs out, so it may run many times and must not change
    // anything. It takes the base fixture because KeyboardTest is declared only after this struct;
    // cases that need the recorded calls cast down to it.
    std::function<bool(KeyboardFixture&, FileWindowController&, ColumnBrowser&)> done;
};

class KeyboardTest : public KeyboardFixture, public ::testing::WithParamInterface<KeyCase> {
public:
    // Paths passed to the replacement opener, one entry for each call.
    std::vector<std::string> opened;
    // Texts passed to the replacement delete question, one entry for each time it is asked.
    std::vector<std::string> deleteAsked;
};

TEST_P(KeyboardTest, TheKeyRunsItsCommandOnTheFocusedRow)
{
    const KeyCase& c = GetParam();
    prepare();
    // Stands in for the desktop's own application, so no program is started. Returning true
    // reports that the file was opened.
    files().openWithDefaultApplication = [this](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    // Declines the deletion, so the case checks that the question was asked and leaves the file in
    // place.
    files().confirmDelete = [this](const std::string& names) {
        deleteAsked.push_back(names);
        return false;
    };
    focusRow(c.row);
    // The "Papers" cases send their key from column 1. Its single row, inner.txt, must have been
    // loaded before that column can take the focus and the selection.
    if (std::string(c.row) == "Papers") {
        // Keys on the column of the folder's children start from its first row.
        ASSERT_TRUE(waitUntil([&] { return browser().rowCountInColumn(1) == 1; }));
        browser().columnView(1)->setFocus();
        browser().selectRow(0, 1);
    }
    // The focused widget is looked up at the moment of sending, so the key goes to whichever
    // column the steps above left with the keyboard.
    QTest::keyClick(focused(), c.key, c.modifiers);
    // A key's effect may need the event loop or the server to finish, so the predicate gets up to
    // five seconds instead of a single check.
    EXPECT_TRUE(waitUntil([&] { return c.done(*this, files(), browser()); }, std::chrono::seconds(5)));
}

// A null widget counts as not focused, so a predicate can be polled while there is no widget to
// ask.
bool hasFocus(QWidget* widget) { return widget && widget->hasFocus(); }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardTest,
    ::testing::Values(KeyCase{"ReturnOpensAFile", Qt::Key_Return, Qt::NoModifier, "memo.txt",
                              [](KeyboardFixture& f, FileWindowController&, ColumnBrowser&) {
                                  // The cast holds because the parameterized test creates its
                                  // fixture as a KeyboardTest.
                                  return static_cast<KeyboardTest&>(f).opened.size() == 1;
                              }},
                      KeyCase{"ReturnEntersAFolder", Qt::Key_Return, Qt::NoModifier, "Papers",
                              [](KeyboardFixture&, FileWindowController& files, ColumnBrowser& browser) {
                                  return !files.inputSheetShown() && browser.columnCount() == 2 &&
                                         hasFocus(browser.columnView(1));
                              }},
                      KeyCase{"F2Renames", Qt::Key_F2, Qt::NoModifier, "memo.txt",
                              [](KeyboardFixture&, FileWindowController& files, ColumnBrowser&) {
                                  // The sheet must open with the current name already filled in,
                                  // not with an empty field.
                                  return files.inputSheetShown() && files._renameField->text() == "memo.txt";
                              }},
                      KeyCase{"DeleteAsksToDelete", Qt::Key_Delete, Qt::NoModifier, "memo.txt",
                              [](KeyboardFixture& f, FileWindowController&, ColumnBrowser&) {
                                  // Comparing the whole vector requires exactly one question, and
                                  // one that names this file alone.
                                  return static_cast<KeyboardTest&>(f).deleteAsked ==
                                         std::vector<std::string>{"memo.txt"};
                              }},
                      KeyCase{"CtrlCCopiesThePath", Qt::Key_C, Qt::ControlModifier, "memo.txt",
                              [](KeyboardFixture&, FileWindowController&, ColumnBrowser&) {
                                  // Only the end is compared, because the folders ahead of the
                                  // name depend on where the path is rooted.
                                  return QApplication::clipboard()->text().endsWith("memo.txt");
                              }},
                      KeyCase{"CtrlFSearches", Qt::Key_F, Qt::ControlModifier, "memo.txt",
                              [](KeyboardFixture&, FileWindowController& files, ColumnBrowser&) {
                                  return hasFocus(files._searchField);
                              }},
                      KeyCase{"BackspaceGoesToTheParent", Qt::Key_Backspace, Qt::NoModifier, "Papers",
                              [](KeyboardFixture&, FileWindowController&, ColumnBrowser& browser) {
                                  // Only the focus moves back to column 0; the folder's own column
                                  // stays open, so the count is still 2.
                                  return hasFocus(browser.columnView(0)) && browser.columnCount() == 2;
                              }},
                      KeyCase{"AltUpGoesToTheParent", Qt::Key_Up, Qt::AltModifier, "Papers",
                              [](KeyboardFixture&, FileWindowController&, ColumnBrowser& browser) {
                                  return hasFocus(browser.columnView(0));
                              }},
                      KeyCase{"LeftGoesToTheColumnBefore", Qt::Key_Left, Qt::NoModifier, "Papers",
                              [](KeyboardFixture&, FileWindowController&, ColumnBrowser& browser) {
                                  return hasFocus(browser.columnView(0));
                              }},
                      KeyCase{"RightGoesToTheColumnAfter", Qt::Key_Right, Qt::NoModifier, "Papers",
                              [](KeyboardFixture&, FileWindowController&, ColumnBrowser& browser) {
                                  // Already in column 1 with its only row, a file: nothing after it.
                                  return hasFocus(browser.columnView(1));
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardFixture, TextKeysStayInTheSearchFieldAndEscapeClosesSecondaryWindows)
{
    prepare();
    focusRow("Papers");
    ASSERT_TRUE(waitUntil([&] { return browser().columnCount() == 2; }));
    files()._searchField->setFocus();
    files()._searchField->setText("ab");
    // setText() leaves the cursor at the end, so Backspace removes the "b" and leaves "a".
    QTest::keyClick(files()._searchField, Qt::Key_Backspace);
    EXPECT_EQ(files()._searchField->text(), "a");
    EXPECT_EQ(browser().columnCount(), 2);

    // Right from a folder's row opens its column and moves there.
    focusRow("Papers");
    QTest::keyClick(browser().columnView(0), Qt::Key_Right);
    EXPECT_TRUE(waitUntil([&] { return hasFocus(browser().columnView(1)); }));

    files().showSetting();
    auto* settings = app->lastWindowController<SettingWindowController>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->window()->isVisible());
    QTest::keyClick(settings->window(), Qt::Key_Escape);
    // Asked for again instead of reusing the earlier pointer, which may no longer be valid once
    // the window has closed. A missing controller and a hidden window both count as closed.
    auto* left = app->lastWindowController<SettingWindowController>();
    EXPECT_TRUE(!left || !left->window()->isVisible());
    // The file window itself stays: closing it would quit.
    QTest::keyClick(files().window(), Qt::Key_Escape);
    EXPECT_TRUE(files().window()->isVisible());
    EXPECT_EQ(terminated, 0);
}

} // namespace
} // namespace stowra::test
