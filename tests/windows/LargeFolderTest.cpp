// A folder of tens of thousands of entries in the browser: every name shows in the listing's
// order, only the rows asked for are dressed, and selection, the path jump, rename and search work
// on rows far down the column. The list view mode shows and sorts the same folder.
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/StorageServiceLogic.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/BrowserColumnModel.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/ListViewMode.h"
#include "windows/ListViewModel.h"

namespace stowra::test {
namespace {

constexpr int kSeeded = 20000;

class LargeFolderTest : public SignedInWindowsTest {
protected:
    // Signs in with /FOLDER/Big holding the seeded files and two names that sort only naturally,
    // and opens it as column 1.
    void openBigFolder()
    {
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(server->seed("acme", "kato", "/FOLDER/Big", kSeeded));
        for (const char* name : {"Report 10.txt", "report 9.txt"})
            ASSERT_EQ(await([&](auto done) {
                          StorageServiceLogic::uploadFileByFile(localFile(name, name), "/FILE/Big", done);
                      }),
                      1);
        files().selectSideEntry(RootNodeType::MyFolder);
        ASSERT_TRUE(waitUntil([&] { return rowNamed("Big") >= 0; }));
        browser().selectRow(rowNamed("Big"), 0);
        ASSERT_TRUE(waitUntil([&] { return browser().rowCountInColumn(1) == kSeeded + 2; }, std::chrono::seconds(60)));
    }
    static int indexOf(const std::vector<std::string>& names, const std::string& name)
    {
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? -1 : static_cast<int>(at - names.begin());
    }
};

TEST_F(LargeFolderTest, EveryNameShowsInTheListingsOrderAndOnlyRowsAskedForAreDressed)
{
    ASSERT_NO_FATAL_FAILURE(openBigFolder());
    const std::vector<std::string> shown = column(1);
    EXPECT_EQ(shown, serverNames("/FOLDER/Big"));
    // Natural, case-insensitive order: 9 before 10 whatever the case.
    EXPECT_LT(indexOf(shown, "report 9.txt"), indexOf(shown, "Report 10.txt"));
    EXPECT_EQ(indexOf(shown, "file-000001.bin"), 0);
    EXPECT_EQ(indexOf(shown, "file-020000.bin"), kSeeded - 1);

    BrowserColumnList& view = *browser().columnView(1);
    files().window()->show();
    view.repaint();
    EXPECT_TRUE(view.rows().isDressed(0));
    const int last = kSeeded + 1;
    EXPECT_FALSE(view.rows().isDressed(last));
    EXPECT_EQ(view.rowData(last, Qt::DisplayRole).toString().toStdString(), shown[last]);
    EXPECT_TRUE(view.rows().isDressed(last));

    // Typing a name's first letters finds a row far down without dressing the rows before it.
    view.setFocus();
    view.keyboardSearch("report");
    EXPECT_EQ(view.currentRow(), indexOf(shown, "report 9.txt"));
    EXPECT_FALSE(view.rows().isDressed(kSeeded / 2));
}

TEST_F(LargeFolderTest, SelectionSurvivesAReloadAndAPathJumpReachesARowFarDown)
{
    ASSERT_NO_FATAL_FAILURE(openBigFolder());
    BrowserColumnList& view = *browser().columnView(1);
    std::vector<int> chosen;
    for (int row = 15000; row < 15010; ++row)
        chosen.push_back(row);
    chosen.push_back(3);
    view.selectRows(chosen, true);
    std::sort(chosen.begin(), chosen.end());
    ASSERT_EQ(browser().selectedRowsInColumn(1), chosen);
    std::vector<std::string> chosenNames;
    for (int row : chosen)
        chosenNames.push_back(browser().itemAtRow(row, 1)->displayName.value_or(""));

    // A reload reads the list again and keeps the rows whose keys are still there.
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("a-new.txt", "n"), "/FILE/Big", done);
              }),
              1);
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::getFolderInfo(browser().parentForItemsInColumn(1), true, nullptr, done);
              }),
              1);
    browser().reloadColumn(1);
    ASSERT_EQ(browser().rowCountInColumn(1), kSeeded + 3);
    std::vector<std::string> reselected;
    for (int row : browser().selectedRowsInColumn(1))
        reselected.push_back(browser().itemAtRow(row, 1)->displayName.value_or(""));
    EXPECT_EQ(reselected, chosenNames);

    // The path jump finds a name below the seeded files and opens that file.
    std::vector<std::string> opened;
    files().openWithDefaultApplication = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    files().selectFolder(data().rootNode(), {"Big", "report 9.txt"}, 0);
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(opened.front().size() > 12 && opened.front().substr(opened.front().size() - 12) == "report 9.txt");
}

