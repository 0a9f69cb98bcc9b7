// The list view mode and the status bar's summary against a storage server of its own.
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"
#include "windows/ListViewMode.h"
#include "windows/ListViewModel.h"
#include "windows/LocalizedFormat.h"
#include "windows/SelectionSummary.h"

namespace stowra::test {
namespace {

// Runs the file window's list mode against a server, then checks the summary text and the sorting
// model on their own. The window tests upload files, switch to list mode and wait for rows by
// name, because listings arrive later than the calls that request them. Their helpers read rows
// through the model's display text, so they see what a user sees. The remaining tests build
// records in memory and need neither server nor window; they check which records count towards a
// size and how rows are ordered.
class ListViewModeTest : public SignedInWindowsTest {
protected:
    ListViewMode& list() { return *files()._listView; }
    std::string cellText(int row, int column)
    {
        return list().model()->index(row, column).data().toString().toStdString();
    }
    // Scans from the top and returns the first match, or -1 when the name is not shown, which is
    // what the waits test for. A row number holds only until the next reload or sort, so callers
    // look it up again.
    int listRow(const std::string& name)
    {
        for (int row = 0; row < list().rowCount(); ++row)
            if (cellText(row, 0) == name)
                return row;
        return -1;
    }
    // Adds the row to the selection without clearing what is already there, so a test that needs
    // an exact selection calls clearSelection() first. The Rows flag extends the selection from
    // the name cell to the whole row.
    void select(int row)
    {
        list().selectionModel()->select(list().model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(ListViewModeTest, TheListShowsSizeAndOwnerEntersFoldersAndGoesBack)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/docs", done); }), 1);
    ASSERT_EQ(await([&](auto done) {
                  // Ten bytes here and two in the next file give sizes that can be told apart, and
                  // a sum of 12 for the summary. The name with 10 is uploaded first, and plain
                  // text order would also put it first, so only natural order gives the expected
                  // result.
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
    // Emitting the signal runs the connected handlers without a simulated mouse. The wait above
    // guarantees that listRow() gives a real row here.
    emit list().doubleClicked(list().model()->index(listRow("docs"), 0));
    ASSERT_TRUE(waitUntil([&] { return listRow("file_2.txt") >= 0 && listRow("file_10.txt") >= 0; }));
    // Natural order, the folder above first, sizes and the owner shown.
    EXPECT_EQ(listRow(".."), 0);
    EXPECT_LT(listRow("file_2.txt"), listRow("file_10.txt"));
    const int ten = listRow("file_10.txt");
    // The expected text comes from the same formatter, so the check does not depend on how sizes
    // are worded.
    EXPECT_EQ(cellText(ten, 1), AppDataManager::formatFileSize(10));
    // The values in these two columns come from the server, so only their presence is checked.
    EXPECT_FALSE(cellText(ten, 2).empty());
    EXPECT_FALSE(cellText(ten, 3).empty());

    // Entering the folder may leave a row selected, and select() would add to it; the sum below
    // must cover these two files alone.
    list().clearSelection();
    select(ten);
    select(listRow("file_2.txt"));
    EXPECT_EQ(files()._summaryLabel->text().toStdString(),
              SelectionSummary::text(list().folder()->childrensSnapshot(), list().selectedNodes()));
    // 10 + 2 bytes. This checks the total independently, since the comparison above would also
    // pass if the summary function itself added wrongly.
    EXPECT_NE(files()._summaryLabel->text().toStdString().find(AppDataManager::formatFileSize(12)), std::string::npos);

    emit list().doubleClicked(list().model()->index(listRow(".."), 0));
    ASSERT_TRUE(waitUntil([&] { return listRow("docs") >= 0; }));
    files().setListMode(false);
    EXPECT_FALSE(files().listMode());
}

TEST_F(ListViewModeTest, AFolderSelectedAloneShowsItsCountWithoutASize)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/albums", done); }), 1);
    // The only size in this test, 2048 bytes, so any size in the summary must come from this file.
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("notes.txt", std::string(2048, 'n')), "/FILE", done);
              }),
              1);
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] { return rowNamed("albums") >= 0 && rowNamed("notes.txt") >= 0; }));

    // In the browser: the folder alone (its column, empty, is the one in view then).
    const std::string folderAlone = "  " + LocalizedFormat::fill(L("word_selection_size"), {"1"});
    files().browser()->selectRow(rowNamed("albums"), 0);
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = files()._summaryLabel->text().toStdString();
        // Only the end is compared, because the item count before it depends on which column is in
        // view. The length check comes first to keep the unsigned subtraction from wrapping round
        // on a short text.
        return text.size() > folderAlone.size() && text.substr(text.size() - folderAlone.size()) == folderAlone;
    }));

    // In the list view (opened on the root: a file is selected there), the same folder, then both
    // rows, whose size is the file's alone.
    files().browser()->selectRow(rowNamed("notes.txt"), 0);
    files().setListMode(true);
    ASSERT_TRUE(waitUntil([&] { return listRow("albums") >= 0 && listRow("notes.txt") >= 0; }));
    // The item count is taken from the folder as loaded, so the test does not rely on the root
    // holding just the two entries made here.
    const std::string count = LocalizedFormat::fill(L("word_items_count"),
                                                    {std::to_string(list().folder()->childrensSnapshot().size())});
    select(listRow("albums"));
    EXPECT_EQ(files()._summaryLabel->text().toStdString(), count + folderAlone);
    // Adds to the folder selected above, which makes two rows. The summary then reads 2 with the
    // size of 2048 bytes, the folder adding to the count but not to the size.
    select(listRow("notes.txt"));
    EXPECT_EQ(files()._summaryLabel->text().toStdString(),
              count + "  " +
                  LocalizedFormat::fill(L("word_selection_size"), {"2 / " + AppDataManager::formatFileSize(2048)}));
}

