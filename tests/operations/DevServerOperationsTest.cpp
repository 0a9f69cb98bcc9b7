// Every family of operations through the real stack (engine, REST adaptor, HTTP client) against
// a running stowra-devserver, with the main queue run by the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/records/FileLockError.h"
#include "CloudService/records/Path.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "tests/operations/TransferSlotCount.h"
#include "platform/AlertView.h"
#include "platform/CurrentNetworkStatus.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
#include "tests/support/DevServer.h"
#include "tests/support/SharedMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileText.h"

namespace fs = std::filesystem;

namespace stowra::test {
namespace {

using Logic = StorageServiceLogic;

// Makes missing parent folders and replaces a file that is already there. The stream is a
// temporary, so it is closed at the end of the statement and the content can be read or uploaded
// on the next line.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string md5Of(const std::string& content)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length is passed along with the data, so zero bytes inside the content count too.
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3a gives '3' from the shift and 'a' from the
        // mask.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Relative path -> (size, MD5) of every file, plus every folder as (-1, "").
std::map<std::string, std::pair<long long, std::string>> treeOf(const fs::path& root)
{
    // Size -1 keeps an empty folder apart from an empty file, which has size 0 and a digest. The
    // map sorts by path, so two trees compare equal however the file system orders their entries.
    std::map<std::string, std::pair<long long, std::string>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            tree[relative] = {-1, ""};
        else
            tree[relative] = {static_cast<long long>(entry.file_size()), md5Of(test::fileText(entry.path()))};
    }
    return tree;
}

// A loopback port that was free a moment ago and has no listener now.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one. getsockname then
    // reads back which, and closing without a listen leaves nobody to accept a connection.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order, while the configuration takes a plain number.
    return ntohs(address.sin_port);
}