TEST_F(LargeFolderTest, RenameAndSearchReachRowsFarDown)
{
    ASSERT_NO_FATAL_FAILURE(openBigFolder());
    const int row = rowNamed("file-018000.bin", 1);
    ASSERT_GT(row, 17000);
    browser().selectRow(row, 1);
    browser().setClicked(row, 1);
    files().doMenuRename();
    ASSERT_TRUE(files().inputSheetShown());
    files()._renameField->setText("zz-renamed.bin");
    files().doRenameOK();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("zz-renamed.bin", 1) >= 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(rowNamed("file-018000.bin", 1), -1);
    EXPECT_EQ(rowNamed("zz-renamed.bin", 1), kSeeded + 1);

    // A search in the folder on show finds the ten names that share the text.
    files()._searchField->setText("file-01999");
    files().searchFieldDidChanged();
    ASSERT_TRUE(waitUntil([&] { return browser().rowCountInColumn(0) == 10; }, std::chrono::seconds(60)));
    EXPECT_EQ(files()._searchUK, "/FOLDER/Big");
    const std::vector<std::string> hits = column(0);
    EXPECT_EQ(hits.front(), "file-019990.bin");
    EXPECT_EQ(hits.back(), "file-019999.bin");
}

TEST_F(LargeFolderTest, TheListViewShowsEveryRowAndSortsEachWayKeepingTheSelection)
{
    openBigFolder();
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/Big/zz-sub", done); }), 1);
    files().setListMode(true);
    ListViewMode& list = *files()._listView;
    const auto name = [&](int row) { return list.model()->index(row, 0).data().toString().toStdString(); };
    const auto rowOf = [&](const std::string& wanted) {
        for (int row = 0; row < list.rowCount(); ++row)
            if (name(row) == wanted)
                return row;
        return -1;
    };
    // "..", the new folder, the seeded files and the two uploaded ones.
    ASSERT_TRUE(waitUntil([&] { return list.rowCount() == kSeeded + 4; }, std::chrono::seconds(60)));
    files().window()->show();
    list.repaint();
    EXPECT_EQ(name(0), "..");
    EXPECT_EQ(name(1), "zz-sub");
    EXPECT_EQ(name(2), "file-000001.bin");
    EXPECT_LT(rowOf("report 9.txt"), rowOf("Report 10.txt"));

    const int nine = rowOf("report 9.txt");
    list.selectionModel()->select(list.model()->index(nine, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const FileInfoPtr chosen = list.itemAt(nine);
    ASSERT_TRUE(chosen);

    // The uploaded files hold their names (13 and 12 bytes); the seeded ones are empty.
    list.sortByColumn(ListViewModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(name(0), "..");
    EXPECT_EQ(name(1), "zz-sub");
    EXPECT_EQ(name(2), "Report 10.txt");
    EXPECT_EQ(name(3), "report 9.txt");
    list.sortByColumn(ListViewModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(name(1), "zz-sub");
    EXPECT_EQ(name(2), "Report 10.txt");
    EXPECT_EQ(name(3), "report 9.txt");
    EXPECT_EQ(name(kSeeded + 3), "file-000001.bin");
    EXPECT_EQ(list.selectedNodes(), FileInfoList{chosen});

    // Double-clicking the folder enters it; ".." leads back to the big folder.
    list.activateRow(1);
    ASSERT_TRUE(waitUntil([&] { return list.folder() && list.folder()->displayName == "zz-sub"; }));
    EXPECT_EQ(list.rowCount(), 1);
    list.activateRow(0);
    ASSERT_TRUE(waitUntil([&] { return list.rowCount() == kSeeded + 4; }, std::chrono::seconds(60)));
}

} // namespace
} // namespace stowra::test
