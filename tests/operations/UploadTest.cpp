// Upload command lists from local trees, the run of a list, and the watched-file upload queue.
#include "tests/operations/OperationFixture.h"
#include "CloudService/records/Path.h"
#include "tests/support/PollUntil.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "operations/ReuploadConflictQuestion.h"
#include "tests/operations/TransferSlotCount.h"
#include "operations/WatchedFileUploadBridge.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace stowra::test {
namespace {

// Missing parent folders are created first, because an ofstream cannot open a file in a folder
// that does not exist. An existing file is truncated, so a second call replaces its content. The
// temporary stream closes at the end of its statement, so the bytes are handed to the file system
// before the function returns.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class UploadTest : public OperationFixture {
protected:
    void SetUp() override
    {
        OperationFixture::SetUp();
        // These two names come back in the tests as the "owner" and "ownername" options of a new
        // upload, and the user name also as "author" of a replacement.
        OperationFrame::config()->userName = "alice";
        OperationFrame::config()->fullName = "Alice A.";
    }

    // Photos/{a.jpg, .hidden, 2024/b c.jpg} plus a link back into the tree and one outside it.
    fs::path makePhotos()
    {
        const fs::path photos = dir.path() / "Photos";
        writeFile(photos / "a.jpg", "A");
        writeFile(photos / ".hidden", "H");
        // The space in the name checks the encoding of server paths: this file has to arrive as
        // "b%20c.jpg" under "2024".
        writeFile(photos / "2024" / "b c.jpg", "BB");
        // This link leads back to the folder that holds it, so a walk that followed links would
        // descend through loop/loop/... again and again.
        fs::create_directory_symlink(photos, photos / "loop");
        // The link is made without looking at its target, so the tests do not depend on that file
        // being there.
        fs::create_symlink("/etc/hostname", photos / "outside");
        return photos;
    }

    TempDir dir;
};

// The two facts the order checks need from a command. A missing remote name or type turns into
// empty text, so a check against real text fails instead of reading an empty optional.
struct Sent {
    std::string remote;
    std::string type;
};

// Keeps the order of the commands, one entry for each, so an index found in the result can also be
// used on the command list itself.
std::vector<Sent> describe(const StorageServiceLogic::CommandList& commands)
{
    std::vector<Sent> sent;
    for (const auto& command : commands)
        sent.push_back({command->inputParameter->remoteFileName.value_or(""), command->applicationType.value_or("")});
    return sent;
}

// Gives the position of the first command with this server path, or -1 if there is none. The
// result is signed for that reason; callers check it before they use it as an index.
std::ptrdiff_t indexOf(const std::vector<Sent>& sent, const std::string& remote)
{
    auto it = std::find_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.remote == remote; });
    return it == sent.end() ? -1 : it - sent.begin();
}