// One server process serves a whole suite, so whatever a test stores there is still present for
// the next. For that reason SetUp signs in as alice and makes a folder named after the test, and
// the tests work inside it or under a name of their own in the shared Team folder. An operation is
// started, the main queue is run until its callback has come, and the outcome is then read back
// through list, find and fetch. Alerts and questions go to recording presenters that are renewed
// for each test.
class DevServerOperationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The client's answer namespace is a setting of its own; the server is told to use it.
        DevServer::Options options;
        // The value is read from the client's own defaults, so the two sides cannot drift apart.
        options.extraArgs = {"--xml-namespace", ProtocolSettings{}.answerNamespace};
        server = new DevServer(options);
        ASSERT_TRUE(server->ok()) << server->startError();
        ASSERT_TRUE(server->addCompany("acme"));
        // The full name given here comes back in the tests: as the signed-in user's name, and for
        // bob as the holder of a lock.
        ASSERT_TRUE(server->addUser("acme", "alice", "alice-pw", "Alice A."));
        ASSERT_TRUE(server->addUser("acme", "bob", "bob-pw", "Bob B."));
        // Both users work in this folder, which lets one of them leave items there that the other
        // may not change or delete.
        ASSERT_TRUE(server->addShare("acme", "Team", {{"alice", false}, {"bob", false}}));
        // A company apart from "acme", whose sign-in ends with DeviceNotAuthorised.
        ASSERT_TRUE(server->addCompany("guarded", true));
        ASSERT_TRUE(server->addUser("guarded", "carol", "carol-pw", "Carol"));
    }

    static void TearDownTestSuite()
    {
        delete server;
        // The derived suite shares this pointer and starts a server of its own, so no stale
        // address may stay behind.
        server = nullptr;
    }

    void SetUp() override
    {
        // Ends the test here if the server is absent or did not start, before the sign-in below
        // uses the pointer.
        ASSERT_TRUE(server && server->ok());
        mainQueue = sharedMainQueue();
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        questions = std::make_shared<ScriptedQuestionPresenter>();
        QuestionView::setPresenter(questions);
        // Takes away an engine that other tests may have put in, so the operations run on the one
        // configure creates.
        OperationFrame::setEngineOverride(nullptr);
        CurrentNetworkStatus::setOverride(std::nullopt);
        // The sign-in has to come before the folder is made, since that request needs the session.
        ASSERT_EQ(signIn("alice", "alice-pw"), ResultCode::Success);
        // A table case's name holds "/": the folder stays one level below My Folder.
        std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The case "question" gives a test name ending in "/question", which becomes "-question".
        // With the slash kept, the key would name a folder inside one that does not exist.
        std::replace(testName.begin(), testName.end(), '/', '-');
        folder = "/FOLDER/" + testName;
        ASSERT_EQ(await([&](auto done) { Logic::makeFolder(folder, done); }), ResultCode::Success);
    }

    void TearDown() override
    {
        CurrentNetworkStatus::setOverride(std::nullopt);
        // Work still in the queue runs here, while the presenters and the test's members exist to
        // receive it.
        mainQueue->drainPending();
        QuestionView::setPresenter(nullptr);
        AlertView::setPresenter(nullptr);
    }

    // A fresh engine pointed at the server, with the account in the configuration.
    void configure(const std::string& user, const std::string& password, const std::string& company, int port)
    {
        auto& app = AppDataManager::shardAppDataManager();
        auto config = app.configDefine();
        config->serverIP = server->host();
        // Port 0 stands for the server's own port. Another value goes to both addresses, so the
        // probe and the login are misdirected together.
        config->serverPort = port ? port : server->port();
        config->loginServerIP = server->host();
        config->loginServerPort = port ? port : server->port();
        config->useHttps = false;
        config->useProxy = false;
        config->companyCode = company;
        config->userName = user;
        config->userPass = password;
        config->deviceID = "DEV-OPS-TEST";
        // Comes last, once the settings for the new engine are complete. Calling configure again
        // is therefore how a test changes user.
        app.initCloudService();
    }

    // The sign-in operation: probe, then login.
    int signIn(const std::string& user, const std::string& password, const std::string& company = "acme", int port = 0)
    {
        configure(user, password, company, port);
        // The callback's code is the whole outcome: a refusal is returned for the caller to judge
        // and does not fail the test here.
        return await([](auto done) { Logic::commonLogin(false, done); });
    }

    // The login alone, as the engine allows from the signed-out state: the file operations are
    // the subject of these tests, the probe has its own.
    int logIn(const std::string& user, const std::string& password)
    {
        configure(user, password, "acme", 0);
        auto config = AppDataManager::shardAppDataManager().configDefine();
        auto login = CommandFactory::makeLoginCommand(CredentialsText::make("acme", user, password, "DEV-OPS-TEST"));
        // Run in the Now mode, the command has finished when the call returns, so its result and
        // its output can be read without running the main queue.
        AppDataManager::shardAppDataManager().cloudSrv()->doCommand(ExecuteMode::Now, login);
        config->userName = user;
        // configure sets no full name, and commonLogin is not used on this way in, so the name is
        // taken from the login's answer here.
        config->fullName = optionText(login->outputParameter->cmdOption, "UserName");
        return login->commandRes;
    }

    // Whether the server takes the sign-in probe as the client sends it.
    static bool serverTakesTheProbe()
    {
        const auto reply = server->request("GET", "/Version", {{"range", "0-1048576"}});
        // A server may answer a range request with the whole body or with the part asked for, and
        // either counts as accepting it.
        return reply.status == 200 || reply.status == 206;
    }

    // Turns an operation with a callback into a plain call. The start function receives the
    // callback, and the main queue is run from here until it has fired.
    int await(const std::function<void(Logic::ResultCallback)>& start)
    {
        // Empty means "not answered yet", which no result code could express, since 0 or a
        // negative number may be a code itself.
        std::optional<int> result;
        start([&](int code) { result = code; });
        // After 60 seconds without an answer the test is marked failed and -1 is returned, so a
        // lost callback shows up as a failure and not as a hang.
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        // Whatever was queued behind the callback runs too, so alerts and later requests are
        // settled before the test looks at them.
        mainQueue->drainPending();
        return result.value_or(-1);
    }

    FileInfoList list(const std::string& key)
    {
        // A bare record with key and type is enough to ask for a listing. The children are put
        // into that same record, so it is read after the callback has come.
        auto record = std::make_shared<fileInformation>();
        record->uk = key;
        record->fileType = 1;
        EXPECT_EQ(await([&](auto done) { Logic::getFolderInfo(record, true, nullptr, done); }), ResultCode::Success);
        return record->childrensSnapshot();
    }

    // Gives the first item with exactly this name, or null when there is none. The folder is
    // listed again on each call, so a find after a change works on the new state, while a record
    // found earlier keeps its old values.
    FileInfoPtr find(const std::string& folderKey, const std::string& name)
    {
        for (const auto& record : list(folderKey))
            if (record->displayName == name)
                return record;
        return nullptr;
    }

    std::string fetch(const FileInfoPtr& record)
    {
        std::optional<int> result;
        BytesPtr data;
        Logic::downloadFileToData(record, [&](int code, BytesPtr bytes) {
            result = code;
            data = bytes;
        });
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        EXPECT_EQ(result.value_or(-1), ResultCode::Success);
        // The string is built from the range, so zero bytes in the content survive. A missing
        // buffer gives an empty string, and the check above has then already recorded a failed
        // result.
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    // Uploads a new file into the folder key (a "/FOLDER..." or "/SHAREFOLDER..." key).
    int upload(const std::string& folderKey, const std::string& name, const std::string& content)
    {
        // The numbered folder in between lets one test upload the same name twice, with a
        // different content, without the local files meeting. The name stays the last part of the
        // path because it becomes the name on the server.
        const fs::path local = dir.path() / "up" / std::to_string(counter++) / name;
        writeFile(local, content);
        // Files are sent to the file area, so the folder's key is first turned into its
        // counterpart there.
        return await([&](auto done) { Logic::uploadFileByFile(local.string(), *Path::fileAreaKey(folderKey), done); });
    }

    // Uploads a local folder tree into the test's folder; its result and the items left out.
    std::pair<int, MissingItems> uploadTree(const fs::path& tree)
    {
        std::optional<int> uploaded;
        MissingItems missing;
        // The local folder's own name becomes a level on the server: a tree in "Tree" ends up at
        // folder + "/Tree".
        Logic::uploadFolders({{{"filePath", tree.string()}, {"serverPath", folder}}}, std::nullopt,
                             [&](int code, const MissingItems& left) {
                                 missing = left;
                                 uploaded = code;
                             });
        EXPECT_TRUE(mainQueue->runUntil([&] { return uploaded.has_value(); }, std::chrono::seconds(60)));
        // An upload that did not answer in time comes back as NotRun, which neither the Success
        // nor the Failure expected by the callers can be mistaken for.
        return {uploaded.value_or(ResultCode::NotRun), missing};
    }

    // Keeps the order of the listing, which several tests compare as it stands. A record without a
    // name becomes an empty string and so still shows up in a comparison.
    std::vector<std::string> names(const FileInfoList& records)
    {
        std::vector<std::string> result;
        for (const auto& record : records)
            result.push_back(record->displayName.value_or(""));
        return result;
    }

    // Static because the suite's set-up and tear-down run without a test object. It is null
    // outside the time between them.
    static DevServer* server;
    std::shared_ptr<RunLoopMainQueue> mainQueue;
    std::shared_ptr<test::RecordingAlertPresenter> alerts;
    std::shared_ptr<ScriptedQuestionPresenter> questions;
    std::string folder;
    TempDir dir;
    // Raised by each upload. One test also builds its file names from it.
    int counter = 0;
};

DevServer* DevServerOperationsTest::server = nullptr;

