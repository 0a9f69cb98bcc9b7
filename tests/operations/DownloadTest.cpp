// Downloads against the fake: single files and their alerts, thumbnails, and the folder and
// selection downloads with their local-name rules.
#include "tests/operations/OperationFixture.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/ErrorValue.h"
#include "CloudService/records/ResultCode.h"
#include "operations/FailureCause.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileText.h"

namespace fs = std::filesystem;

namespace stowra::test {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each test gets its own object of this class, so the directory and the fake's scripts of one case
// do not reach the next. The tests set up what the fake answers, run one download to its callback,
// then check the result, the requests the fake recorded, the local files and the alerts.
class DownloadTest : public OperationFixture {
protected:
    // The size given here is only what the record claims. The bytes come separately from
    // setRemoteFile, so a test that wants a matching download has to keep the two in step.
    FileInfoPtr file(const std::string& name, const std::string& uk, std::size_t size)
    {
        auto record = makeRecord(name, uk);
        record->fileSize = size;
        return record;
    }

    TransferOutcome downloadItems(const FileInfoList& items, const TransferCommandListPtr& progress = nullptr)
    {
        return awaitTransfer(
            [&](auto done) { StorageServiceLogic::downloadItemsToPath(items, dir.str(), progress, nullptr, done); });
    }

    // Leaves out the reason text, which can depend on the platform, and keeps the order of the
    // list, so a comparison also checks the order in which items were reported.
    static std::vector<std::pair<std::string, int>> pathsAndCodes(const MissingItems& missing)
    {
        std::vector<std::pair<std::string, int>> listed;
        for (const MissingItem& item : missing)
            listed.emplace_back(item.path, item.code);
        return listed;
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
    // An expected alert is written as its message, "|" and its informative text; an empty string
    // means no alert at all. Cases differ in one thing where they can: the two BeingUpdated rows
    // differ in the path, where "?pageno=1" keeps the alert away, and the two ServerError rows
    // differ only in showError. Cancelled stays silent even with showError set.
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
        // A new presenter for each case, installed before the download starts, so alertTexts()
        // holds only what this case raised.
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->script("get", {c.result});
        EXPECT_EQ(await([&](auto done) {
                      StorageServiceLogic::downloadFile(makeBytes(), c.path, 10, std::nullopt, std::nullopt,
                                                        c.showError, done);
                  }),
                  c.result);
        // An empty expectation has to become an empty list; a list holding one empty string would
        // ask for an alert without text.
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
    // The error's text is what the alert shows in parentheses after the general message, and the
    // same value must still be readable from FailureCause after the callback.
    fake->setError("get", ErrorValue{kCloudServiceErrorDomain, 2, "connection cut after 1500 bytes"});
    EXPECT_EQ(download(), ResultCode::Failure);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("warning") + "|" + L("download_file_failed") +
                                                      " (connection cut after 1500 bytes)"}));
    EXPECT_EQ(FailureCause::last(), (ErrorValue{kCloudServiceErrorDomain, 2, "connection cut after 1500 bytes"}));

    // A later failure of another kind does not borrow that cause.
    alerts = std::make_shared<test::RecordingAlertPresenter>();
    AlertView::setPresenter(alerts);
    fake->script("get", {ResultCode::NotFound});
    // Takes away the error attached to "get", so the second failure brings no cause of its own.
    // The alert must then show just its own text and not the cause left from the first download.
    fake->setError("get", std::nullopt);
    fake->setStorageDetailErr(std::nullopt); // as the adaptor does once the server answers
    EXPECT_EQ(download(), ResultCode::NotFound);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("alert") + "|" + L("file_not_exist")}));
}

TEST_F(DownloadTest, ADownloadCallsBackAfterAnotherFixtureInstalledItsOwnMainQueue)
{
    // What a fixture of another kind leaves between two cases of this one when the binary runs whole.
    TearDown();
    // Installed between TearDown and SetUp on purpose: SetUp has to put the fixture's own queue
    // back even when another one is already in place, or the callback awaited below might not
    // arrive.
    MainQueue::setInstance(std::make_shared<RunLoopMainQueue>());
    // Also pairs with the TearDown called by hand, because the framework runs TearDown once more
    // after the test body.
    SetUp();
    fake->setRemoteFile("/FILE/a.txt", bytesOf("hello"));
    EXPECT_EQ(await([&](auto done) {
                  StorageServiceLogic::downloadFile(makeBytes(), "/FILE/a.txt", 5, std::nullopt, std::nullopt, true,
                                                    done);
              }),
              ResultCode::Success);
    EXPECT_EQ(alertTexts(), std::vector<std::string>{});
}