TEST_F(UploadTest, FolderTreeBecomesFolderCreationsAndFilesWithoutLinksOrHiddenEntries)
{
    const fs::path photos = makePhotos();
    struct Case {
        std::string parent, folderArea, fileArea;
    };
    // The area of the parent decides where files go: below /FOLDER they are sent to /FILE, below
    // /SHAREFOLDER to /SHAREFILE. The rest of the path stays the same, so /SHAREFOLDER/team gives
    // /SHAREFILE/team/Photos/a.jpg.
    for (const Case& c : {Case{"/FOLDER/me", "/FOLDER/me/Photos", "/FILE/me/Photos"},
                          Case{"/SHAREFOLDER/team", "/SHAREFOLDER/team/Photos", "/SHAREFILE/team/Photos"}}) {
        SCOPED_TRACE(c.parent);
        std::vector<std::string> skipped;
        const auto commands = StorageServiceLogic::makeUploadCmds(photos.string(), std::string("1"), c.parent,
                                                                  &skipped);
        const auto sent = describe(commands);
        // Four commands: the folders Photos and 2024, and the files a.jpg and "b c.jpg". The
        // hidden file and both links get none.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0].remote, c.folderArea);
        EXPECT_EQ(sent[0].type, "folder");
        const auto a = indexOf(sent, c.fileArea + "/a.jpg");
        const auto sub = indexOf(sent, c.folderArea + "/2024");
        const auto b = indexOf(sent, c.fileArea + "/2024/b%20c.jpg");
        // Above zero rules out two things at once: -1 for a missing path, which would be a bad
        // index into the commands below, and 0, which belongs to the top folder that must come
        // first.
        ASSERT_GT(a, 0);
        ASSERT_GT(sub, 0);
        EXPECT_EQ(b, sub + 1); // a subfolder's files follow its creation
        EXPECT_EQ(commands[a]->inputParameter->localFileName, (photos / "a.jpg").string());
        EXPECT_EQ(commands[a]->totleFileSize, 1u);
        // A new upload carries 1 here, while the replacement of an existing file further down is
        // expected to carry 0.
        EXPECT_EQ(commands[a]->postOrPut, 1);
        // A folder has no content of its own, yet its creation counts with a size of 100, whereas
        // the file above counts with its real single byte.
        EXPECT_EQ(commands[0]->totleFileSize, 100u);
        const auto& options = *commands[a]->inputParameter->cmdOption;
        EXPECT_EQ(options.at("owner").toText(), "alice");
        EXPECT_EQ(options.at("ownername").toText(), "Alice A.");
        EXPECT_EQ(options.at("editpermission").toText(), "1");
        EXPECT_EQ(options.at("creationdate"), options.at("modifydate"));
        // Directory iteration has no promised order, so the list is sorted before it is compared.
        // Only the links are listed as skipped; the hidden file is left out without being
        // mentioned.
        std::sort(skipped.begin(), skipped.end());
        EXPECT_EQ(skipped, (std::vector<std::string>{(photos / "loop").string(), (photos / "outside").string()}));
    }
}

// "/ELSEWHERE" belongs to neither storage, so the list ends where a.txt would come and holds just
// the creation of the folder "Only".
TEST_F(UploadTest, OutsideBothStoragesOnlyTheFolderCreationsBeforeTheFirstFileAreMade)
{
    writeFile(dir.path() / "Only" / "a.txt", "A");
    const auto commands = StorageServiceLogic::makeUploadCmds((dir.path() / "Only").string(), std::nullopt,
                                                              "/ELSEWHERE");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->applicationType, "folder");
}

TEST_F(UploadTest, LinksInAnUploadedFolderAreMissingItemsAndNeverSent)
{
    const fs::path photos = makePhotos();
    const auto outcome = awaitTransfer([&](auto done) {
        StorageServiceLogic::uploadFolders({{{"filePath", photos.string()}, {"serverPath", "/FOLDER"}}}, std::nullopt,
                                           done);
    });
    // All the puts succeed, yet the run as a whole counts as failed, because the two links are
    // reported as missing items. A caller therefore cannot read Failure as "nothing was uploaded".
    EXPECT_EQ(outcome.result, ResultCode::Failure);
    std::vector<std::string> paths;
    for (const MissingItem& item : outcome.missing)
        paths.push_back(item.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(photos / "loop").string(), (photos / "outside").string()}));
    EXPECT_EQ(fake->callCount("put"), 4u); // the rest went: two folders, two files
    // What the link points to never reached the server.
    for (const auto& put : fake->calls("put"))
        EXPECT_EQ(put.path.find("outside"), std::string::npos);
    // The missing items reach the caller through the outcome alone; the run itself raises no alert
    // for them.
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(UploadTest, AFileThatCannotBeReadIsLeftOutAndTheRunGoesOn)
{
    const fs::path tree = dir.path() / "Tree";
    writeFile(tree / "a.txt", "A");
    writeFile(tree / "gone.txt", "G");
    writeFile(tree / "z.txt", "Z");
    // The file disappears once the run has begun, as when another program moves it away.
    fake->setHook("put", [&](FakeStorageAdaptor::Call&) -> std::optional<int> {
        // The first put is the creation of the folder, so the file is gone before its own turn
        // comes. Later puts call this again, which is harmless: remove returns false for a path
        // that does not exist and does not throw.
        fs::remove(tree / "gone.txt");
        // No value means that the hook does not decide the result, and the fake answers as it
        // would without it.
        return std::nullopt;
    });
    StorageServiceLogic::CommandList commands;
    const auto outcome = awaitTransfer([&](auto done) {
        commands = StorageServiceLogic::uploadFolders({{{"filePath", tree.string()}, {"serverPath", "/FOLDER/in"}}},
                                                      std::nullopt, done);
    });
    EXPECT_EQ(outcome.result, ResultCode::Failure);
    ASSERT_EQ(outcome.missing.size(), 1u);
    EXPECT_EQ(outcome.missing[0].path, (tree / "gone.txt").string());
    EXPECT_EQ(outcome.missing[0].code, ResultCode::Failure);
    // The reason is the system's own text for ENOENT. It is fetched here in the same way instead
    // of being written out, since the wording differs between platforms.
    EXPECT_EQ(outcome.missing[0].reason, std::generic_category().message(ENOENT));
    // The command for gone.txt was made while the file still existed, so the list has one folder
    // and three files although only three items are sent.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(fake->callCount("put"), 3u); // the folder and the two files still there
    for (const auto& command : commands) {
        // The lost file's command is left out of this check; each of the others has to have
        // succeeded, including z.txt, which shows that the run went on past the gap.
        if (command->inputParameter->localFileName != (tree / "gone.txt").string()) {
            EXPECT_EQ(command->commandRes, ResultCode::Success);
        }
    }
}