TEST_F(ListViewModeTest, RenameAndDeleteActOnTheListsRows)
{
    ASSERT_TRUE(signIn());
    // The first file is renamed and then deleted, the last is deleted with it, and keep.txt shows
    // that unselected rows are left alone.
    for (const char* name : {"draft.txt", "keep.txt", "old.txt"})
        ASSERT_EQ(
            await([&](auto done) { StorageServiceLogic::uploadFileByFile(localFile(name, name), "/FILE", done); }), 1);
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] { return rowNamed("draft.txt") >= 0; }));
    files().setListMode(true);
    ASSERT_TRUE(waitUntil([&] { return listRow("draft.txt") >= 0; }));

    // The rename command works on the current row, so setting the current index is enough to
    // choose its target.
    list().setCurrentIndex(list().model()->index(listRow("draft.txt"), 0));
    files().doMenuRename();
    ASSERT_TRUE(files().inputSheetShown());
    files()._renameField->setText("final.txt");
    files().doRenameOK();
    // The renamed row shows with the reload; it becomes the current one again after it.
    ASSERT_TRUE(waitUntil([&] {
        // There may be no current row while the list reloads, so the pointer is tested before the
        // name is read.
        const auto current = list().currentNode();
        return current && current->displayName == "final.txt";
    }));
    EXPECT_EQ(listRow("draft.txt"), -1);
    // Fetches the names from the server on each call, so it shows that a change reached the
    // storage and not just the list.
    const auto onServer = [&](const std::string& name) {
        const std::vector<std::string> names = serverNames("/FOLDER");
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(onServer("final.txt"));

    // The current row within a selection stands for the whole selection.
    list().clearSelection();
    select(listRow("final.txt"));
    select(listRow("old.txt"));
    // Makes old.txt current without altering the selection. With a plain selecting flag final.txt
    // could drop out, and the deletion would cover one file instead of two.
    list().selectionModel()->setCurrentIndex(list().model()->index(listRow("old.txt"), 0),
                                             QItemSelectionModel::NoUpdate);
    std::string asked;
    // Records the question and agrees to it, so the deletion goes ahead.
    files().confirmDelete = [&](const std::string& names) {
        asked = names;
        return true;
    };
    files().doMenuDelete();
    // The names come one to a line in the order of the rows, and the renamed file appears under
    // its new name.
    EXPECT_EQ(asked, "final.txt\nold.txt");
    ASSERT_TRUE(waitUntil([&] { return listRow("final.txt") < 0 && listRow("old.txt") < 0; }));
    EXPECT_GE(listRow("keep.txt"), 0);
    EXPECT_FALSE(onServer("final.txt"));
    EXPECT_FALSE(onServer("old.txt"));
}