TEST_F(DevServerOperationsTest, SignInCodes)
{
    CurrentNetworkStatus::setOverride(false);
    EXPECT_EQ(signIn("alice", "alice-pw"), ResultCode::NetworkUnreachable);
    // The forced state has to go before the next sign-in, which would otherwise end with the same
    // code and not reach the closed port.
    CurrentNetworkStatus::setOverride(std::nullopt);

    // Nothing listens there: the probe fails and sign-in says it could not reach the server.
    EXPECT_EQ(signIn("alice", "alice-pw", "acme", closedLoopbackPort()), ResultCode::CannotConnect);

    // The unreachable network and the closed port have been checked by now. Skipping here leaves
    // out only the codes that the server itself must give.
    if (!serverTakesTheProbe())
        GTEST_SKIP() << "stowra-devserver refuses the probe's range header \"0-1048576\" (416); "
                        "the codes that need a server past the probe are not checked";

    EXPECT_EQ(signIn("carol", "carol-pw", "guarded"), ResultCode::DeviceNotAuthorised);
    EXPECT_EQ(signIn("alice", "alice-pw", ""), ResultCode::BadRequest);
    // Comes after the refused sign-ins and shows that a failed attempt does not spoil the next
    // one.
    EXPECT_EQ(signIn("alice", "alice-pw"), ResultCode::Success);
    // configure writes the user name but not the full name, so this value must have come from the
    // login.
    EXPECT_EQ(AppDataManager::shardAppDataManager().configDefine()->fullName, "Alice A.");
}

TEST_F(DevServerOperationsTest, ListingShowsTheFavouritesAndHidesDotNames)
{
    ASSERT_EQ(upload(folder, "b.txt", "b"), ResultCode::Success);
    ASSERT_EQ(upload(folder, ".hidden", "h"), ResultCode::Success);
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(folder + "/Docs", done); }), ResultCode::Success);
    // The comparison includes the order: Docs was made last and still stands first.
    EXPECT_EQ(names(list(folder)), (std::vector<std::string>{"Docs", "b.txt"}));

    const auto root = list("/FOLDER");
    // Looked up by key, because the folder is shown under another name. Its last part starts with
    // a dot, so without an exception it would be hidden like ".hidden" above.
    const auto favourites = std::find_if(root.begin(), root.end(),
                                         [](const FileInfoPtr& r) { return r->uk == "/FOLDER/.Favorite."; });
    ASSERT_NE(favourites, root.end());
    EXPECT_EQ((*favourites)->displayName, "お気に入り");
    // A record with no name is read as "." and therefore fails the check instead of slipping
    // through.
    for (const auto& record : root)
        EXPECT_NE(record->displayName.value_or(".").front(), '.');
}

TEST_F(DevServerOperationsTest, SearchByNameAndByAuthor)
{
    ASSERT_EQ(upload(folder, "quarterly plan.txt", "q"), ResultCode::Success);
    ASSERT_EQ(upload(folder, "notes.txt", "n"), ResultCode::Success);
    // The flag chooses between the item's name, when true, and its author.
    auto search = [&](const std::string& text, bool byName) {
        std::optional<int> result;
        FileInfoListPtr hits;
        Logic::searchFolder(folder, text, byName, [&](int code, FileInfoListPtr list) {
            result = code;
            hits = list;
        });
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(result.value_or(-1), ResultCode::Success);
        return hits ? names(*hits) : std::vector<std::string>{"(none)"};
    };
    EXPECT_EQ(search("plan", true), (std::vector<std::string>{"quarterly plan.txt"}));
    EXPECT_EQ(search("nothing-like-it", true), (std::vector<std::string>{}));
    // alice uploaded both files, so both are hits. They come back in name order, not in the order
    // they were sent.
    const auto byAuthor = search("alice", false);
    EXPECT_EQ(byAuthor, (std::vector<std::string>{"notes.txt", "quarterly plan.txt"}));
}

// The label goes into the test's name, where characters such as "?" are not allowed. The name is
// what the item is called on the server.
struct NameCase {
    const char* label;
    const char* name;
};

// GoogleTest finds this through the parameter's namespace and prints the item's name in a failure
// instead of the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Names that hold what a URL reads as syntax ("?", "#", "%", "&", "=", "+", a space) or bytes it
// cannot carry. Each lives beside "a", which an unescaped or twice-decoded path would reach instead.
class NameEscapingTest : public DevServerOperationsTest, public ::testing::WithParamInterface<NameCase> {
protected:
    // Locks or unlocks and waits for the answer. The conflict record is dropped, because these
    // cases look at the code alone.
    int lock(const FileInfoPtr& file, bool on)
    {
        std::optional<int> result;
        Logic::lockFile(file, on, [&](int code, std::shared_ptr<FileLockError>) { result = code; });
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        mainQueue->drainPending();
        return result.value_or(-1);
    }

    // Searches by name from the test's own folder, which takes in the folders below it. The hits
    // therefore mix files and folders.
    std::vector<std::string> search(const std::string& text)
    {
        std::optional<int> result;
        FileInfoListPtr hits;
        Logic::searchFolder(folder, text, true, [&](int code, FileInfoListPtr list) {
            result = code;
            hits = list;
        });
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(result.value_or(-1), ResultCode::Success);
        return hits ? names(*hits) : std::vector<std::string>{};
    }

    // makeFolder sends the key it is given, so a raw "50%.txt" has to go in as "50%25.txt".
    // renameFile is different: it takes the raw key and escapes it itself.
    int makeFolderNamed(const std::string& parent, const std::string& name)
    {
        // As the file window does: the new folder's key is escaped by the caller.
        const std::string path = *Path::urlPathFromPath(parent + "/" + name);
        return await([&](auto done) { Logic::makeFolder(path, done); });
    }
};

