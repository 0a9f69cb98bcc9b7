// Downloads against the fake: single files and their alerts, thumbnails, and the folder and
// selection downloads with their local-name rules.
#include "tests/operations/OperationFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CloudService/CloudServiceCommand.h"
#include "CloudService/ResultCode.h"
#include "operations/FailureCause.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace stowra::test {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloadTest : public OperationFixture {
protected:
    FileInfoPtr file(const std::string& name, const std::string& uk, std::size_t size)
    {
        auto record = makeRecord(name, uk);
        record->fileSize = size;
        return record;
    }

    int downloadItems(const FileInfoList& items, const TransferCommandListPtr& progress = nullptr)
    {
        return await([&](auto done) {
            StorageServiceLogic::downloadItemsToPath(items, dir.str(), progress, nullptr, done);
        });
    }

    TempDir dir;
};

TEST_F(DownloadTest, SingleDownloadAlertsFollowTheResultAndSparePageRenderings)
{
    struct Case {
        std::string path;
        int result;
        bool showError;
        std::string alert;
    };
    const Case cases[] = {
        {"/PDF/a.pdf?pageno=1", ResultCode::BeingUpdated, true, ""},
        {"/FILE/a.txt", ResultCode::BeingUpdated, true, L("message_file_updating_please_try_again") + "|"},
        {"/FILE/a.txt", ResultCode::NotFound, true, L("alert") + "|" + L("file_not_exist")},
        {"/FILE/a.txt", ResultCode::DeviceNotAuthorised, true, "|" + L("message_device_failed")},
        {"/FILE/a.txt", ResultCode::ServerError, true, L("warning") + "|" + L("download_file_failed")},
        {"/FILE/a.txt", ResultCode::ServerError, false, ""},
        {"/FILE/a.txt", ResultCode::Cancelled, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.result));
        alerts = std::make_shared<RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->script("get", {c.result});
        EXPECT_EQ(await([&](auto done) {
                      StorageServiceLogic::downloadFile(makeBytes(), c.path, 10, std::nullopt, std::nullopt,
                                                        c.showError, done);
                  }),
                  c.result);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    }
}

TEST_F(DownloadTest, AFailureAlertNamesTheCauseOfItsOwnFailureOnly)
{
    auto download = [&] {
        return await([&](auto done) {
            StorageServiceLogic::downloadFile(makeBytes(), "/FILE/a.txt", 10, std::nullopt, std::nullopt, true, done);
        });
    };
    fake->script("get", {ResultCode::Failure});
    fake->setError("get", ErrorValue{kCloudServiceErrorDomain, 2, "connection cut after 1500 bytes"});
    EXPECT_EQ(download(), ResultCode::Failure);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("warning") + "|" + L("download_file_failed") +
                                                      " (connection cut after 1500 bytes)"}));
    EXPECT_EQ(FailureCause::last(), (ErrorValue{kCloudServiceErrorDomain, 2, "connection cut after 1500 bytes"}));

    // A later failure of another kind does not borrow that cause.
    alerts = std::make_shared<RecordingAlertPresenter>();
    AlertView::setPresenter(alerts);
    fake->script("get", {ResultCode::NotFound});
    fake->setError("get", std::nullopt);
    fake->setStorageDetailErr(std::nullopt);  // as the adaptor does once the server answers
    EXPECT_EQ(download(), ResultCode::NotFound);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("alert") + "|" + L("file_not_exist")}));
}

TEST_F(DownloadTest, MemoryDownloadSendsSizeAndVersionStamp)
{
    fake->setRemoteFile("/FILE/My%20Docs/a.txt", bytesOf("hello"));
    auto record = file("a.txt", "/FILE/My Docs/a.txt", 5);
    record->timestamp = "1700000000000";
    std::optional<int> result;
    BytesPtr data;
    StorageServiceLogic::downloadFileToData(record, [&](int code, BytesPtr bytes) {
        result = code;
        data = bytes;
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::Success);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytesOf("hello"));
    const auto gets = fake->calls("get");
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0].options.at("timestamp").toText(), "1700000000000");
    EXPECT_EQ(gets[0].options.at("totalSize").toInteger(), 5);
    EXPECT_EQ(gets[0].applicationType, "file");
}