TEST_F(UploadTest, NoFileIsAskedAboutOrSentBeforeItsFolderIsMade)
{
    const fs::path tree = dir.path() / "Tree";
    // Seven files in four folders: Tree, sub, sub/deeper and zz. The nesting matters, since a file
    // in sub/deeper depends on a chain of creations and not on one alone.
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt", "sub/deeper/e.txt", "z.txt", "zz/f.txt"})
        writeFile(tree / name, name);
    // Folders take the server a while to make, so that a file sent too early would show.
    fake->setHook("put", [](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        // The condition is never true, so this is simply a wait of 20 ms.
        if (call.applicationType == "folder")
            test::pollUntil([] { return false; }, std::chrono::milliseconds(20));
        return std::nullopt;
    });
    // One slot gives a strictly serial run, and four let transfers overlap, which is where a file
    // could overtake the creation of its folder.
    for (const int slots : {1, 4}) {
        const test::TransferSlotCount count(slots);
        // Without this the second pass would also see the calls of the first, and its folders
        // would already look made.
        fake->clearCalls();
        ASSERT_EQ(await([&](auto done) {
                      StorageServiceLogic::uploadFolders({{{"filePath", tree.string()}, {"serverPath", "/FOLDER/in"}}},
                                                         std::nullopt, done);
                  }),
                  ResultCode::Success)
            << slots;
        // In the order the fake saw them answered: every file's resume-point question and every
        // item sent after the creation of the folder it goes into, and each file asked about once.
        std::set<std::string> made, asked;
        std::size_t sent = 0;
        for (const auto& call : fake->calls()) {
            const bool folder = call.applicationType == "folder";
            // Cutting off the area makes folder and file paths comparable: /FOLDER/in/Tree becomes
            // "/in/Tree", and /FILE/in/Tree/a.txt becomes "/in/Tree/a.txt", whose parent is again
            // "/in/Tree".
            const std::string key = call.path.substr(folder ? Path::kMyFolderRoot.size() : Path::kMyFileArea.size());
            const std::string parent = key.substr(0, key.rfind('/'));
            if (call.operation == "put") {
                // "/in" is the destination the caller named. The run does not create it, so it is
                // accepted as a parent without having been seen.
                EXPECT_TRUE(parent == "/in" || made.count(parent)) << slots << " " << key;
                if (folder)
                    made.insert(key);
                // Adds one for a file and nothing for a folder.
                sent += !folder;
            } else if (call.operation == "getCurrentPutStatus" && !folder) {
                EXPECT_TRUE(made.count(parent)) << slots << " " << key;
                // The insertion reports false for a key already in the set, so a second question
                // about the same file fails here.
                EXPECT_TRUE(asked.insert(key).second) << slots << " " << key;
            }
        }
        EXPECT_EQ(asked.size(), 7u) << slots;
        EXPECT_EQ(sent, 7u) << slots;
    }
}