// Puts a file and a folder with the case's name beside a file and a folder called "a". The named
// ones are then listed, fetched, searched, locked, copied, renamed, moved and deleted, and at the
// end the neighbours must be unchanged. A wrongly built address would show as a wrong content, a
// missing item or a changed neighbour.
TEST_P(NameEscapingTest, EveryOperationReachesTheNamedItemAndNeverItsNeighbour)
{
    const std::string name = GetParam().name;
    // The content includes the name, so fetching the neighbour by mistake gives a text that cannot
    // match.
    const std::string content = "content of " + name;
    const std::string src = folder + "/src", dst = folder + "/dst", folders = folder + "/folders";
    for (const std::string& key : {src, dst, folders})
        ASSERT_EQ(await([&](auto done) { Logic::makeFolder(key, done); }), ResultCode::Success);
    ASSERT_EQ(upload(src, "a", "neighbour"), ResultCode::Success);
    ASSERT_EQ(upload(src, name, content), ResultCode::Success);
    ASSERT_EQ(makeFolderNamed(folders, "a"), ResultCode::Success);
    ASSERT_EQ(upload(folders + "/a", "keep.txt", "kept"), ResultCode::Success);
    ASSERT_EQ(makeFolderNamed(folders, name), ResultCode::Success);
    ASSERT_EQ(upload(folders + "/" + name, "in.txt", "inside"), ResultCode::Success);

    // Listed with raw keys and names; fetched by its own key.
    const auto listed = names(list(src));
    // Compared as sets, because the place of the name relative to "a" changes from case to case.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"a", name}));
    auto file = find(src, name);
    ASSERT_TRUE(file);
    // The key in a listing holds the name as it is, with no escapes. Escaping belongs to the
    // moment a request is built.
    EXPECT_EQ(file->uk, *Path::fileAreaKey(src) + "/" + name);
    EXPECT_EQ(fetch(file), content);
    EXPECT_EQ(names(list(folders + "/" + name)), (std::vector<std::string>{"in.txt"}));
    // The search text stays one query value: it finds the file and the folder of that name, nothing else.
    const auto hits = search(name);
    // One hit is the file in src and the other the folder in folders. Cut at the "&", the text
    // "a&b=c" would search for "a" and find other items instead.
    EXPECT_EQ(std::count(hits.begin(), hits.end(), name), 2) << testing::PrintToString(hits);
    for (const std::string& hit : hits)
        EXPECT_NE(hit.find(name), std::string::npos) << hit;

    ASSERT_EQ(lock(file, true), ResultCode::Success);
    // The file is looked up again because the record held in file dates from before the lock.
    EXPECT_FALSE(find(src, name)->lockUserId.value_or("").empty());
    // The neighbour must stay free, which shows that the lock did not land on a shortened path.
    EXPECT_TRUE(find(src, "a")->lockUserId.value_or("").empty());
    ASSERT_EQ(lock(file, false), ResultCode::Success);
    EXPECT_TRUE(find(src, name)->lockUserId.value_or("").empty());

    ASSERT_EQ(await([&](auto done) { Logic::copyFile(dst, *file->uk, name, 0, done); }), ResultCode::Success);
    const auto copy = find(dst, name);
    ASSERT_TRUE(copy);
    EXPECT_EQ(fetch(copy), content);
    // A rename takes the complete new key, not just the new name. It also clears the way: the move
    // below brings the original into dst under the same name and would otherwise meet a conflict.
    ASSERT_EQ(await([&](auto done) { Logic::renameFile(dst + "/renamed " + name, *copy->uk, false, done); }),
              ResultCode::Success);
    const auto renamed = find(dst, "renamed " + name);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(fetch(renamed), content);
    ASSERT_EQ(await([&](auto done) { Logic::moveFile(dst, *file->uk, name, 0, done); }), ResultCode::Success);
    // A move must leave nothing behind, unlike the copy before it.
    EXPECT_FALSE(find(src, name));
    const auto moved = find(dst, name);
    ASSERT_TRUE(moved);
    EXPECT_EQ(fetch(moved), content);

    const auto namedFolder = find(folders, name);
    ASSERT_TRUE(namedFolder);
    ASSERT_EQ(await([&](auto done) { Logic::renameFile(folders + "/renamed " + name, *namedFolder->uk, true, done); }),
              ResultCode::Success);
    // The folder's content has to be reachable through the new name.
    EXPECT_EQ(names(list(folders + "/renamed " + name)), (std::vector<std::string>{"in.txt"}));

    // These two are what dst holds by now: the moved original and the renamed copy.
    for (const std::string& gone : {name, "renamed " + name})
        ASSERT_EQ(await([&](auto done) { Logic::deleteFile(*find(dst, gone)->uk, done); }), ResultCode::Success);
    ASSERT_EQ(await([&](auto done) { Logic::deleteFolder(find(folders, "renamed " + name), done); }),
              ResultCode::Success);
    EXPECT_TRUE(list(dst).empty());

    // The neighbours are where they were, as they were.
    EXPECT_EQ(names(list(src)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(fetch(find(src, "a")), "neighbour");
    EXPECT_EQ(names(list(folders)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(fetch(find(folders + "/a", "keep.txt")), "kept");
    // Covers the whole run, so a step that succeeded but still showed a message fails here.
    EXPECT_TRUE(alerts->alerts().empty());
}

// Some cases aim at a particular misreading. "a?b.txt" cut at the "?" leaves "a"; "a+b" read as
// form data becomes "a b"; "50%.txt" has a percent sign with no hex digits behind it; "%41"
// decoded once too often is "A", and "%61" is "a", the neighbour itself. The function at the end
// makes the label the name of the test.
INSTANTIATE_TEST_SUITE_P(Names, NameEscapingTest,
                         ::testing::Values(NameCase{"question", "a?b.txt"}, NameCase{"percent", "50%.txt"},
                                           NameCase{"hash", "#1"}, NameCase{"ampersandEquals", "a&b=c"},
                                           NameCase{"space", "x y.txt"}, NameCase{"plus", "a+b"},
                                           NameCase{"japanese", "報告書.txt"}, NameCase{"escapeLike", "%41"},
                                           NameCase{"escapeLikeOfNeighbour", "%61"}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(DevServerOperationsTest, FolderTreeUploadedAndDownloadedBackIdentical)
{
    const fs::path tree = dir.path() / "Tree";
    // The fixed seed gives the same contents on each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto bytes = [&](std::size_t size) {
        std::string content(size, '\0');
        for (char& c : content)
            c = static_cast<char>(random());
        return content;
    };
    writeFile(tree / "empty.txt", "");
    writeFile(tree / "big.bin", bytes(2'500'000)); // three pieces each way
    writeFile(tree / "名前 with space.txt", "日本語");
    writeFile(tree / "sub" / "deeper" / "d.bin", bytes(70'000));
    fs::create_directories(tree / "sub" / "empty dir");
    // The link points back to the top of its own tree. An upload that followed it would find the
    // tree inside itself again and again.
    fs::create_directory_symlink(tree, tree / "sub" / "loop");

    const auto [uploaded, missing] = uploadTree(tree);
    // The link is the one item left out, so the upload says it failed.
    EXPECT_EQ(uploaded, ResultCode::Failure);
    ASSERT_EQ(missing.size(), 1u);
    // The missing item is named by its local path, since it has no place on the server.
    EXPECT_EQ(missing[0].path, (tree / "sub" / "loop").string());
    fs::remove(tree / "sub" / "loop"); // never sent, so it will not come back

    const fs::path back = dir.path() / "Back";
    auto progress = std::make_shared<TransferCommandList>();
    // Atomic, so that progress may be reported from a thread other than the test's.
    std::atomic<int> reports{0};
    const int downloaded = await([&](auto done) {
        Logic::downloadFolderToPath(
            back.string(), folder + "/Tree", progress, [&](const auto&, float) { ++reports; }, done);
    });
    ASSERT_EQ(downloaded, ResultCode::Success);
    // The content of Tree lands directly in Back with no extra level, so the relative paths match.
    // The comparison takes in the empty file, the empty folder and the names with a space and with
    // Japanese characters.
    EXPECT_EQ(treeOf(back), treeOf(tree));
    EXPECT_GT(reports.load(), 0);
    for (const auto& command : progress->snapshot())
        EXPECT_EQ(command->commandRes, ResultCode::Success);
}

TEST_F(DevServerOperationsTest, WithFourTransfersNothingStartsBeforeItsFolderIsMade)
{
    // Holds the number of transfers at four for this test. One at a time, the order would come out
    // right by itself and prove nothing.
    const test::TransferSlotCount slots(4);
    const fs::path tree = dir.path() / "Wide";
    // Files lie at three depths, and each holds its own relative name as content, so two files
    // that changed places would differ.
    for (const char* name : {"a/1.txt", "a/2.txt", "a/in/3.txt", "b/4.txt", "b/5.txt", "top.txt"})
        writeFile(tree / name, name);
    // The server takes its time over every folder it makes: what goes into one must wait for it.
    ASSERT_TRUE(
        server->addFault(R"({"pattern":"/FOLDER/.*Wide","method":"POST","kind":"delay","delayMs":150,"count":5})"));
    // Four folders are made, Wide, a, a/in and b, and the delay's count of 5 covers them. A file
    // sent during those 150 ms would find no folder and turn up among the missing.
    const auto [uploaded, missing] = uploadTree(tree);
    EXPECT_EQ(uploaded, ResultCode::Success);
    // Turns each item left out into a failure with its path and reason, which says more than the
    // code alone.
    for (const MissingItem& item : missing)
        ADD_FAILURE() << item.path << ": " << item.reason;
    const fs::path back = dir.path() / "WideBack";
    ASSERT_EQ(await([&](auto done) {
                  Logic::downloadFolderToPath(back.string(), folder + "/Wide", std::make_shared<TransferCommandList>(),
                                              nullptr, done);
              }),
              ResultCode::Success);
    EXPECT_EQ(treeOf(back), treeOf(tree));
}

TEST_F(DevServerOperationsTest, FourTransfersAtOnceKeepTheSetsOrderAndItsFirstFailure)
{
    const test::TransferSlotCount slots(4);
    std::vector<OptionDictionary> files;
    std::vector<std::string> contents;
    std::vector<std::string> locals;
    for (int i = 0; i < 9; ++i) {
        const fs::path local = dir.path() / "set" / ("f" + std::to_string(i) + ".bin");
        locals.push_back(local.string());
        // The sizes run from 1,000 bytes for f0 to 3,201,000 for f8, so transfers running side by
        // side need not end in the order they began. Each file is filled with a letter of its own.
        contents.push_back(std::string(static_cast<std::size_t>(1000 + i * 400000), static_cast<char>('a' + i)));
        writeFile(local, contents.back());
        files.push_back({{"filePath", local.string()}, {"serverPath", *Path::fileAreaKey(folder)}});
    }
    std::optional<int> uploaded;
    // The commands are returned when the upload is started and stand in the order of the set,
    // which is what the loop below checks index by index.
    Logic::CommandList commands = Logic::uploadFiles(files, std::nullopt,
                                                     [&](int code, const MissingItems&) { uploaded = code; });
    ASSERT_TRUE(mainQueue->runUntil([&] { return uploaded.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*uploaded, ResultCode::Success);
    ASSERT_EQ(commands.size(), files.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i]->commandRes, ResultCode::Success) << i;
        EXPECT_EQ(commands[i]->inputParameter->displayName, "f" + std::to_string(i) + ".bin");
    }
    const fs::path back = dir.path() / "back";
    fs::create_directories(back);
    FileInfoList listed = list(folder);
    // Sorting by size gives f0 to f8 again, because each file is larger than the one before.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a->fileSize < b->fileSize; });
    ASSERT_EQ(listed.size(), files.size());
    ASSERT_EQ(await([&](auto done) { Logic::downloadItemsToPath(listed, back.string(), nullptr, {}, done); }),
              ResultCode::Success);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(test::fileText(back / ("f" + std::to_string(i) + ".bin")), contents[i]) << i;

    // The fifth file is refused: the four before it are sent, the run ends with its refusal, and
    // the missing items follow the set's order whichever transfer ended first.
    ASSERT_TRUE(server->addFault(R"({"pattern":"f4\\.bin","method":"POST","kind":"status","status":403,"count":100})"));
    // New names keep the second run clear of the files the first one left. "again-f4.bin" still
    // matches the fault's pattern, so the same file is the one refused.
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i]["name"] = "again-f" + std::to_string(i) + ".bin";
    MissingItems missing;
    // Emptied so that the wait below does not end at once on the first run's result.
    uploaded.reset();
    commands = Logic::uploadFiles(files, std::nullopt, [&](int code, const MissingItems& left) {
        missing = left;
        uploaded = code;
    });
    ASSERT_TRUE(mainQueue->runUntil([&] { return uploaded.has_value(); }, std::chrono::seconds(60)));
    // The server is shared by the suite, so a fault left in place could strike the next tests.
    server->clearFaults();
    // The run reports the code of the file that failed first in the set, whatever happened to
    // those behind it.
    EXPECT_EQ(*uploaded, commands[4]->commandRes);
    EXPECT_NE(*uploaded, ResultCode::Success);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(commands[i]->commandRes, ResultCode::Success) << i;
    ASSERT_FALSE(missing.empty());
    // The items before the fifth were sent, so the list has to begin with the fifth.
    EXPECT_EQ(missing[0].path, locals[4]);
    // The local names differ in one digit, so comparing the paths as text is the same as comparing
    // their places in the set.
    for (std::size_t i = 1; i < missing.size(); ++i)
        EXPECT_LT(missing[i - 1].path, missing[i].path);
}

TEST_F(DevServerOperationsTest, SelectionWhoseSecondFolderExistsLocallyFetchesNothing)
{
    for (const char* name : {"One", "Two"}) {
        ASSERT_EQ(await([&](auto done) { Logic::makeFolder(folder + "/" + name, done); }), ResultCode::Success);
        ASSERT_EQ(upload(folder + "/" + name, "f.txt", name), ResultCode::Success);
    }
    // Only the second folder is in the way, so the conflict comes to light after the first has
    // been dealt with.
    fs::create_directories(dir.path() / "target" / "Two");
    const auto items = list(folder);
    // The order is asserted because the test depends on "Two" being met second.
    ASSERT_EQ(names(items), (std::vector<std::string>{"One", "Two"}));
    const int result = await([&](auto done) {
        Logic::downloadItemsToPath(items, (dir.path() / "target").string(), nullptr, nullptr, done);
    });
    EXPECT_EQ(result, ResultCode::Conflict);
    // One has been made but its file has not been fetched. The local folders are created before
    // the first transfer, so a conflict among them stops the run in time.
    EXPECT_TRUE(fs::is_directory(dir.path() / "target" / "One"));
    EXPECT_FALSE(fs::exists(dir.path() / "target" / "One" / "f.txt"));
    // The folder that was there beforehand is left as it was, with nothing put into it.
    EXPECT_TRUE(fs::is_empty(dir.path() / "target" / "Two"));
}

TEST_F(DevServerOperationsTest, FolderDownloadListsAFailedListingAndAPathTooLongAndFetchesTheRest)
{
    const std::string tree = folder + "/Tree";
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(tree, done); }), ResultCode::Success);
    ASSERT_EQ(upload(tree, "a.txt", "A"), ResultCode::Success);
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(tree + "/Broken", done); }), ResultCode::Success);
    ASSERT_EQ(upload(tree + "/Broken", "b.txt", "B"), ResultCode::Success);
    // A chain of folders whose file fits the server's path limit of 4096 bytes, while the same
    // file below the local folder does not fit the system's.
    std::string deep = tree;
    // Nineteen names of 200 letters with their slashes add 3,819 bytes to the key. Each name stays
    // below the usual limit for a single name, so only the length of the whole path matters.
    for (int i = 0; i < 19; ++i) {
        deep += "/" + std::string(200, static_cast<char>('a' + i));
        ASSERT_EQ(await([&](auto done) { Logic::makeFolder(deep, done); }), ResultCode::Success) << i;
    }
    const std::string deepName = std::string(60, 'z') + ".txt";
    ASSERT_LT(deep.size() + 1 + deepName.size(), 4096u);
    ASSERT_EQ(upload(deep, deepName, "deep"), ResultCode::Success);
    // The part of the path below Tree: 3,819 bytes of folders, a slash and the 64 bytes of the
    // file name, 3,884 together.
    const std::size_t belowTree = deep.size() - tree.size() + 1 + deepName.size();
    fs::path local = dir.path() / "Down";
    // Appends to the last name without a new slash and pads the local folder to 4,106 - 3,884 =
    // 222 bytes. The file's full path then has 4,106 bytes, while its folder, at 222 + 3,819 =
    // 4,041, still fits and can be made.
    local += std::string(4096 + 10 - belowTree - local.string().size(), 'd');
    ASSERT_GE(local.string().size() + belowTree, 4096u);

    // The "$" limits the fault to the listing of Broken itself. Requests for other paths are
    // answered normally.
    ASSERT_TRUE(server->addFault(R"({"pattern":"/Tree/Broken$","method":"GET","kind":"status","status":500})"));
    std::optional<int> result;
    MissingItems missing;
    Logic::downloadFolderToPath(local.string(), tree, nullptr, nullptr, [&](int code, const MissingItems& left) {
        missing = left;
        result = code;
    });
    ASSERT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    mainQueue->drainPending();
    server->clearFaults();

    // The overall code is Failure even though the rest was fetched; the list tells what is missing
    // and why.
    EXPECT_EQ(*result, ResultCode::Failure);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].path, tree + "/Broken");
    // The status 500 of the listing is kept as that item's own code, apart from the code of the
    // run.
    EXPECT_EQ(missing[0].code, ResultCode::ServerError);
    EXPECT_EQ(missing[1].path, deep + "/" + deepName);
    EXPECT_EQ(missing[1].code, ResultCode::Failure);
    // The expected text comes from the same system call table, so the check holds whatever wording
    // the platform uses.
    EXPECT_EQ(missing[1].reason, std::generic_category().message(ENAMETOOLONG));
    EXPECT_EQ(test::fileText(local / "a.txt"), "A");
    // The local folder exists although its content could not be listed.
    EXPECT_TRUE(fs::is_empty(local / "Broken"));
    // The key's remainder begins with a slash, so plain joining of the two strings gives the local
    // counterpart of the deepest folder.
    const fs::path deepLocal = local.string() + deep.substr(tree.size());
    EXPECT_TRUE(fs::is_directory(deepLocal));
    EXPECT_TRUE(fs::is_empty(deepLocal));
    // Both items share one alert, whose text is built from the same list the callback received.
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, L("message_download_items_skipped"));
    EXPECT_EQ(alerts->alerts()[0].informativeText, MissingItem::summary(missing));
}