TEST_F(DownloadTest, MemoryDownloadSendsSizeAndVersionStamp)
{
    // Stored under the escaped path while the record below holds a plain space. The bytes are
    // found only if the download escapes the path exactly once; a second pass would turn "%20"
    // into "%2520".
    fake->setRemoteFile("/FILE/My%20Docs/a.txt", bytesOf("hello"));
    auto record = file("a.txt", "/FILE/My Docs/a.txt", 5);
    record->timestamp = "1700000000000";
    // Optional, so that "not called back yet" stays distinct from every result code; runUntil
    // waits on that.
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
    // Stops the test here if nothing was requested, since the lines below index the first call.
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0].options.at("timestamp").toText(), "1700000000000");
    EXPECT_EQ(gets[0].options.at("totalSize").toInteger(), 5);
    EXPECT_EQ(gets[0].applicationType, "file");
}

TEST_F(DownloadTest, OpeningReplacesTheOldCopyAndAServerNameNeverLeavesTheCache)
{
    fake->setRemoteFile("/FILE/a.txt", bytesOf("new"));
    auto record = file("a.txt", "/FILE/a.txt", 3);
    // The folder id becomes the directory that directly holds the local copy, as the parent_path
    // check below shows.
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
    EXPECT_EQ(test::fileText(local), "new");

    // The path comes back even when the download fails.
    fake->script("get", {ResultCode::NotFound});
    // Without the reset, runUntil would see the first download's result and return before the
    // second callback had run.
    result.reset();
    StorageServiceLogic::downloadFileToFile(record, [&](int code, const std::string& path) {
        result = code;
        EXPECT_EQ(path, local);
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::NotFound);
    EXPECT_FALSE(fs::exists(local)); // the old copy was removed first

    // One bad part at a time: a name that climbs out of a good folder, then a good name with a
    // folder id that climbs, then one with an absolute folder id. The absolute one matters because
    // joining an absolute path with fs::path drops the base in front of it.
    for (const auto& [name, folder] :
         {std::pair<std::string, std::string>{"../../escape.txt", "F1"}, {"a.txt", "../.."}, {"a.txt", "/etc"}}) {
        auto hostile = file(name, "/FILE/a.txt", 3);
        hostile->folderid = folder;
        // Forgets the gets of the earlier downloads, so the count of 0 below speaks for this pair
        // alone.
        fake->clearCalls();
        result.reset();
        // A refusal is told twice, by the false return and by Failure through the callback, so a
        // caller that only waits for the callback still gets an answer.
        EXPECT_FALSE(
            StorageServiceLogic::downloadFileToFile(hostile, [&](int code, const std::string&) { result = code; }));
        runUntil([&] { return result.has_value(); });
        EXPECT_EQ(*result, ResultCode::Failure);
        EXPECT_EQ(fake->callCount("get"), 0u);
    }
}

TEST_F(DownloadTest, ThumbnailPathsAreEscapedOnce)
{
    // Both entry points must send the same single request: the space becomes "%20", the "?" of the
    // query stays as it is, and the size 120 becomes "120x120".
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
        EXPECT_FALSE(image); // the fake has no bytes for it
    }
}

TEST_F(DownloadTest, UnsafeServerNamesAreLeftOutListedAndNeverWritten)
{
    // Names starting with "." are hidden anyway; these would climb out or be absolute.
    fake->setListing("/FOLDER/Docs",
                     {file("x/../../evil.txt", "/FILE/Docs/e1", 1), file("/tmp/evil.txt", "/FILE/Docs/e2", 1),
                      file("ok.txt", "/FILE/Docs/ok.txt", 2), file("ok.txt", "/FILE/Docs/ok2", 2)});
    // Only the first of the two "ok.txt" entries has bytes. The second has another server path but
    // the same local name, so it must end as a Conflict and not overwrite the first.
    fake->setRemoteFile("/FILE/Docs/ok.txt", bytesOf("ok"));
    auto docs = makeRecord("Docs", "/FOLDER/Docs", true);
    auto progress = std::make_shared<TransferCommandList>();
    const auto outcome = downloadItems({docs, file("..", "/FILE/dotdot", 1)}, progress);
    EXPECT_EQ(outcome.result, ResultCode::Failure);
    // Items found in a folder are listed as the folder's path, "/" and the server name unchanged,
    // which gives the double slash before "tmp". The item selected directly is listed by its own
    // server path.
    EXPECT_EQ(pathsAndCodes(outcome.missing),
              (std::vector<std::pair<std::string, int>>{{"/FOLDER/Docs/x/../../evil.txt", ResultCode::Failure},
                                                        {"/FOLDER/Docs//tmp/evil.txt", ResultCode::Failure},
                                                        {"/FOLDER/Docs/ok.txt", ResultCode::Conflict},
                                                        {"/FILE/dotdot", ResultCode::Failure}}));
    for (const MissingItem& item : outcome.missing)
        EXPECT_FALSE(item.reason.empty()) << item.path;
    EXPECT_EQ(test::fileText(dir.path() / "Docs" / "ok.txt"), "ok");
    // Seen from Docs, "x/.." cancels out and the second ".." leaves Docs, so the first name would
    // land here, directly in the target directory.
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "Docs" / "x"));
    // Refused names and the duplicate cost no request; only the first "ok.txt" is fetched.
    EXPECT_EQ(fake->callCount("get"), 1u);
    EXPECT_EQ(progress->size(), 2u); // the listing and the one get
    // Four items are missing, but they share one alert, with the summary as its informative text.
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, L("message_download_items_skipped"));
    EXPECT_EQ(alerts->alerts()[0].informativeText, MissingItem::summary(outcome.missing));
}