// The "name" entry takes the place of the local name at the destination. For a folder it also runs
// through the paths of everything inside, so a.jpg lands in "Photos (2)" although the local folder
// is still "Photos".
TEST_F(UploadTest, AnEntryNameGivesTheItemItsNameOnTheServer)
{
    const fs::path tree = dir.path() / "Photos";
    writeFile(tree / "a.jpg", "A");
    writeFile(dir.path() / "report.docx", "R");
    StorageServiceLogic::CommandList folders;
    StorageServiceLogic::CommandList files;
    EXPECT_EQ(await([&](auto done) {
                  folders = StorageServiceLogic::uploadFolders(
                      {{{"filePath", tree.string()}, {"serverPath", "/FOLDER/me"}, {"name", "Photos (2)"}}},
                      std::nullopt, done);
              }),
              ResultCode::Success);
    EXPECT_EQ(await([&](auto done) {
                  files = StorageServiceLogic::uploadFiles({{{"filePath", (dir.path() / "report.docx").string()},
                                                             {"serverPath", "/FILE/me"},
                                                             {"name", "report (2).docx"}}},
                                                           std::nullopt, done);
              }),
              ResultCode::Success);
    // The expected text goes through the same encoding as the command's path, so the test does not
    // fix how blanks and brackets are written.
    EXPECT_EQ(describe(folders)[0].remote, Path::urlPathFromPath("/FOLDER/me/Photos (2)").value_or(""));
    EXPECT_EQ(describe(folders)[1].remote, Path::urlPathFromPath("/FILE/me/Photos (2)/a.jpg").value_or(""));
    EXPECT_EQ(describe(files)[0].remote, Path::urlPathFromPath("/FILE/me/report (2).docx").value_or(""));
    // The display name keeps the readable form, without the encoding used in the server path.
    EXPECT_EQ(files[0]->inputParameter->displayName, "report (2).docx");
}