TEST_F(DevServerOperationsTest, MoveOntoAnExistingNameAnsweredNoThenYes)
{
    for (const char* name : {"src", "dst"})
        ASSERT_EQ(await([&](auto done) { Logic::makeFolder(folder + "/" + name, done); }), ResultCode::Success);
    ASSERT_EQ(upload(folder + "/src", "x.txt", "new"), ResultCode::Success);
    ASSERT_EQ(upload(folder + "/dst", "x.txt", "old"), ResultCode::Success);
    const auto source = find(folder + "/src", "x.txt");
    ASSERT_TRUE(source);

    questions->script({1});
    EXPECT_EQ(await([&](auto done) { Logic::moveFile(folder + "/dst", *source->uk, "x.txt", 0, done); }),
              ResultCode::Conflict);
    // After a no, both sides must be untouched: the source is still there and the target keeps its
    // old content.
    EXPECT_TRUE(find(folder + "/src", "x.txt"));
    EXPECT_EQ(fetch(find(folder + "/dst", "x.txt")), "old");

    questions->script({0});
    // The record found before the first attempt can be used again, because the declined move did
    // not change the source's key.
    EXPECT_EQ(await([&](auto done) { Logic::moveFile(folder + "/dst", *source->uk, "x.txt", 0, done); }),
              ResultCode::Success);
    // The presenter counts over both attempts, one question for each.
    EXPECT_EQ(questions->asked().size(), 2u);
    EXPECT_FALSE(find(folder + "/src", "x.txt"));
    EXPECT_EQ(fetch(find(folder + "/dst", "x.txt")), "new");
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DevServerOperationsTest, MultipleCopyWithAnOverwritableAndAProtectedConflict)
{
    // Team is outside the test's own folder, so the process id is added to give this run a name of
    // its own there.
    const std::string team = "/SHAREFOLDER/Team/copy-" + std::to_string(::getpid());
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(team, done); }), ResultCode::Success);
    ASSERT_EQ(upload(team, "mine.txt", "mine old"), ResultCode::Success);
    // bob's file, closed to the edits of others
    ASSERT_EQ(logIn("bob", "bob-pw"), ResultCode::Success);
    ASSERT_EQ(upload(team, "theirs.txt", "bob's"), ResultCode::Success);
    // Each change of user builds a new engine, so the requests from here on are alice's again.
    ASSERT_EQ(logIn("alice", "alice-pw"), ResultCode::Success);

    ASSERT_EQ(upload(folder, "mine.txt", "mine new"), ResultCode::Success);
    ASSERT_EQ(upload(folder, "theirs.txt", "alice's"), ResultCode::Success);
    CopyMoveItemList items;
    // Both source files bear the names of files in the team folder, so both copies meet a
    // conflict. They part there: one may be overwritten and the other not.
    for (const auto& record : list(folder))
        items.push_back(std::make_shared<CopyMoveItem>(CopyMoveItem{*record->uk, *record->displayName, nullptr}));
    ASSERT_EQ(items.size(), 2u);
    questions->script({0});
    // A protected item does not turn the result into a failure; it is named in the alert checked
    // below.
    EXPECT_EQ(await([&](auto done) { Logic::copyFiles(team, items, 0, done); }), ResultCode::Success);

    ASSERT_EQ(questions->asked().size(), 1u);
    // The question leaves theirs.txt out, since a yes could not be carried out for it.
    EXPECT_EQ(questions->asked()[0].informativeText, "mine.txt");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, L("FileCopyNomalErrorMessage"));
    EXPECT_EQ(alerts->alerts()[0].informativeText, "theirs.txt");
    EXPECT_EQ(fetch(find(team, "mine.txt")), "mine new");
    EXPECT_EQ(fetch(find(team, "theirs.txt")), "bob's");
}

