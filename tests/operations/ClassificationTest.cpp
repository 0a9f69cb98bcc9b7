// The record rules of listings: kind codes, what is shown, the display order, path clean-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "CloudService/records/fileInformation.h"
#include "operations/StorageServiceLogic.h"

namespace stowra {
namespace {

// Type 1 makes a folder and 0 a file. Empty arguments leave their field as constructed, so a test
// can have a record without a key or path.
FileInfoPtr record(const std::string& name, std::uint64_t type = 0, const std::string& uk = "",
                   const std::string& fullPath = "")
{
    auto r = std::make_shared<fileInformation>();
    r->displayName = name;
    r->fileType = type;
    if (!uk.empty())
        r->uk = uk;
    if (!fullPath.empty())
        r->fullPath = fullPath;
    return r;
}

TEST(ClassificationTest, KindCodeFollowsTheLastExtensionIgnoringCase)
{
    // Only the text after the last dot of the last path segment counts: "a.tar.gz" is judged by
    // "gz", which has no code, and the dot in "dir.v2/plain" belongs to the folder. Unknown or
    // missing extensions give 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"Report.PDF", 8}, {"clip.WAV", 3},     {"voice.m4a", 3},  {"talk.mp3", 6},
        {"page.htm", 22},  {"README", 0},       {"a.tar.gz", 0},   {"photo.JPe", 2},
        {"notes.txt", 5},  {"deck.pptx", 14},   {"sheet.xlsx", 9}, {"data.csv", 24},
        {"x.ehtml", 23},   {"dir.v2/plain", 0}, {"dir/a.docx", 7}, {"trailingdot.", 0},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(StorageServiceLogic::getFileTypeByFileName(name), kind) << name;

    // The type outranks the name: the same "photos.jpg" gets 15 as a folder and 2 as a file.
    auto folder = record("photos.jpg", 1);
    StorageServiceLogic::setFileType(folder);
    EXPECT_EQ(folder->fileExt, 15);
    auto file = record("photos.jpg", 0);
    StorageServiceLogic::setFileType(file);
    EXPECT_EQ(file->fileExt, 2);
}

TEST(ClassificationTest, FilterHidesDotNamesAndFavouriteInternals)
{
    // The leading dot alone hides this record, which has neither key nor path.
    EXPECT_FALSE(StorageServiceLogic::filterFile(record(".DS_Store")));
    EXPECT_TRUE(StorageServiceLogic::filterFile(record("a.txt", 0, "/FILE/a.txt", "/a.txt")));
    // Inside the favourites only shortcuts are shown, and never a folder.
    EXPECT_TRUE(StorageServiceLogic::filterFile(
        record("a.txt.fvrt", 0, "/FOLDER/.Favorite./a.txt.fvrt", "/.Favorite./a.txt.fvrt")));
    EXPECT_FALSE(StorageServiceLogic::filterFile(record("a.txt", 0, "/FOLDER/.Favorite./a.txt", "/.Favorite./a.txt")));
    // The suffix is that of a shortcut, so only the folder type can be what hides it.
    EXPECT_FALSE(
        StorageServiceLogic::filterFile(record("x.fvrt", 1, "/FOLDER/.Favorite./x.fvrt", "/.Favorite./x.fvrt")));
}

TEST(ClassificationTest, FoldersComeFirstWithTheBackupFolderAheadThenNamesIgnoringCase)
{
    // The file "c" carries the backup folder's key. It comes ahead of the other files but stays
    // behind every folder, so the key counts only within its own kind.
    FileInfoList list = {record("b.txt"),
                         record("Zeta", 1),
                         record("A.txt"),
                         record("alpha", 1),
                         record("Backup", 1, "/FOLDER/BackupFolder"),
                         record("c", 0, "/FOLDER/BackupFolder")};
    std::stable_sort(list.begin(), list.end(), StorageServiceLogic::sortsBefore);
    std::vector<std::string> names;
    for (const auto& r : list)
        names.push_back(*r.get()->displayName);
    // In plain byte order "Zeta" would come before "alpha"; the result shows that case is ignored.
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "alpha", "Zeta", "c", "A.txt", "b.txt"}));

    // The order must not depend on which side is asked first.
    auto backup = record("zzz", 1, "/FOLDER/BackupFolder");
    auto other = record("aaa", 1);
    // By name "zzz" would come last, so only the backup rule can put it first. Both directions are
    // asked because std::stable_sort needs a comparison that is never true both ways.
    EXPECT_TRUE(StorageServiceLogic::sortsBefore(backup, other));
    EXPECT_FALSE(StorageServiceLogic::sortsBefore(other, backup));
    EXPECT_FALSE(StorageServiceLogic::sortsBefore(record("a"), record("z", 1)));
}

TEST(ClassificationTest, CorrectPathFoldsSlashRunsAfterTheFirstCharacter)
{
    // The first character is kept as it is and runs are folded only in the rest. "//x//y" is "/"
    // plus "/x//y" and becomes "//x/y", and "///" shrinks to "//" rather than "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/FILE//a///b.txt", "/FILE/a/b.txt"}, {"//x//y", "//x/y"}, {"///", "//"}, {"", ""},
        {"/FOLDER/a/b", "/FOLDER/a/b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StorageServiceLogic::correctPath(in), out) << in;
}

TEST(ClassificationTest, LockPathReplacesEveryFileSegment)
{
    // LOCK goes in front of the whole segment name, at each place it occurs, so SHAREFILE becomes
    // LOCKSHAREFILE. The match is case-sensitive, and a path with neither segment comes back
    // unchanged.
    EXPECT_EQ(StorageServiceLogic::lockPathForKey("/FILE/docs/FILE/a.txt"), "/LOCKFILE/docs/LOCKFILE/a.txt");
    EXPECT_EQ(StorageServiceLogic::lockPathForKey("/SHAREFILE/team/a.txt"), "/LOCKSHAREFILE/team/a.txt");
    EXPECT_EQ(StorageServiceLogic::lockPathForKey("/OTHER/a.txt"), "/OTHER/a.txt");
    EXPECT_EQ(StorageServiceLogic::lockPathForKey("/file/a.txt"), "/file/a.txt");
}

} // namespace
} // namespace stowra
