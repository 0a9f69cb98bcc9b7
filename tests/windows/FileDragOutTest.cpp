// A drag out of the browser offers the files themselves: asked for URLs, it downloads copies of
// the files (not folders) once, each into a folder of its own, against a storage server of its own.
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>

#include "operations/StorageServiceLogic.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"

namespace stowra::test {
namespace {

class FileDragOutTest : public SignedInWindowsTest {};

TEST_F(FileDragOutTest, DroppingOutsideGetsDownloadedCopiesOfTheFilesOnly)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(await([&](auto done) {
                  StorageServiceLogic::uploadFileByFile(localFile("memo.txt", "dragged out"), "/FILE", done);
              }),
              1);
    ASSERT_EQ(await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/box", done); }), 1);
    files().selectSideEntry(RootNodeType::MyFolder);
    ASSERT_TRUE(waitUntil([&] { return rowNamed("memo.txt") >= 0 && rowNamed("box") >= 0; }));

    std::unique_ptr<QMimeData> mime(
        browser().columnView(0)->dragData(QList<int>{rowNamed("memo.txt"), rowNamed("box")}));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasFormat(FileWindowController::kInternalDragType));
    ASSERT_TRUE(mime->hasUrls());
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 1);
    const std::filesystem::path copy = urls.front().toLocalFile().toStdString();
    EXPECT_EQ(copy.filename(), "memo.txt");
    std::ifstream in(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "dragged out");
    EXPECT_NE(copy.string().find("/drag-out/"), std::string::npos);
    EXPECT_EQ(mime->urls(), urls); // downloaded once
}

} // namespace
} // namespace stowra::test