TEST_F(DevServerOperationsTest, FolderDeletionBlockedByAProtectedItemRemovesNothing)
{
    const std::string team = "/SHAREFOLDER/Team/del-" + std::to_string(::getpid());
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(team, done); }), ResultCode::Success);
    ASSERT_EQ(upload(team, "mine.txt", "m"), ResultCode::Success);
    ASSERT_EQ(logIn("bob", "bob-pw"), ResultCode::Success);
    ASSERT_EQ(upload(team, "theirs.txt", "t"), ResultCode::Success);
    ASSERT_EQ(logIn("alice", "alice-pw"), ResultCode::Success);

    // The record is taken from the listing and not built by hand, so it carries the owner and the
    // rights as the server states them. The name is the part after the last slash, such as
    // "del-123".
    auto record = find("/SHAREFOLDER/Team", team.substr(team.rfind('/') + 1));
    ASSERT_TRUE(record);
    EXPECT_EQ(await([&](auto done) { Logic::deleteFolder(record, done); }), Logic::NoPermissionToDelete);
    // mine.txt could have been deleted by alice. That it is still there shows the check came
    // before the first removal.
    EXPECT_EQ(names(list(team)), (std::vector<std::string>{"mine.txt", "theirs.txt"}));
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, L("folder_no_permission_can_not_delete"));

    // Without bob's file the same folder goes, depth first.
    ASSERT_EQ(logIn("bob", "bob-pw"), ResultCode::Success);
    ASSERT_EQ(await([&](auto done) { Logic::deleteFile(*find(team, "theirs.txt")->uk, done); }), ResultCode::Success);
    ASSERT_EQ(logIn("alice", "alice-pw"), ResultCode::Success);
    // The same record is passed again. The refusal was not stored in it: the folder's content is
    // examined anew, and bob's file is gone.
    EXPECT_EQ(await([&](auto done) { Logic::deleteFolder(record, done); }), ResultCode::Success);
    EXPECT_FALSE(find("/SHAREFOLDER/Team", team.substr(team.rfind('/') + 1)));
}