TEST_F(DownloadTest, OpeningReplacesTheOldCopyAndAServerNameNeverLeavesTheCache)
{
    fake->setRemoteFile("/FILE/a.txt", bytesOf("new"));
    auto record = file("a.txt", "/FILE/a.txt", 3);
    record->folderid = "F1";
    std::optional<int> result;
    std::string local;
    StorageServiceLogic::downloadFileToFile(record, [&](int code, const std::string& path) {
        result = code;
        local = path;
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::Success);
    EXPECT_EQ(fs::path(local).parent_path().filename(), "F1");
    EXPECT_EQ(readFile(local), "new");

    // The path comes back even when the download fails.
    fake->script("get", {ResultCode::NotFound});
    result.reset();
    StorageServiceLogic::downloadFileToFile(record, [&](int code, const std::string& path) {
        result = code;
        EXPECT_EQ(path, local);
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::NotFound);
    EXPECT_FALSE(fs::exists(local));  // the old copy was removed first

    for (const auto& [name, folder] : {std::pair<std::string, std::string>{"../../escape.txt", "F1"},
                                       {"a.txt", "../.."}, {"a.txt", "/etc"}}) {
        auto hostile = file(name, "/FILE/a.txt", 3);
        hostile->folderid = folder;
        fake->clearCalls();
        result.reset();
        EXPECT_FALSE(StorageServiceLogic::downloadFileToFile(hostile, [&](int code, const std::string&) { result = code; }));
        runUntil([&] { return result.has_value(); });
        EXPECT_EQ(*result, ResultCode::Failure);
        EXPECT_EQ(fake->callCount("get"), 0u);
    }
}

TEST_F(DownloadTest, ThumbnailPathsAreEscapedOnce)
{
    for (bool queued : {true, false}) {
        fake->clearCalls();
        std::optional<int> result;
        ThumbnailImagePtr image;
        auto record = file("my photo.png", "/FILE/my photo.png", 1000);
        auto done = [&](int code, ThumbnailImagePtr picture) {
            result = code;
            image = picture;
        };
        if (queued)
            StorageServiceLogic::downloadThumbnailImageWithQueue(record, 120, done);
        else
            StorageServiceLogic::downloadThumbnailImage(record, 120, done);
        runUntil([&] { return result.has_value(); });
        ASSERT_EQ(fake->callCount("get"), 1u);
        EXPECT_EQ(fake->calls("get")[0].path, "/FILE/my%20photo.png?thumbnail=120x120");
        EXPECT_FALSE(image);  // the fake has no bytes for it
    }
}

TEST_F(DownloadTest, UnsafeServerNamesAreReportedAndNeverWritten)
{
    // Names starting with "." are hidden anyway; these would climb out or be absolute.
    fake->setListing("/FOLDER/Docs", {file("x/../../evil.txt", "/FILE/Docs/e1", 1), file("/tmp/evil.txt", "/FILE/Docs/e2", 1),
                                      file("ok.txt", "/FILE/Docs/ok.txt", 2), file("ok.txt", "/FILE/Docs/ok2", 2)});
    fake->setRemoteFile("/FILE/Docs/ok.txt", bytesOf("ok"));
    auto docs = makeRecord("Docs", "/FOLDER/Docs", true);
    auto progress = std::make_shared<TransferCommandList>();
    EXPECT_EQ(downloadItems({docs, file("..", "/FILE/dotdot", 1)}, progress), ResultCode::Success);
    EXPECT_EQ(readFile(dir.path() / "Docs" / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "Docs" / "x"));
    EXPECT_EQ(fake->callCount("get"), 1u);
    EXPECT_EQ(progress->size(), 2u);  // the listing and the one get
    ASSERT_EQ(alerts->alerts().size(), 1u);
    const std::string listed = alerts->alerts()[0].informativeText;
    EXPECT_EQ(alerts->alerts()[0].messageText, L("message_download_items_skipped"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3);  // four items, one per line
    for (const char* name : {"x/../../evil.txt", "/tmp/evil.txt", "/FOLDER/Docs/ok.txt", ".."})
        EXPECT_NE(listed.find(name), std::string::npos) << name;
}

TEST_F(DownloadTest, AnExistingLocalFileIsReplacedOnlyWhenTheUserAgrees)
{
    fake->setRemoteFile("/FILE/a.txt", bytesOf("server"));
    std::ofstream(dir.path() / "a.txt") << "mine";
    questions->script({1});
    EXPECT_EQ(downloadItems({file("a.txt", "/FILE/a.txt", 6)}), ResultCode::Success);
    EXPECT_EQ(readFile(dir.path() / "a.txt"), "mine");
    EXPECT_EQ(fake->callCount("get"), 0u);
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].informativeText, "a.txt");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_NE(alerts->alerts()[0].informativeText.find("a.txt"), std::string::npos);

    questions->script({0});
    EXPECT_EQ(downloadItems({file("a.txt", "/FILE/a.txt", 6)}), ResultCode::Success);
    EXPECT_EQ(readFile(dir.path() / "a.txt"), "server");
}

TEST_F(DownloadTest, ASelectedFolderThatExistsLocallyStopsBeforeAnyFileIsFetched)
{
    fake->setListing("/FOLDER/One", {file("1.txt", "/FILE/One/1.txt", 1)});
    fs::create_directory(dir.path() / "Two");
    EXPECT_EQ(downloadItems({makeRecord("One", "/FOLDER/One", true), makeRecord("Two", "/FOLDER/Two", true),
                             file("x.txt", "/FILE/x.txt", 1)}),
              ResultCode::Conflict);
    EXPECT_TRUE(fs::is_directory(dir.path() / "One"));
    EXPECT_EQ(fake->callCount("get"), 0u);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("message_folder_exist") + "|"}));
}

