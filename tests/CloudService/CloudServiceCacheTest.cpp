// The download cache as the engine uses it around get.
#include "CloudService/engine/CloudService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/engine/HistoryBuffer.h"
#include "CloudService/records/ResultCode.h"
#include "tests/support/EngineFixture.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using test::FakeStorageAdaptor;

// A missing file reads as empty, so a comparison with the expected content fails instead of
// throwing.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs get through the engine with the cache on and one five-byte remote file. Where the fake is
// scripted to answer NotModified, the content has to come from the cache; an unscripted get
// downloads the file.
class CloudServiceCacheTest : public test::EngineFixture {
protected:
    void SetUp() override
    {
        // The fake exists before the base SetUp, so its configuration can be set first. 104857600
        // bytes is far above what these tests store.
        fake_->config()->useCache = 1;
        fake_->config()->maxCacheSize = 104857600;
        EngineFixture::SetUp();
        fake_->setRemoteFile("/FILE/a.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
        signIn();
    }
    // The timestamp option is in milliseconds and becomes the date of the cache entry in whole
    // seconds: 1700000000123 gives 1700000000, which the next get passes on as lastGetDate.
    CloudServiceCommandPtr fileGet(const std::string& local)
    {
        auto get = CommandFactory::makeGetCommand(local, "/FILE/a.txt", makeBytes());
        get->applicationType = "file";
        get->inputParameter->cmdOption = makeOptions({{"timestamp", "1700000000123"}});
        return run(get);
    }
};

TEST_F(CloudServiceCacheTest, DownloadIsMovedIntoTheCacheAndServedAfterNotModified)
{
    const std::string local = home() + "/a.txt";
    auto first = fileGet(local);
    ASSERT_EQ(first->commandRes, ResultCode::Success);
    auto moved = optionText(first->outputParameter->cmdOption, "LocalFileMoved");
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(readFile(*moved), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(fs::path(*moved).parent_path().parent_path(), fs::path(home() + "/tmp/CacheFile"));
    auto entries = engine_->cacheIndex().cmdCacheArray();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->url, "/FILE/a.txt");
    EXPECT_EQ(entries[0]->date, TimePoint(std::chrono::seconds(1700000000)));
    // An entry's size counts its archive file plus the five bytes of the moved download.
    EXPECT_EQ(entries[0]->size, fs::file_size(entries[0]->fileName) + 5);
    EXPECT_FALSE(entries[0]->isUsing);

    // The fake now reports no change, yet the caller must get Success and the path of the same
    // cached copy.
    fake_->script("get", {ResultCode::NotModified});
    auto second = fileGet(local);
    EXPECT_EQ(second->commandRes, ResultCode::Success);
    EXPECT_EQ(fake_->calls("get").back().lastGetDate, TimePoint(std::chrono::seconds(1700000000)));
    EXPECT_EQ(optionText(second->outputParameter->cmdOption, "LocalFileMoved"), moved);
    EXPECT_FALSE(engine_->cacheIndex().cmdCacheArray()[0]->isUsing);
}

TEST_F(CloudServiceCacheTest, RenewedEntryReplacesItsOldFiles)
{
    auto first = fileGet(home() + "/a.txt");
    // Both paths are noted now, because the second download replaces the entry that leads to them.
    const std::string oldCopy = *optionText(first->outputParameter->cmdOption, "LocalFileMoved");
    const std::string oldArchive = engine_->cacheIndex().cmdCacheArray()[0]->fileName;
    auto second = fileGet(home() + "/a.txt");
    ASSERT_EQ(second->commandRes, ResultCode::Success);
    ASSERT_EQ(engine_->cacheIndex().cmdCacheArray().size(), 1u);
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_FALSE(fs::exists(oldArchive));
    // A total that still counted the replaced files would be larger than the one entry left.
    EXPECT_EQ(engine_->cacheIndex().totalCacheSize(), engine_->cacheIndex().cmdCacheArray()[0]->size);
}

TEST_F(CloudServiceCacheTest, NotModifiedWithoutACachedCopyGives18)
{
    // Nothing is cached yet, so there is no copy to serve. Further down the entry exists but its
    // archive has been deleted, and the result is the same.
    fake_->script("get", {ResultCode::NotModified});
    EXPECT_EQ(fileGet(home() + "/a.txt")->commandRes, ResultCode::CachedCopyMissing);

    fileGet(home() + "/a.txt");
    fs::remove(engine_->cacheIndex().cmdCacheArray()[0]->fileName);
    fake_->script("get", {ResultCode::NotModified});
    EXPECT_EQ(fileGet(home() + "/a.txt")->commandRes, ResultCode::CachedCopyMissing);
}

TEST_F(CloudServiceCacheTest, MemoryDownloadIsServedFromTheArchivedData)
{
    // Each call builds a new command with a fresh buffer and no local name, so the second result
    // cannot be left over from the first.
    auto get = [&] {
        auto c = CommandFactory::makeGetCommand("", "/FILE/a.txt", makeBytes());
        c->applicationType = "file";
        return run(c);
    };
    ASSERT_EQ(get()->commandRes, ResultCode::Success);
    fake_->script("get", {ResultCode::NotModified});
    auto cached = get();
    EXPECT_EQ(cached->commandRes, ResultCode::Success);
    EXPECT_EQ(*cached->outputParameter->memoryData, (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(CloudServiceCacheTest, CacheIsBypassedWhenOffOrNotAllowed)
{
    // Each case differs from the cacheable setting (1, true, "file") in one value.
    struct Case {
        const char* name;
        int useCache;
        bool canUse;
        const char* appType;
    } cases[] = {
        {"switched off", 0, true, "file"}, {"command refuses", 1, false, "file"}, {"folder", 1, true, "folder"}};
    for (const auto& c : cases) {
        // Set on each pass, since the config is shared and the first case turns the cache off.
        fake_->config()->useCache = c.useCache;
        const std::string local = home() + "/plain.txt";
        auto get = CommandFactory::makeGetCommand(local, "/FILE/a.txt", makeBytes());
        get->isCanUseCache = c.canUse;
        get->applicationType = c.appType;
        run(get);
        EXPECT_EQ(get->commandRes, ResultCode::Success) << c.name;
        EXPECT_TRUE(fs::exists(local)) << c.name;
        EXPECT_TRUE(engine_->cacheIndex().cmdCacheArray().empty()) << c.name;
        EXPECT_FALSE(fake_->calls("get").back().lastGetDate.has_value()) << c.name;
        // A file left here would satisfy the next pass's exists check without a download.
        fs::remove(local);
    }
}

} // namespace
} // namespace stowra