TEST_F(DownloadTest, AnExistingLocalFileIsReplacedOnlyWhenTheUserAgrees)
{
    fake->setRemoteFile("/FILE/a.txt", bytesOf("server"));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // download looks at it.
    std::ofstream(dir.path() / "a.txt") << "mine";
    // Answer 1 keeps the local file and answer 0, scripted further down, replaces it. The question
    // comes before the request, so a declined file is not fetched.
    questions->script({1});
    // Keeping the local file is the user's choice, not a failure.
    const auto declined = downloadItems({file("a.txt", "/FILE/a.txt", 6)});
    EXPECT_EQ(declined.result, ResultCode::Success);
    EXPECT_TRUE(declined.missing.empty());
    EXPECT_EQ(test::fileText(dir.path() / "a.txt"), "mine");
    EXPECT_EQ(fake->callCount("get"), 0u);
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].informativeText, "a.txt");
    EXPECT_TRUE(alerts->alerts().empty());

    // A local folder of that name is never replaced: that file is missing.
    fs::create_directory(dir.path() / "b.txt");
    const auto blocked = downloadItems({file("b.txt", "/FILE/b.txt", 1)});
    EXPECT_EQ(blocked.result, ResultCode::Failure);
    ASSERT_EQ(blocked.missing.size(), 1u);
    EXPECT_EQ(blocked.missing[0].path, "/FILE/b.txt");
    // The item carries Conflict while the whole download reports Failure; a selected folder that
    // exists locally instead makes Conflict the overall result.
    EXPECT_EQ(blocked.missing[0].code, ResultCode::Conflict);

    questions->script({0});
    const auto agreed = downloadItems({file("a.txt", "/FILE/a.txt", 6)});
    EXPECT_EQ(agreed.result, ResultCode::Success);
    EXPECT_TRUE(agreed.missing.empty());
    EXPECT_EQ(test::fileText(dir.path() / "a.txt"), "server");
}

TEST_F(DownloadTest, ASelectedFolderThatExistsLocallyStopsBeforeAnyFileIsFetched)
{
    fake->setListing("/FOLDER/One", {file("1.txt", "/FILE/One/1.txt", 1)});
    fs::create_directory(dir.path() / "Two");
    const auto outcome = downloadItems({makeRecord("One", "/FOLDER/One", true), makeRecord("Two", "/FOLDER/Two", true),
                                        file("x.txt", "/FILE/x.txt", 1)});
    EXPECT_EQ(outcome.result, ResultCode::Conflict);
    // Only the folder that caused the stop is listed. The files that were not fetched because of
    // it, "1.txt" and "x.txt", do not appear.
    EXPECT_EQ(pathsAndCodes(outcome.missing),
              (std::vector<std::pair<std::string, int>>{{"/FOLDER/Two", ResultCode::Conflict}}));
    // One comes before Two in the selection, so its directory has already been made when Two ends
    // the run, and it stays.
    EXPECT_TRUE(fs::is_directory(dir.path() / "One"));
    EXPECT_EQ(fake->callCount("get"), 0u);
    EXPECT_EQ(alertTexts(),
              (std::vector<std::string>{L("message_folder_exist") + "\n" + outcome.missing[0].describe() + "|"}));
}