TEST_F(DevServerOperationsTest, LockConflictNamesTheHolder)
{
    const std::string team = "/SHAREFOLDER/Team/lock-" + std::to_string(::getpid());
    ASSERT_EQ(await([&](auto done) { Logic::makeFolder(team, done); }), ResultCode::Success);
    // The conflict pointer is optional. A null means that the caller does not want the record, as
    // when bob takes the lock.
    auto lock = [&](const FileInfoPtr& file, bool on, std::shared_ptr<FileLockError>* conflict) {
        std::optional<int> result;
        Logic::lockFile(file, on, [&](int code, std::shared_ptr<FileLockError> record) {
            result = code;
            if (conflict)
                *conflict = record;
        });
        EXPECT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        mainQueue->drainPending();
        return result.value_or(-1);
    };

    ASSERT_EQ(logIn("bob", "bob-pw"), ResultCode::Success);
    ASSERT_EQ(upload(team, "doc.txt", "d"), ResultCode::Success);
    // bob holds the lock from here on, and it outlasts the change of user.
    ASSERT_EQ(lock(find(team, "doc.txt"), true, nullptr), ResultCode::Success);
    ASSERT_EQ(logIn("alice", "alice-pw"), ResultCode::Success);
    std::shared_ptr<FileLockError> conflict;
    EXPECT_EQ(lock(find(team, "doc.txt"), true, &conflict), ResultCode::Conflict);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->type, FileLockError::LockedByOther);
    // The holder is named by the full name registered for bob, not by the sign-in name.
    EXPECT_EQ(conflict->lockingUserName, "Bob B.");
    ASSERT_FALSE(alerts->alerts().empty());
    EXPECT_NE(alerts->alerts().back().messageText.find("Bob B."), std::string::npos);
}

