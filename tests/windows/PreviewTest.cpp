// The preview pane of a selected file: which fields show for shared and own files.
#include <QLabel>

#include "platform/LocalizedStrings.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/LocalizedFormat.h"
#include "windows/PreviewController.h"

namespace stowra::test {
namespace {

// Takes one PreviewController through a shared record, that record once locked, and an own record,
// reading its widgets after each step. The helper below builds plain unlocked records; each stage
// sets what it needs on top. The records are shared pointers, so the lock is written straight into
// the record on display and refreshInfoView alone has to bring it to the labels.
FileInfoPtr file(const std::string& uk, const std::string& name)
{
    auto record = std::make_shared<fileInformation>();
    record->uk = uk;
    record->displayName = name;
    record->fullPath = "/" + name;
    record->fileSize = 2048;
    record->lastModifiedTime = "Sun, 06 Nov 1994 08:49:37 GMT";
    return record;
}

TEST_F(WindowsTest, PreviewShowsAccessAndLockOnlyForSharedFiles)
{
    PreviewController preview(data());
    FileInfoPtr shared = file("/SHAREFILE/Team/a.txt", "a.txt");
    shared->ownername = "Mori Ken";
    preview.setRepresentedObject(shared);
    // Qt reports a child as visible only while its ancestors are shown, so without this the
    // isVisible expectations below would fail.
    preview.view()->show();
    EXPECT_TRUE(preview._accressView->isVisible());
    EXPECT_TRUE(preview._lockAuthorView->isVisible());
    EXPECT_FALSE(preview._lockIconView->isVisible());
    // With no lock the line stays up with an empty name filled in; only the icon is hidden.
    EXPECT_EQ(preview._lockAuthorView->text().toStdString(), LocalizedFormat::fill(L("custom_lock_is"), {""}));
    EXPECT_EQ(preview._fileOwnerView->text().toStdString(), LocalizedFormat::fill(L("custom_owner2"), {"Mori Ken"}));
    EXPECT_EQ(preview._fileAuthorView->text().toStdString(), L("word_update_person_is2"));
    EXPECT_FALSE(preview._fileModifyTimeView->text().isEmpty());

    shared->lockUserId = "mori";
    shared->lockUserName = "Mori Ken";
    preview.refreshInfoView();
    EXPECT_TRUE(preview._lockIconView->isVisible());
    EXPECT_EQ(preview._lockAuthorView->text().toStdString(), LocalizedFormat::fill(L("custom_lock_is"), {"Mori Ken"}));

    FileInfoPtr own = file("/FILE/b.fvrt", "b.fvrt");
    // The name shown for a shortcut drops its extension: "b.fvrt" becomes "b".
    own->fileExt = FileKind::Shortcut;
    preview.setRepresentedObject(own);
    EXPECT_FALSE(preview._accressView->isVisible());
    EXPECT_FALSE(preview._lockAuthorView->isVisible());
    EXPECT_EQ(preview._fileNameView->text().toStdString(), LocalizedFormat::fill(L("custom_name"), {"b"}));

    // Only a double click opens.
    std::vector<FileInfoPtr> opened;
    preview.openFile = [&](const FileInfoPtr& record) { opened.push_back(record); };
    preview.doubleClick(1);
    EXPECT_TRUE(opened.empty());
    preview.doubleClick(2);
    ASSERT_EQ(opened.size(), 1u);
    // Compares pointers, so the handler must receive the very record on display, not an equal
    // copy.
    EXPECT_EQ(opened.front(), own);
}

} // namespace
} // namespace stowra::test
