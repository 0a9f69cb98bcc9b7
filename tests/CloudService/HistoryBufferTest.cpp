/*
 * Checks how HistoryBuffer keeps its entries within a size limit and deletes the files of those it
 * drops. The fixture gives each test a temporary directory and a buffer with a limit of 100, and
 * entry creates real files, so an eviction shows in the list, in the total and on disk. Tests pass
 * clearBufferSize the size that needs room, and it evicts from the oldest entry on.
 */
#include "CloudService/engine/HistoryBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

class HistoryBufferTest : public testing::Test {
protected:
    // An entry of the given size whose archive and copy exist on disk.
    CmdCachePtr entry(const std::string& name, std::uint64_t size)
    {
        auto e = std::make_shared<CmdCache>();
        e->url = "/FILE/" + name;
        e->size = size;
        e->fileName = dir_.str() + "/" + name + ".cmd";
        e->attachFileName = dir_.str() + "/" + name;
        // Each file holds one byte whatever the size says, so the totals in the tests come from
        // the size field and not from the disk.
        std::ofstream(e->fileName) << "a";
        std::ofstream(*e->attachFileName) << "c";
        return e;
    }
    std::vector<std::string> urls() const
    {
        std::vector<std::string> result;
        for (const auto& e : index_.cmdCacheArray())
            result.push_back(e->url);
        return result;
    }

    test::TempDir dir_{"stowra-cache"};
    HistoryBuffer index_{100};
};

TEST_F(HistoryBufferTest, EvictsOnlyTheOldestThatIsNeeded)
{
    auto a = entry("a", 30), b = entry("b", 30), c = entry("c", 30);
    for (const auto& e : {a, b, c})
        index_.addCmdCache(e);
    EXPECT_EQ(index_.totalCacheSize(), 90u);
    // 90 held and 30 wanted make 120, which is over 100; without a it is 60 + 30, which fits, so b
    // and c stay.
    index_.clearBufferSize(30, nullptr);
    EXPECT_EQ(urls(), (std::vector<std::string>{"/FILE/b", "/FILE/c"}));
    EXPECT_EQ(index_.totalCacheSize(), 60u);
    EXPECT_FALSE(fs::exists(a->fileName));
    EXPECT_FALSE(fs::exists(*a->attachFileName));
    EXPECT_TRUE(fs::exists(b->fileName));
}

TEST_F(HistoryBufferTest, EntryInUseIsSkipped)
{
    auto a = entry("a", 30), b = entry("b", 30), c = entry("c", 30);
    a->isUsing = true;
    for (const auto& e : {a, b, c})
        index_.addCmdCache(e);
    // a is the oldest but in use, so b goes in its place, and 60 + 30 fits.
    index_.clearBufferSize(30, nullptr);
    EXPECT_EQ(urls(), (std::vector<std::string>{"/FILE/a", "/FILE/c"}));
    EXPECT_TRUE(fs::exists(a->fileName));
    EXPECT_FALSE(fs::exists(b->fileName));
}

TEST_F(HistoryBufferTest, RenewedEntryIsTakenOutButNotEvicted)
{
    auto a = entry("a", 30), b = entry("b", 30), c = entry("c", 30);
    for (const auto& e : {a, b, c})
        index_.addCmdCache(e);
    // Taking a out leaves 60, and 60 + 50 is still over 100, so b is evicted and 30 + 50 fits. The
    // files of a stay on disk because it is being renewed.
    index_.clearBufferSize(50, a);
    EXPECT_EQ(urls(), (std::vector<std::string>{"/FILE/c"})); // b had to go as well
    EXPECT_TRUE(fs::exists(a->fileName));
    EXPECT_EQ(index_.totalCacheSize(), 30u);
}

TEST_F(HistoryBufferTest, NothingFitsEvictsAllThatMay)
{
    auto a = entry("a", 30), b = entry("b", 30);
    b->isUsing = true;
    index_.addCmdCache(a);
    index_.addCmdCache(b);
    // 500 can never fit into 100, yet the call must end once only the entry in use is left.
    index_.clearBufferSize(500, nullptr);
    EXPECT_EQ(urls(), (std::vector<std::string>{"/FILE/b"}));
}

TEST_F(HistoryBufferTest, SearchAndClear)
{
    auto a = entry("a", 10);
    index_.addCmdCache(a);
    EXPECT_EQ(index_.searchByRemoteFileName("/FILE/a"), a);
    // Names must match as a whole; the entry /FILE/a is not found through a longer name that
    // starts with it.
    EXPECT_EQ(index_.searchByRemoteFileName("/FILE/a2"), nullptr);
    EXPECT_EQ(index_.searchByRemoteFileName(""), nullptr);
    index_.clearAllBuffer();
    EXPECT_TRUE(index_.cmdCacheArray().empty());
    EXPECT_EQ(index_.totalCacheSize(), 0u);
    EXPECT_FALSE(fs::exists(a->fileName));
}

} // namespace
} // namespace stowra