TEST(SelectionSummaryText, CountsTheFolderAndSumsSelectedFilesOnly)
{
    // The type decides how a record counts: 0 is a file whose size is added, 1 a folder whose size
    // is ignored.
    auto record = [](const char* name, std::uint64_t type, std::uint64_t size) {
        auto item = std::make_shared<fileInformation>();
        item->displayName = name;
        item->fileType = type;
        item->fileSize = size;
        return item;
    };
    // The folder has a size of 777 on purpose, so that adding it by mistake would change the
    // total.
    const FileInfoList shown{record("a", 0, 1000), record("b", 0, 24), record("sub", 1, 777)};
    // With nothing selected the text is the item count alone, with no selection part after it.
    EXPECT_EQ(SelectionSummary::text(shown, {}), LocalizedFormat::fill(L("word_items_count"), {"3"}));
    // One file and the folder: the size must be 1000. A result of 1777 would mean that the
    // folder's 777 had been added.
    const std::string both = SelectionSummary::text(shown, {shown[0], shown[2]});
    EXPECT_NE(both.find(AppDataManager::formatFileSize(1000)), std::string::npos);
    EXPECT_EQ(both.find(AppDataManager::formatFileSize(1777)), std::string::npos);
    // A folder alone has no size to show, not even a zero one.
    EXPECT_EQ(SelectionSummary::text(shown, {shown[2]}).find(AppDataManager::formatFileSize(0)), std::string::npos);
}

// Each column sorts by its own key both ways, the folders staying on top: names naturally,
// sizes by value, dates by the time they name (not their text), owners by name.
TEST(ListViewModelSort, EachColumnSortsByItsKeyWithFoldersOnTop)
{
    auto record = [](const char* name, std::uint64_t type, std::uint64_t size, const char* date, const char* owner) {
        auto item = std::make_shared<fileInformation>();
        item->displayName = name;
        item->fileType = type;
        item->fileSize = size;
        item->lastModifiedTime = date;
        item->ownername = owner;
        return item;
    };
    ListViewModel model;
    // The values make each key differ from plain text order. As text the dates would run Fri, Mon,
    // Sat, giving "file 10", "b", "File 9", while by time the year 2000 comes first and gives
    // "File 9", "b", "file 10". Passing true adds the ".." row above the four records.
    model.setRows({record("file 10", 0, 5, "Fri, 05 Mar 2013 07:08:09 GMT", "Bea"),
                   record("File 9", 0, 700, "Sat, 01 Jan 2000 00:00:00 GMT", "carl"),
                   record("zeta", 1, 0, "Sun, 01 Jan 2023 00:00:00 GMT", "Zed"),
                   record("b.fvrt", 0, 40, "Mon, 04 Mar 2013 07:08:09 GMT", "amy")},
                  true);
    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> names; // after ".." and the folder
    };
    // The owners carl, Bea and amy in descending order show that letter case is ignored there too;
    // a case-sensitive sort would put amy before Bea. The bookmark's ".fvrt" ending is not part of
    // the name shown, so it is expected as "b".
    const Case cases[] = {
        {ListViewModel::NameColumn, Qt::AscendingOrder, {"b", "File 9", "file 10"}},
        {ListViewModel::NameColumn, Qt::DescendingOrder, {"file 10", "File 9", "b"}},
        {ListViewModel::SizeColumn, Qt::AscendingOrder, {"file 10", "b", "File 9"}},
        {ListViewModel::SizeColumn, Qt::DescendingOrder, {"File 9", "b", "file 10"}},
        {ListViewModel::DateColumn, Qt::AscendingOrder, {"File 9", "b", "file 10"}},
        {ListViewModel::OwnerColumn, Qt::DescendingOrder, {"File 9", "file 10", "b"}},
    };
    // One model is sorted again and again, so each case starts from the order the previous one
    // left.
    for (const Case& c : cases) {
        model.sort(c.column, c.order);
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.order == Qt::AscendingOrder ? " up" : " down"));
        // The ".." row and four records. This stops the test on failure because the lines below
        // read rows up to 4.
        ASSERT_EQ(model.rowCount(), 5);
        EXPECT_EQ(model.index(0, 0).data().toString().toStdString(), "..");
        // The ".." row has no record behind it, so code that takes an item from a row must expect
        // null here.
        EXPECT_EQ(model.itemAt(0), nullptr);
        // By name "zeta" would come last in ascending order; it stays in row 1 because folders are
        // placed before files in both directions.
        EXPECT_EQ(model.index(1, 0).data().toString().toStdString(), "zeta");
        std::vector<std::string> names;
        for (int row = 2; row < 5; ++row)
            names.push_back(model.index(row, 0).data().toString().toStdString());
        EXPECT_EQ(names, c.names);
    }
}