// A refusal by the server ends the run, unlike a local file that cannot be read, which is left out
// while the others go on.
TEST_F(UploadTest, TheFirstFailureStopsTheRunAndTheRestShowAsCancelled)
{
    std::vector<OptionDictionary> files;
    for (int i = 0; i < 5; ++i) {
        const fs::path file = dir.path() / ("f" + std::to_string(i) + ".txt");
        writeFile(file, "x");
        files.push_back({{"filePath", file.string()}, {"serverPath", "/FILE/in"}});
    }
    // Two answers are enough, since no third put may happen: f0 succeeds, f1 is refused, and f2 to
    // f4 stay unsent.
    fake->script("put", {ResultCode::Success, ResultCode::NotFound});
    StorageServiceLogic::CommandList commands;
    const int result = await(
        [&](auto done) { commands = StorageServiceLogic::uploadFiles(files, std::nullopt, done); });
    EXPECT_EQ(result, ResultCode::NotFound);
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0]->commandRes, ResultCode::Success);
    EXPECT_EQ(commands[1]->commandRes, ResultCode::NotFound);
    // These commands never reached the server, but they still get a final result, so no entry in
    // the list is left looking unfinished.
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(commands[i]->commandRes, ResultCode::Cancelled);
    EXPECT_EQ(fake->callCount("put"), 2u);
    EXPECT_EQ(fake->calls("put")[1].path, "/FILE/in/f1.txt");
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(UploadTest, ReplacementCarriesTheVersionStampAndNoOwner)
{
    const fs::path file = dir.path() / "edit.txt";
    writeFile(file, "edited");
    // 1700000000 seconds are 19675 whole days and 80000 seconds after the epoch. The 80000 seconds
    // make 22:13:20, which gives the date text expected in both options below.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    const int result = await([&](auto done) {
        StorageServiceLogic::uploadFileByFile(file.string(), "/FILE/docs/edit.txt", 0, "edit.txt", false,
                                              std::string("1699999999000"), when, std::string("1"), done);
    });
    EXPECT_EQ(result, ResultCode::Success);
    const auto puts = fake->calls("put");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].path, "/FILE/docs/edit.txt");
    EXPECT_EQ(puts[0].postOrPut, 0);
    // A replacement must not claim ownership of a file that may belong to someone else, so the
    // user appears only as "author".
    EXPECT_EQ(puts[0].options.count("owner"), 0u);
    EXPECT_EQ(puts[0].options.count("ownername"), 0u);
    EXPECT_EQ(puts[0].options.at("author").toText(), "alice");
    // The stamp passes through unchanged and stays apart from the modification time, which goes
    // into the date options.
    EXPECT_EQ(puts[0].options.at("timestamp").toText(), "1699999999000");
    EXPECT_EQ(puts[0].options.at("creationdate").toText(), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(puts[0].options.at("modifydate").toText(), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(puts[0].options.at("editpermission").toText(), "1");
    EXPECT_EQ(fake->remoteFile("/FILE/docs/edit.txt"), Bytes({'e', 'd', 'i', 't', 'e', 'd'}));
}

TEST_F(UploadTest, WatchedUploadsRunOneAtATimeEachAfterTheCallbackBefore)
{
    const fs::path file = dir.path() / "w.txt";
    writeFile(file, "w");
    // Atomic because the hook may run on a different thread from the one that reads the maximum at
    // the end.
    std::atomic<int> inFlight{0}, maxInFlight{0};
    fake->setHook("put", [&](FakeStorageAdaptor::Call&) -> std::optional<int> {
        maxInFlight = std::max(maxInFlight.load(), ++inFlight);
        // Holding each put open for 50 ms gives a second one time to start, so an overlap would
        // raise the maximum to 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inFlight;
        return std::nullopt;
    });
    // Each callback notes how many puts had been made by then. If the queue started the next
    // upload before calling back, the first entry could be 2 instead of 1.
    std::vector<std::size_t> putsSeenByCallback;
    // All three are requested before the loop below starts waiting, so the order and the spacing
    // come from the queue and not from the caller.
    for (int i = 0; i < 3; ++i)
        StorageServiceLogic::uploadFileByFile(file.string(), "/FILE/w" + std::to_string(i), 0, "w", false, std::nullopt,
                                              std::nullopt, std::nullopt,
                                              [&](int) { putsSeenByCallback.push_back(fake->callCount("put")); });
    runUntil([&] { return putsSeenByCallback.size() == 3; });
    EXPECT_EQ(putsSeenByCallback, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(maxInFlight.load(), 1);
    std::vector<std::string> order;
    for (const auto& put : fake->calls("put"))
        order.push_back(put.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/FILE/w0", "/FILE/w1", "/FILE/w2"}));
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

TEST_F(UploadTest, AFailedReuploadOfAWatchedFileIsReportedByName)
{
    const fs::path file = dir.path() / "plan.txt";
    writeFile(file, "v2");
    WatchEntry entry;
    entry.uk = "/FILE/docs/plan.txt";
    entry.serverPath = "/FILE/docs/plan.txt";
    entry.localPath = file.string();
    entry.timestamp = "111";
    entry.editpermission = "0";
    WatchedFileUploadBridge bridge;

    struct Case {
        int result;
        const char* key;
    };
    // A changed server copy and a general failure have different messages. The null key stands for
    // no message at all, as expected after a success.
    for (const Case& c :
         {Case{ResultCode::ResourceChanged, "custom_watch_file_changed_on_server"},
          Case{ResultCode::ServerError, "custom_watch_file_upload_failed"}, Case{ResultCode::Success, nullptr}}) {
        SCOPED_TRACE(c.result);
        // A new recorder for each case keeps the alerts of the case before out of the count.
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->clearCalls();
        fake->script("put", {c.result});
        questions->script({ReuploadConflictQuestion::Later}); // the changed copy's question, put off
        const int result = await([&](auto done) { bridge.uploadWatchedFile(entry, file.string(), done); });
        EXPECT_EQ(result, c.result);
        const auto puts = fake->calls("put");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0].path, "/FILE/docs/plan.txt");
        EXPECT_EQ(puts[0].postOrPut, 0);
        EXPECT_EQ(puts[0].options.at("timestamp").toText(), "111");
        if (c.key) {
            ASSERT_EQ(alerts->alerts().size(), 1u);
            // The message is filled with the bare file name, not with the local or the server
            // path.
            EXPECT_EQ(alerts->alerts()[0].messageText, LocalizedStrings::fill(L(c.key), "plan.txt"));
        } else {
            EXPECT_TRUE(alerts->alerts().empty());
        }
    }
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

// Opening a file, editing the copy and saving it: the connected watcher sends the copy back with
// the version stamp it was downloaded with; a refused upload is reported and the next save tries
// again.
TEST_F(UploadTest, SavingAnOpenedCopyUploadsItWithItsVersionStamp)
{
    auto& app = AppDataManager::shardAppDataManager();
    // Connected before the file is watched, so that an uploader is in place when the first save is
    // noticed.
    StorageServiceLogic::connectWatchedFileUploads();
    app.initFileStream();

    fake->setRemoteFile("/FILE/docs/plan.txt", Bytes{'v', '1'});
    auto record = makeRecord("plan.txt", "/FILE/docs/plan.txt", false, "/docs/plan.txt");
    record->folderid = "77";
    record->fileSize = 2;
    record->timestamp = "1700000000123";
    // Stays empty until the callback has run, which tells "not answered yet" apart from every
    // possible result code.
    std::optional<int> opened;
    std::string local;
    StorageServiceLogic::downloadFileToFile(record, [&](int code, const std::string& path) {
        opened = code;
        local = path;
    });
    runUntil([&] { return opened.has_value(); });
    ASSERT_EQ(*opened, ResultCode::Success);
    // The stamp given here is the one the later upload has to carry, so the server can tell
    // whether its copy changed in the meantime.
    ASSERT_TRUE(app.addWatchFile(*record->uk, "/FILE/docs/plan.txt", local, record->timestamp, "0"));

    // A save counts only with a later modification time than the file's, at the file system's own
    // granularity: it is written once a fresh file gets one.
    const fs::path probe = dir.path() / "clock-probe";
    // "puts" is the total since the start of the test, not the number of new ones, so the second
    // save waits for 2.
    auto save = [&](const std::string& content, std::size_t puts) {
        ASSERT_TRUE(pollUntil(
            [&] {
                // The probe is rewritten on every round, so its time moves on until it passes that
                // of the local file. Only then is a save certain to get a later time as well.
                writeFile(probe, "");
                return fs::last_write_time(probe) > fs::last_write_time(local);
            },
            std::chrono::seconds(5)));
        writeFile(local, content);
        ASSERT_TRUE(mainQueue->runUntil([&] { return fake->callCount("put") >= puts; }, std::chrono::seconds(10)))
            << "the save was never uploaded";
    };

    // Only the first put is scripted to be refused; the save after it gets the fake's normal
    // answer and is stored.
    fake->script("put", {ResultCode::ResourceChanged});
    questions->script({ReuploadConflictQuestion::Later});
    save("v2", 1);
    const auto first = fake->calls("put").back();
    EXPECT_EQ(first.path, "/FILE/docs/plan.txt");
    EXPECT_EQ(first.postOrPut, 0);
    EXPECT_EQ(first.options.at("timestamp").toText(), "1700000000123");
    // The put is counted before its result has been handled, so the alert needs a wait of its own.
    mainQueue->runUntil([&] { return alerts->count() > 0; }, std::chrono::seconds(5));
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText,
              LocalizedStrings::fill(L("custom_watch_file_changed_on_server"), "plan.txt"));

    save("v3", 2); // still watched
    // A put that was counted may not have been stored yet, so the wait is for the content itself.
    EXPECT_TRUE(mainQueue->runUntil(
        [&] {
            return fake->remoteFile("/FILE/docs/plan.txt") == Bytes{'v', '3'};
        },
        std::chrono::seconds(5)));
    // The data manager is shared and outlives this test, so the uploader is taken out again before
    // other tests use it.
    app.setWatchedFileUploader(nullptr);
}

} // namespace
} // namespace stowra::test