// libcurl may deliver a body in several pieces, so each is appended. The data has no terminating
// zero, hence the explicit length. The return value must equal the number of bytes received,
// because libcurl aborts the transfer otherwise.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

TEST_F(DevServerOperationsTest, PublishedLinkDeliversTheFileWithItsPassword)
{
    ASSERT_EQ(upload(folder, "shared.txt", "published content"), ResultCode::Success);
    const auto file = find(folder, "shared.txt");
    ASSERT_TRUE(file);
    std::optional<int> result;
    OptionDictionary values;
    Logic::publishFile(*file->uk, 7, 3, true, [&](int code, const OptionDictionary& answer) {
        result = code;
        values = answer;
    });
    ASSERT_TRUE(mainQueue->runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(*result, ResultCode::Success);
    // Asserted first, because reading a missing key with [] below would quietly add an empty
    // value.
    ASSERT_TRUE(values.count("downloadUrl"));
    ASSERT_TRUE(values.count("downloadPassword"));
    // The 7 passed in comes back as the period.
    EXPECT_EQ(values["period"].toText(), "7");

    // The link's page (on the login server's address) takes the password and hands out the file.
    std::string link = values["downloadUrl"].toText();
    // The server may give a complete address or just a path. The search is tied to position 0, so
    // "http" further inside a path does not count.
    if (link.rfind("http", 0) != 0)
        link = server->loginUrl() + link;
    // Sends one form to the link and returns the HTTP status, with the body added to the caller's
    // string. Each call uses a handle of its own, so the refused attempt leaves nothing behind for
    // the next.
    auto post = [&](const std::string& form, std::string& body) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // Stays 0 when the transfer itself fails, which matches neither of the two statuses
        // expected below.
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        return status;
    };
    std::string refused, delivered;
    // A wrong password is tried first, to show that the password is really needed for the file.
    EXPECT_EQ(post("password=not-it", refused), 403) << link;
    EXPECT_EQ(post("password=" + values["downloadPassword"].toText(), delivered), 200) << link;
    EXPECT_EQ(delivered, "published content");
}

// An edit that an earlier run could not upload is offered at the next sign-in. The copy is left
// with its record and without a watch entry, as a new process finds it.
TEST_F(DevServerOperationsTest, AnEditLeftByAnEarlierRunIsOfferedAtSignIn)
{
    // One way of answering the question about a left-over edit, with what must hold afterwards:
    // whether the server has the edit and whether the local copy is still there.
    struct Case {
        const char* name;
        std::vector<std::size_t> answers; // upload now 0, discard 1, keep 2; then the discard's confirmation
        bool uploaded;
        bool copyKept;
    };
    const Case cases[] = {
        {"upload now", {0}, true, false},
        {"keep", {2}, false, true},
        {"discard not confirmed", {1, 1}, false, true},
        {"discard", {1, 0}, false, false},
    };
    auto& app = AppDataManager::shardAppDataManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is raised by the upload below, so each case works on a file of its own.
        const std::string name = "kept-" + std::to_string(counter) + ".txt";
        ASSERT_EQ(upload(folder, name, "as on the server"), ResultCode::Success);
        FileInfoPtr record = find(folder, name);
        ASSERT_TRUE(record);
        const auto local = app.openedCopyPath(*record);
        ASSERT_TRUE(local);
        // The copy starts out equal to the server's file, so the text appended later is the whole
        // of the edit.
        writeFile(*local, "as on the server");
        const std::string key = record->uk.value_or("");
        ASSERT_TRUE(app.addWatchFile(key, "/FILE" + record->fullPath.value_or(""), *local, record->timestamp, "1"));
        // Takes away the watch but leaves the copy's record, which is how the sign-in still finds
        // it. It comes before the edit, so no running watch can pick the change up and upload it.
        app.fileStreams().removeWatchFile(key);
        std::ofstream(*local, std::ios::app) << " and the edit";

        questions->clear();
        // The question is asked during the sign-in, so the answers have to be ready before it
        // starts.
        questions->script(c.answers);
        ASSERT_EQ(signIn("alice", "alice-pw"), ResultCode::Success);
        // The counts must agree: a discard needs its confirmation as a second question, while the
        // other choices ask nothing further.
        ASSERT_EQ(questions->asked().size(), c.answers.size());
        EXPECT_EQ(questions->asked()[0].informativeText, *local);
        // Where the edit was not uploaded, the server's file must be exactly as before, even if
        // the local copy was discarded.
        EXPECT_EQ(fetch(find(folder, name)), c.uploaded ? "as on the server and the edit" : "as on the server");
        EXPECT_EQ(fs::exists(*local), c.copyKept);
        // The record has to go together with the copy, or the next sign-in would ask about a file
        // that is no longer there.
        EXPECT_EQ(app.openedCopies().editedCopies().size(), c.copyKept ? 1u : 0u);
        if (!c.copyKept)
            continue;
        // Kept for the next sign-in, which asks again; discarding it leaves nothing for the next case.
        questions->clear();
        // Discards and confirms, which also proves that the kept edit is offered a second time.
        questions->script({1, 0});
        ASSERT_EQ(signIn("alice", "alice-pw"), ResultCode::Success);
        EXPECT_EQ(questions->asked().size(), 2u);
        EXPECT_FALSE(fs::exists(*local));
    }
}

} // namespace
} // namespace stowra::test