// Names that tie in the loose order (letter case alone, leading zeros) keep one order whichever
// way the name column is sorted and whatever order the listing sent them in; the column view's
// rows, in the listing's order, agree with the list sorted by name.
TEST(ListViewModelSort, TiedNamesKeepTheirOrderInBothDirectionsAndBothViews)
{
    struct Case {
        const char* label;
        // The names as stored in the records, with any ".fvrt" ending, in ascending order.
        std::vector<std::string> up;
        // The names as displayed, without that ending. This is not the reverse of the ascending
        // list, because tied names keep their order among themselves.
        std::vector<std::string> down;
    };
    // In the first case "A.txt" and "a.txt" tie: descending moves "b.txt" to the front but leaves
    // the pair as it was. In the third, "f2" and "f02" tie as the number 2, and "F10" and "f10"
    // tie as 10, so the two pairs change places while each stays the same inside.
    const Case cases[] = {
        {"case variants", {"A.txt", "a.txt", "b.txt"}, {"b.txt", "A.txt", "a.txt"}},
        {"only variants", {"README", "ReadMe", "readme"}, {"README", "ReadMe", "readme"}},
        {"leading zeros", {"f2", "f02", "F10", "f10"}, {"F10", "f10", "f2", "f02"}},
        {"bookmarks", {"Plan", "plan.fvrt", "zoo"}, {"zoo", "Plan", "plan"}},
    };
    const auto namesOf = [](const ListViewModel& model) {
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.push_back(model.index(row, 0).data().toString().toStdString());
        return names;
    };
    for (const Case& c : cases) {
        std::vector<std::string> shownUp = c.up;
        // Turns stored names into displayed ones: "plan.fvrt" has nine characters and is cut to
        // the four of "plan". The length test keeps the start position passed to substr() within
        // the name.
        for (std::string& name : shownUp)
            if (name.size() > 5 && name.substr(name.size() - 5) == ".fvrt")
                name.resize(name.size() - 5);
        // The same names are given in both orders, so a result that merely kept the incoming order
        // of tied names would fail in one of the two rounds.
        for (const bool listedReversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.label << (listedReversed ? ", listed reversed" : ""));
            FileInfoList records;
            for (const std::string& name : c.up) {
                auto record = std::make_shared<fileInformation>();
                record->displayName = name;
                record->fileType = FileType::File;
                records.push_back(record);
            }
            if (listedReversed)
                std::reverse(records.begin(), records.end());
            ListViewModel model;
            // Passing false leaves out the ".." row, so the names read from row 0 onwards are the
            // records alone.
            model.setRows(records, false);
            // Ascending is repeated after descending to show that the order left by the previous
            // sort does not affect ties.
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
                model.sort(ListViewModel::NameColumn, order);
                EXPECT_EQ(namesOf(model), order == Qt::AscendingOrder ? shownUp : c.down);
            }
            // A stable sort keeps records that compare equal in their incoming order. Getting the
            // same result from both incoming orders therefore requires sortsBefore to decide the
            // ties itself.
            std::stable_sort(records.begin(), records.end(), StorageServiceLogic::sortsBefore);
            std::vector<std::string> listed;
            for (const FileInfoPtr& record : records)
                listed.push_back(*record->displayName);
            // Compared with the stored names, not the shortened ones, because these are read
            // straight from the records.
            EXPECT_EQ(listed, c.up);
        }
    }
}

} // namespace
} // namespace stowra::test
