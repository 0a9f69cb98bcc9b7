// The search "Everywhere": My Folder and the shared area are searched with one text, the hits
// show as one list with the storage and folder of each, and a storage whose search fails is named
// while the other's hits still show.
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"
#include "windows/FileWindowStatusBar.h"
#include "windows/LocalizedFormat.h"

namespace stowra::test {
namespace {

class EverywhereSearchTest : public SignedInWindowsTest {
protected:
    // "plan-mine.txt" in My Folder, "plan-team.txt" in the shared folder Team, and a file that
    // does not match in each; then a search for "plan" everywhere from My Folder.
    void searchBothRoots()
    {
        ASSERT_TRUE(signIn());
        for (const auto& item :
             {std::pair{"plan-mine.txt", "/FILE"}, std::pair{"other.txt", "/FILE"},
              std::pair{"plan-team.txt", "/SHAREFILE/Team"}, std::pair{"memo.txt", "/SHAREFILE/Team"}}) {
            const std::string name = item.first;
            const std::string folder = item.second;
            ASSERT_EQ(
                await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile(name, name), folder, done); }),
                1);
        }
        files().selectSideEntry(RootNodeType::MyFolder);
        ASSERT_TRUE(waitUntil([&] { return rowNamed("other.txt") >= 0; }));
        files()._searchScope->setCurrentIndex(1);
        files()._searchField->setText("plan");
        files().searchFieldDidChanged();
    }
    std::string shownText(int row) const
    {
        return app->fileWindow().browser()->columnView(0)->rowData(row, Qt::DisplayRole).toString().toStdString();
    }
};

TEST_F(EverywhereSearchTest, HitsOfBothStoragesShowAsOneListWithTheirPlace)
{
    searchBothRoots();
    ASSERT_TRUE(waitUntil([&] { return column(0) == std::vector<std::string>{"plan-mine.txt", "plan-team.txt"}; }));
    const std::string mine = L("folder_name_myfolder2"), shared = L("folder_name_sharefolder2");
    EXPECT_EQ(files()._statusBar->notice(),
              LocalizedFormat::fill(L("custom_search_results_both"), {"2", mine, shared}));
    // Each hit names its storage and folder beside its name, and the whole path on hover.
    EXPECT_NE(shownText(rowNamed("plan-team.txt")).find(shared + "/Team"), std::string::npos);
    EXPECT_NE(shownText(rowNamed("plan-mine.txt")).find(mine), std::string::npos);
    EXPECT_EQ(browser().columnView(0)->rowData(rowNamed("plan-team.txt"), Qt::ToolTipRole).toString().toStdString(),
              shared + "/Team/plan-team.txt");
    // The column is made wide enough for the places.
    EXPECT_TRUE(waitUntil([&] { return browser().columnView(0)->width() > ColumnBrowser::kColumnWidth; }));

    // Emptying the field brings the root's own listing back, names without places.
    files()._searchField->clear();
    ASSERT_TRUE(waitUntil([&] { return rowNamed("other.txt") >= 0; }));
    EXPECT_EQ(shownText(rowNamed("other.txt")), "other.txt");
    EXPECT_TRUE(waitUntil([&] { return browser().columnView(0)->width() == ColumnBrowser::kColumnWidth; }));
}

struct FailingRootCase {
    const char* name;
    const char* pattern;   // the search requests of the storage that fails
    const char* failedKey; // its name
    const char* shownKey;  // the storage that answers
    const char* shownFile; // the hit it shows
};

class OneRootFailsTest : public EverywhereSearchTest, public ::testing::WithParamInterface<FailingRootCase> {};

TEST_P(OneRootFailsTest, TheOtherStoragesHitsShowAndTheFailedOneIsNamed)
{
    const FailingRootCase& c = GetParam();
    ASSERT_TRUE(server->addFault(std::string(R"({"pattern": ")") + c.pattern +
                                 R"(", "kind": "status", "status": 500, "count": 5})"));
    searchBothRoots();
    ASSERT_TRUE(waitUntil([&] { return column(0) == std::vector<std::string>{c.shownFile}; }));
    EXPECT_EQ(files()._statusBar->notice(),
              LocalizedFormat::fill(L("custom_search_results"), {"1", L(c.shownKey)}) + " " +
                  LocalizedFormat::fill(L("custom_search_root_failed"), {L(c.failedKey)}));
}

INSTANTIATE_TEST_SUITE_P(Roots, OneRootFailsTest,
                         ::testing::Values(FailingRootCase{"SharedAreaFails", "^/SHARESEARCH",
                                                           "folder_name_sharefolder2", "folder_name_myfolder2",
                                                           "plan-mine.txt"},
                                           FailingRootCase{"MyFolderFails", "^/SEARCH", "folder_name_myfolder2",
                                                           "folder_name_sharefolder2", "plan-team.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace stowra::test
