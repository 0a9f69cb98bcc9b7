#include "app/WatchList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WatchListTest : public ::testing::Test {
protected:
    std::string copy(const std::string& folderId, const std::string& name)
    {
        fs::path path = dir.path() / "file_cache" / folderId / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "downloaded";
        fs::last_write_time(path, fs::file_time_type::clock::now() - 60s);
        return path.string();
    }

    test::TempDir dir;
    WatchList list;
};

TEST_F(WatchListTest, AFileOpenedTwiceIsWatchedOnceWithTheSecondValues)
{
    std::string first = copy("F1", "a.txt");
    std::string second = copy("F2", "a.txt");
    ASSERT_TRUE(list.addWatchFile("/FILE/x/a.txt", "/FILE/x/a.txt", first, "t1", "0"));
    ASSERT_TRUE(list.addWatchFile("/FILE/x/a.txt", "/FILE/x/a.txt", second, "t2", "1"));
    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localPath, second);
    EXPECT_EQ(entries[0].timestamp, "t2");
    EXPECT_EQ(entries[0].editpermission, "1");
    EXPECT_EQ(entries[0].lastModified, fs::last_write_time(second));
}

TEST_F(WatchListTest, AnUnreadableCopyIsNotWatchedAndDropsTheOldEntry)
{
    std::string path = copy("F1", "a.txt");
    ASSERT_TRUE(list.addWatchFile("/FILE/a.txt", "/FILE/a.txt", path, std::nullopt, "0"));
    EXPECT_FALSE(list.addWatchFile("/FILE/a.txt", "/FILE/a.txt", path + ".gone", std::nullopt, "0"));
    EXPECT_TRUE(list.entries().empty());
}

TEST_F(WatchListTest, LookupByNameAndModification)
{
    std::string path = copy("F1", "report.txt");
    list.addWatchFile("/SHAREFILE/team/report.txt", "/SHAREFILE/team/report.txt", path, "t", "1");
    ASSERT_TRUE(list.getWatchInfoByUk("report.txt"));
    EXPECT_EQ(list.getWatchInfoByUk("team"), std::nullopt);
    EXPECT_FALSE(list.isModified("report.txt"));
    std::ofstream(path) << "edited";
    EXPECT_TRUE(list.isModified("report.txt"));
    EXPECT_FALSE(list.isModified("other.txt"));

    list.removeWatchFile("/SHAREFILE/team/report.txt");
    EXPECT_EQ(list.getWatchInfoByUk("report.txt"), std::nullopt);
}

TEST_F(WatchListTest, ChangesAreFoundByTheCopysPathAndTakenOnce)
{
    std::string path = copy("F1", "a.txt");
    list.addWatchFile("/FILE/x/a.txt", "/FILE/x/a.txt", path, "t", "0");
    fs::create_directory_symlink(dir.path() / "file_cache", dir.path() / "link");
    const std::string spellings[] = {path, (dir.path() / "file_cache" / "F1" / ".." / "F1" / "a.txt").string(),
                                     (dir.path() / "link" / "F1" / "a.txt").string()};
    for (const std::string& spelling : spellings)
        EXPECT_TRUE(list.entryForLocalPath(spelling)) << spelling;

    EXPECT_EQ(list.takeChange(path), std::nullopt); // not changed since it was opened
    std::ofstream(path) << "edited";
    auto change = list.takeChange(path);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->lastModified, fs::last_write_time(path));
    EXPECT_EQ(list.takeChange(path), std::nullopt);
    EXPECT_EQ(list.takeChange(copy("F2", "b.txt")), std::nullopt);
}

} // namespace
} // namespace stowra