TEST_F(DownloadTest, FolderDownloadGoesOnPastAFailedListingAndALocalRefusalButStopsAtAServerFailure)
{
    const std::string tooLong(300, 'n'); // no local file system takes a name this long
    fake->setListing("/FOLDER/T", {makeRecord("Empty", "/FOLDER/T/Empty", true), file("a", "/FILE/T/a", 1),
                                   file(tooLong, "/FILE/T/long", 1), file("c", "/FILE/T/c", 1),
                                   file("d", "/FILE/T/d", 1), file("e", "/FILE/T/e", 1)});
    // "long" and "e" have bytes on the fake too, so their absence locally comes from the
    // download's own rules and not from a missing remote file. "d" has none.
    for (const char* name : {"a", "long", "c", "e"})
        fake->setRemoteFile(std::string("/FILE/T/") + name, bytesOf(name));
    // The first answer is for T itself, the second for its subfolder Empty. The error set below
    // supplies the reason expected for Empty.
    fake->script("ls", {ResultCode::Success, ResultCode::NetworkUnreachable});
    fake->setError("ls", ErrorValue{kCloudServiceErrorDomain, 3, "no route to host"});
    // The name no local file system takes fails before its request is sent: "a" and "c" are
    // fetched, "d" is not found.
    fake->script("get", {ResultCode::Success, ResultCode::Success, ResultCode::NotFound});
    auto progress = std::make_shared<TransferCommandList>();
    // Only named here, not created: the download makes this directory itself and answers Conflict
    // if it already exists.
    const fs::path target = dir.path() / "T";
    const auto outcome = awaitTransfer([&](auto done) {
        StorageServiceLogic::downloadFolderToPath(target.string(), "/FOLDER/T", progress, nullptr, done);
    });
    // The server failure that stopped the run decides the overall result, not the earlier failed
    // listing or the local refusal.
    EXPECT_EQ(outcome.result, ResultCode::NotFound);
    EXPECT_TRUE(fs::is_directory(target / "Empty"));
    EXPECT_EQ(test::fileText(target / "a"), "a");
    EXPECT_EQ(test::fileText(target / "c"), "c");
    EXPECT_FALSE(fs::exists(target / "e"));
    // Must hold before the entries are indexed below. "e" follows the failure of "d" and is listed
    // as Cancelled because it was not tried.
    ASSERT_EQ(pathsAndCodes(outcome.missing),
              (std::vector<std::pair<std::string, int>>{{"/FOLDER/T/Empty", ResultCode::NetworkUnreachable},
                                                        {"/FOLDER/T/" + tooLong, ResultCode::Failure},
                                                        {"/FOLDER/T/d", ResultCode::NotFound},
                                                        {"/FOLDER/T/e", ResultCode::Cancelled}}));
    EXPECT_EQ(outcome.missing[0].reason, "no route to host");
    // Asked from the library rather than written out, since the wording for ENAMETOOLONG differs
    // between platforms.
    EXPECT_EQ(outcome.missing[1].reason, std::generic_category().message(ENAMETOOLONG));
    const auto commands = progress->snapshot();
    ASSERT_EQ(commands.size(), 7u); // two listings, five gets
    // Positions 0 and 1 are the listings and 2 to 6 the gets for "a", the long name, "c", "d" and
    // "e". Every file has a command, even one that was not sent, so index 6 is "e": NotRun as a
    // command, Cancelled as a missing item.
    EXPECT_EQ(commands[6]->commandRes, ResultCode::NotRun);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("warning") + "|" + L("download_file_failed") + "\n" +
                                                      MissingItem::summary(outcome.missing)}));

    // The same target again: it exists now.
    EXPECT_EQ(awaitTransfer([&](auto done) {
                  StorageServiceLogic::downloadFolderToPath(target.string(), "/FOLDER/T", nullptr, nullptr, done);
              }).result,
              ResultCode::Conflict);
}

TEST_F(DownloadTest, MissingItemsAreSummarisedByTheFirstFewAndACount)
{
    MissingItems items;
    // Only the first item has a reason, so both forms of a line are covered: with the reason in
    // parentheses and without any.
    for (int i = 0; i < 7; ++i)
        items.push_back({"/FOLDER/f" + std::to_string(i), ResultCode::NotFound, i == 0 ? "gone" : ""});
    // With a limit of 5, the items f0 to f4 get a line each and the remaining 7 - 5 = 2 go into
    // the count line. That makes six lines, separated by five line breaks with none at the end.
    const std::string summary = MissingItem::summary(items, 5);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 5); // five items and the count line
    EXPECT_EQ(summary.substr(0, summary.find('\n')), "/FOLDER/f0: " + L("message_cli_result_9") + " (gone)");
    EXPECT_NE(summary.find(LocalizedStrings::fill(L("message_transfer_more_items_missing"), "2")), std::string::npos);
    EXPECT_EQ(summary.find("/FOLDER/f5"), std::string::npos);
    // A single item gives just its own line: no count, no line break and no empty parentheses.
    EXPECT_EQ(MissingItem::summary({items[1]}), "/FOLDER/f1: " + L("message_cli_result_9"));
}

} // namespace
} // namespace stowra::test
