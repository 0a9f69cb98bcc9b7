// The list view mode and the status bar's summary against a storage server of its own.
#include <QLabel>
#include <QTreeWidget>

#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"
#include "windows/ListViewMode.h"
#include "windows/LocalizedFormat.h"
#include "windows/SelectionSummary.h"

namespace stowra::test {
namespace {

class ListViewModeTest : public SignedInWindowsTest {
protected:
    ListViewMode& list() { return *files()._listView; }
    int listRow(const std::string& name)
    {
        for (int row = 0; row < list().topLevelItemCount(); ++row)
            if (list().topLevelItem(row)->text(0).toStdString() == name)
                return row;
        return -1;
    }
};

TEST_F(ListViewModeTest, TheListShowsSizeAndOwnerEntersFoldersAndGoesBack)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/docs", done); }), 1);
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("file_10.txt", "0123456789"), "/FILE/docs", done);
              }),
              1);
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("file_2.txt", "01"), "/FILE/docs", done);
              }),
              1);
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] { return files().browser()->rowCountInColumn(0) > 0; }));

    files().setListMode(true);
    ASSERT_TRUE(files().listMode());
    ASSERT_TRUE(waitUntil([&] { return listRow("docs") >= 0; }));
    EXPECT_EQ(listRow(".."), -1); // the root has nothing above it
    QTreeWidgetItem* docs = list().topLevelItem(listRow("docs"));
    emit list().itemDoubleClicked(docs, 0);
    ASSERT_TRUE(waitUntil([&] { return listRow("file_2.txt") >= 0 && listRow("file_10.txt") >= 0; }));
    // Natural order, the folder above first, sizes and the owner shown.
    EXPECT_EQ(listRow(".."), 0);
    EXPECT_LT(listRow("file_2.txt"), listRow("file_10.txt"));
    QTreeWidgetItem* ten = list().topLevelItem(listRow("file_10.txt"));
    EXPECT_EQ(ten->text(1).toStdString(), AppDataManager::formatFileSize(10));
    EXPECT_FALSE(ten->text(2).isEmpty());
    EXPECT_FALSE(ten->text(3).isEmpty());

    list().clearSelection();
    ten->setSelected(true);
    list().topLevelItem(listRow("file_2.txt"))->setSelected(true);
    EXPECT_EQ(files()._summaryLabel->text().toStdString(),
              SelectionSummary::text(list().folder()->childrensSnapshot(), list().selectedNodes()));
    EXPECT_NE(files()._summaryLabel->text().toStdString().find(AppDataManager::formatFileSize(12)), std::string::npos);

    emit list().itemDoubleClicked(list().topLevelItem(listRow("..")), 0);
    ASSERT_TRUE(waitUntil([&] { return listRow("docs") >= 0; }));
    files().setListMode(false);
    EXPECT_FALSE(files().listMode());
}

TEST(SelectionSummaryText, CountsTheFolderAndSumsSelectedFilesOnly)
{
    auto record = [](const char* name, std::uint64_t type, std::uint64_t size) {
        auto item = std::make_shared<fileInformation>();
        item->displayName = name;
        item->fileType = type;
        item->fileSize = size;
        return item;
    };
    const FileInfoList shown{record("a", 0, 1000), record("b", 0, 24), record("sub", 1, 777)};
    EXPECT_EQ(SelectionSummary::text(shown, {}), LocalizedFormat::fill(L("word_items_count"), {"3"}));
    const std::string both = SelectionSummary::text(shown, {shown[0], shown[2]});
    EXPECT_NE(both.find(AppDataManager::formatFileSize(1000)), std::string::npos);
    EXPECT_EQ(both.find(AppDataManager::formatFileSize(1777)), std::string::npos);
}

} // namespace
} // namespace stowra::test
