// Drags inside the browser over a hand-made tree: what a drop would do, and the drag image.
#include <QMimeData>

#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"

namespace stowra::test {
namespace {

FileInfoPtr record(const std::string& name, const std::string& uk, bool folder)
{
    auto r = std::make_shared<fileInformation>();
    r->displayName = name;
    r->uk = uk;
    r->fullPath = "/" + name;
    r->fileType = folder ? 1 : 0;
    return r;
}

class BrowserDragTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        data().setRootNodeType(RootNodeType::MyFolder);
        data().rootNode()->replaceChildrens(
            {record("Docs", "/FOLDER/Docs", true), record("Backup", "/FOLDER/BackupFolder", true),
             record("a.txt", "/FILE/a.txt", false), record("b.txt", "/FILE/b.txt", false),
             record("c.txt", "/FILE/c.txt", false)});
        data().rootNode()->childrens()[1]->fullPath = "/BackupFolder";
        files().window()->show();
        files().browser()->loadColumnZero();
    }
    void TearDown() override
    {
        data().rootNode()->replaceChildrens({});
        WindowsTest::TearDown();
    }
    BrowserColumnList& column() { return *files().browser()->columnView(0); }
    std::unique_ptr<QMimeData> dragRows(const QList<int>& rows)
    {
        return std::unique_ptr<QMimeData>(column().dragData(rows));
    }
};

TEST_F(BrowserDragTest, ADropWithinTheDraggedColumnOnlyGoesIntoAFolder)
{
    const auto drag = dragRows({2});
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasFormat(FileWindowController::kInternalDragType));
    EXPECT_EQ(files()._draggedColumnIndex, 0);
    EXPECT_EQ(column().validateDrop(drag.get(), 0, Qt::CopyAction | Qt::MoveAction), Qt::MoveAction);   // onto Docs
    EXPECT_EQ(column().validateDrop(drag.get(), 3, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction); // onto b.txt
    EXPECT_EQ(column().validateDrop(drag.get(), -1, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(column().validateDrop(drag.get(), 1, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction); // backup
    // A folder never becomes an entry.
    const auto folderDrag = dragRows({0});
    EXPECT_EQ(column().validateDrop(folderDrag.get(), 0, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction);
    // Nothing in a format of ours or a local path: nothing to drop.
    QMimeData text;
    text.setText("hello");
    EXPECT_EQ(column().validateDrop(&text, 0, Qt::CopyAction), Qt::IgnoreAction);
}

TEST_F(BrowserDragTest, SeveralRowsCarryTheirCountAboveTheStandardImage)
{
    const QPixmap one = column().dragImage({2});
    const QPixmap three = column().dragImage({2, 3, 4});
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(three.isNull());
    EXPECT_EQ(one.height(), column().visualRect(column().model()->index(2, 0)).height());
    // The standard image of three rows is three rows high; the text adds its own line above.
    const int rows = 3 * one.height();
    EXPECT_GT(three.height(), rows);
    EXPECT_GE(three.width(), one.width());
}

} // namespace
} // namespace stowra::test
