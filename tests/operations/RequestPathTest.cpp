// The path each operation hands to the engine for a key whose name holds URL syntax: escaped once,
// with its query (if any) after it, whatever the operation.
#include "tests/operations/OperationFixture.h"

#include <filesystem>
#include <fstream>

#include "app/WatchEntry.h"
#include "operations/WatchedFileUploadBridge.h"
#include "tests/support/TempDir.h"

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

// The space, "?", "#" and "%" each have their own escape (%20, %3F, %23, %25), while the slashes
// stay as they are. Escaping twice would turn %20 into %2520, so comparing whole strings catches a
// missing escape as well as a repeated one.
constexpr const char* kKey = "/FILE/x y/a?b#1%.txt";
constexpr const char* kEscaped = "/FILE/x%20y/a%3Fb%231%25.txt";

class RequestPathTest : public OperationFixture {
protected:
    // Starts an operation whose callback shape is its own and waits until it has called back.
    void run(const std::function<void(std::function<void()>)>& start)
    {
        // The callback writes to this local by reference, so run() must not return before the
        // callback has come; the wait below keeps the variable alive long enough.
        bool done = false;
        start([&] { done = true; });
        runUntil([&] { return done; });
    }
};

FileInfoPtr namedFile() { return makeRecord("a?b#1%.txt", kKey); }

TEST_F(RequestPathTest, EveryOperationSendsTheKeyEscapedOnceWithItsQueryAfterIt)
{
    const TempDir dir;
    const fs::path local = dir.path() / "a?b#1%.txt";
    std::ofstream(local) << "saved";
    // The listing is registered under the escaped path, the form in which the request arrives. The
    // "folder delete" row depends on it too: its first expected "rm" is for the f#.txt listed
    // here.
    fake->setListing("/FOLDER/x%20y/d%3F", {makeRecord("f#.txt", "/FILE/x y/d?/f#.txt")});

    // The operations call back with different arguments, so each start lambda takes a plain done()
    // and drops what it receives. The result codes are therefore not checked here, only the calls
    // that reached the adaptor.
    struct Case {
        const char* label;
        std::function<void(std::function<void()>)> start;
        const char* operation;
        std::vector<std::string> paths; // of every call of that operation, in order
    };
    using Logic = StorageServiceLogic;
    // Most rows pass a raw key and expect it escaped. "New folder" is the exception: it passes a
    // path that is already escaped and expects it unchanged, so a second escape would show there.
    // "Copy" names just the destination folder, while "move" adds the escaped file name to it.
    const Case cases[] = {
        {"listing",
         [](auto done) {
             Logic::getFolderInfo(makeRecord("d?", "/FOLDER/x y/d?", true), true, nullptr, [done](int) { done(); });
         },
         "ls",
         {"/FOLDER/x%20y/d%3F"}},
        {"download",
         [](auto done) {
             Logic::downloadFile(nullptr, kKey, 5, std::nullopt, std::nullopt, false, [done](int) { done(); });
         },
         "get",
         {kEscaped}},
        {"thumbnail",
         [](auto done) { Logic::downloadThumbnailImage(namedFile(), 90, [done](int, ThumbnailImagePtr) { done(); }); },
         "get",
         {std::string(kEscaped) + "?thumbnail=90x90"}},
        {"search",
         [](auto done) {
             // "&" and "=" would end or split the filename parameter if they travelled raw, so
             // they must arrive as %26 and %3D, next to %3F and %23.
             Logic::searchFolder("/FOLDER/x y", "a&b=c?#", true, [done](int, FileInfoListPtr) { done(); });
         },
         "search",
         {"/SEARCH/x%20y?filename=a%26b%3Dc%3F%23"}},
        {"upload",
         [&local](auto done) { Logic::uploadFileByFile(local.string(), "/FILE/x y", [done](int) { done(); }); },
         "put",
         {kEscaped}},
        {"watched re-upload",
         [&local](auto done) {
             WatchEntry entry;
             entry.uk = kKey;
             entry.serverPath = kKey;
             entry.localPath = local.string();
             WatchedFileUploadBridge().uploadWatchedFile(entry, local.string(), [done](int) { done(); });
         },
         "put",
         {kEscaped}},
        {"new folder",
         [](auto done) { Logic::makeFolder("/FOLDER/x%20y/n%3F", [done](int) { done(); }); },
         "put",
         {"/FOLDER/x%20y/n%3F"}},
        {"lock",
         [](auto done) { Logic::lockFile(namedFile(), true, [done](int, std::shared_ptr<FileLockError>) { done(); }); },
         "put",
         {"/LOCKFILE/x%20y/a%3Fb%231%25.txt"}},
        {"access flag", [](auto done) { Logic::chmodFile(kKey, 1, [done](int) { done(); }); }, "chmod", {kEscaped}},
        {"delete", [](auto done) { Logic::deleteFile(kKey, [done](int) { done(); }); }, "rm", {kEscaped}},
        {"folder delete",
         [](auto done) { Logic::deleteFolder(makeRecord("d?", "/FOLDER/x y/d?", true), [done](int) { done(); }); },
         "rm",
         {"/FILE/x%20y/d%3F/f%23.txt", "/FOLDER/x%20y/d%3F"}},
        {"copy",
         [](auto done) { Logic::copyFile("/FOLDER/d?", kKey, "a", 0, [done](int) { done(); }); },
         "cp",
         {"/FOLDER/d%3F"}},
        {"move",
         [](auto done) { Logic::moveFile("/FOLDER/d?", kKey, "a?b#1%.txt", 0, [done](int) { done(); }); },
         "mv",
         {"/FOLDER/d%3F/a%3Fb%231%25.txt"}},
        {"rename",
         [](auto done) { Logic::renameFile("/FOLDER/x y/b#2%", kKey, false, [done](int) { done(); }); },
         "mv",
         {"/FOLDER/x%20y/b%232%25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from an empty record, because several rows share an operation such as
        // "put" and would otherwise see the calls of earlier rows.
        fake->clearCalls();
        run([&](std::function<void()> done) { c.start(done); });
        std::vector<std::string> paths;
        // Only calls of the row's own operation are compared; anything else an operation sends on
        // the way goes unnoticed.
        for (const auto& call : fake->calls(c.operation)) {
            paths.push_back(call.path);
            // Sources travel raw to the adaptor, which escapes them for their header.
            if (c.operation == std::string("cp") || c.operation == std::string("mv")) {
                EXPECT_EQ(call.source, kKey);
            }
        }
        EXPECT_EQ(paths, c.paths);
    }
}

} // namespace
} // namespace stowra::test