TEST_F(DownloadTest, FolderDownloadStopsAtTheFirstFailedFileAndKeepsAFailedListingEmpty)
{
    fake->setListing("/FOLDER/T", {makeRecord("Empty", "/FOLDER/T/Empty", true), file("a", "/FILE/T/a", 1),
                                   file("b", "/FILE/T/b", 1), file("c", "/FILE/T/c", 1)});
    fake->setRemoteFile("/FILE/T/a", bytesOf("a"));
    fake->script("ls", {ResultCode::Success, ResultCode::NetworkUnreachable});
    fake->script("get", {ResultCode::Success, ResultCode::NotFound});
    auto progress = std::make_shared<TransferCommandList>();
    const fs::path target = dir.path() / "T";
    const int result = await([&](auto done) {
        StorageServiceLogic::downloadFolderToPath(target.string(), "/FOLDER/T", progress, nullptr, done);
    });
    EXPECT_EQ(result, ResultCode::NotFound);
    EXPECT_TRUE(fs::is_directory(target / "Empty"));
    EXPECT_EQ(readFile(target / "a"), "a");
    const auto commands = progress->snapshot();
    ASSERT_EQ(commands.size(), 5u);  // two listings, three gets
    EXPECT_EQ(commands[4]->commandRes, ResultCode::NotRun);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("warning") + "|" + L("download_file_failed")}));

    // The same target again: it exists now.
    EXPECT_EQ(await([&](auto done) {
                  StorageServiceLogic::downloadFolderToPath(target.string(), "/FOLDER/T", nullptr, nullptr, done);
              }),
              ResultCode::Conflict);
}

} // namespace
} // namespace stowra::test
