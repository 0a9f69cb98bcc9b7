// The protocol adaptor through the real engine against stowra-devserver, over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/readers/LockAnswerReader.h"
#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/formats/XmlDocument.h"
#include "platform/AlertView.h"
#include "platform/CryptoMd5.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RequestCancelFlag.h"
#include "tests/support/DevServer.h"

namespace stowra::test {
// RestAdaptorFixture.h defines the same inline function in the same namespace. The two bodies must
// stay identical wherever both end up in one program, and including that header here would be a
// redefinition.
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
}

namespace stowra::test {
namespace {

const std::string kAnnPassword = "pa,ss\\word"; // commas and a backslash must survive

std::string md5Of(const Bytes& data)
{
    CryptoMd5 digest;
    digest.update(data.data(), data.size());
    return digest.hexDigest();
}

// The same seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low 8 bits of each 32-bit number.
Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(generator());
    return out;
}

// One signed-in user: configuration, adaptor and engine as the application builds them.
struct Session {
    // The adaptor is given its configuration before the engine is built on it. The session keeps
    // its own pointer to the configuration, so a test can change a limit after sign-in.
    Session(const DevServer& server, bool tls, std::string companyCode) : company(std::move(companyCode))
    {
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = server.url();
        config->loginIP = server.host();
        config->loginPort = server.port();
        config->useHttps = tls;
        config->sslValidate = false; // the development server's certificate is self-signed
        config->maxUploadSize = 1048576;
        config->maxDownloadSize = 1048576;
        config->osLanguage = "en-US";
        ProtocolSettings settings;
        settings.noticeVersionFile = server.dataDir() + "/client-info_ver";
        adaptor = std::make_shared<RestStorageServiceAdaptor>(settings);
        adaptor->initWithConfig(config);
        engine = std::make_unique<CloudService>(adaptor);
    }

    // Reads the result as soon as doCommand returns, so it relies on ExecuteMode::Now having
    // finished the command by then.
    int run(const CloudServiceCommandPtr& command)
    {
        engine->doCommand(ExecuteMode::Now, command);
        return command->commandRes;
    }

    // Login is tried only after a successful connect; otherwise the connect result is returned, so
    // the caller sees the step that failed.
    int signIn(const std::string& user, const std::string& password)
    {
        if (const int connected = run(CommandFactory::makeConnectCommand()); connected != 1)
            return connected;
        return run(CommandFactory::makeLoginCommand(CredentialsText::make(company, user, password, "dev-" + user)));
    }

    // The null completion target is for data that comes from memory. The option pointer is
    // assigned even when null, so an upload without options carries none.
    int upload(const std::string& key, BytesPtr data, OptionsPtr option = nullptr)
    {
        auto command = CommandFactory::makePutCommand(std::nullopt, key, std::move(data));
        command->applicationType = "file";
        command->postOrPut = 1;
        command->inputParameter->cmdOption = option;
        return run(command);
    }

    // A folder is made by a put with no bytes; the cmdType option is what tells it from an empty
    // file. The owner is fixed, so this helper suits ann's session only.
    int makeFolder(const std::string& key)
    {
        auto command = CommandFactory::makePutCommand(std::nullopt, key, makeBytes());
        command->applicationType = "folder";
        command->postOrPut = 1;
        command->inputParameter->cmdOption = makeOptions({{"cmdType", "makeFolder"}, {"owner", "ann"}});
        return run(command);
    }

    // Returns nothing both when the command fails and when it succeeds without leaving data in
    // memory; callers must check before they dereference.
    std::optional<Bytes> download(const std::string& key)
    {
        auto command = CommandFactory::makeGetCommand(std::nullopt, key, makeBytes());
        command->applicationType = "file";
        if (run(command) != 1 || !command->outputParameter->memoryData)
            return std::nullopt;
        return *command->outputParameter->memoryData;
    }

    // Returns the names sorted, so tests can compare them without regard to the server's order. A
    // failed listing is only recorded as a test failure, and the names found so far are still
    // returned.
    std::vector<std::string> names(const std::string& folder)
    {
        auto command = CommandFactory::makeLsCommand(folder);
        command->applicationType = "folder";
        EXPECT_EQ(run(command), 1) << folder;
        // My Folder's fixed folders are always there; the tests look at what they made.
        static const std::set<std::string> fixed = {".Favorite.", "Memo", "Photos", "Recorder"};
        std::vector<std::string> out;
        if (command->outputParameter->fileInfo)
            for (const auto& record : *command->outputParameter->fileInfo)
                if (!(folder == "/FOLDER" && fixed.contains(record->displayName.value_or(""))))
                    out.push_back(record->displayName.value_or("?"));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Hands back the whole command, not just its result, because a refused lock carries the
    // holder's details in its error text.
    CloudServiceCommandPtr lock(const std::string& fileKey, const std::string& user, bool on)
    {
        std::string path = fileKey;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"/SHAREFILE/", "/LOCKSHAREFILE/"}, {"/FILE/", "/LOCKFILE/"}}) {
            // rfind with position 0 matches only at the start of the key.
            // "/SHAREFILE/Team/plan.txt" becomes "/LOCKSHAREFILE/Team/plan.txt"; a key with
            // neither prefix is sent unchanged.
            if (path.rfind(from, 0) == 0) {
                path = to + path.substr(from.size());
                break;
            }
        }
        auto command = CommandFactory::makePutCommand(std::nullopt, path, makeBytes());
        command->applicationType = "file";
        command->userInfo = 10;
        command->inputParameter->cmdOption = makeOptions({{"x-qrv-lock-userid", user},
                                                          {"x-qrv-lock-username", user + " (display)"},
                                                          {"x-qrv-lock-flg", on ? "1" : "0"}});
        run(command);
        return command;
    }

    std::string company;
    StorageServiceConfigPtr config;
    std::shared_ptr<RestStorageServiceAdaptor> adaptor;
    // Declared after the adaptor, so the engine is destroyed first.
    std::unique_ptr<CloudService> engine;
};

// One server per scheme for the whole suite (starting and stopping one takes seconds); every test
// signs in to a company of its own.
class RestDevServerTest : public testing::TestWithParam<bool> {
protected:
    // Starts the server for a scheme on first use. One that failed to start keeps its slot, so
    // later tests report the same start error in SetUp instead of trying again. References into a
    // std::map stay valid when the other scheme is added.
    static DevServer& serverFor(bool tls)
    {
        auto& slot = servers()[tls];
        if (!slot) {
            DevServer::Options options;
            options.tls = tls;
            slot = std::make_unique<DevServer>(options);
        }
        return *slot;
    }
    static std::map<bool, std::unique_ptr<DevServer>>& servers()
    {
        static std::map<bool, std::unique_ptr<DevServer>> all;
        return all;
    }
    // Stops the servers after the last test of the suite, not at static destruction. The sessions
    // are gone by then, since each belongs to its test's fixture.
    static void TearDownTestSuite() { servers().clear(); }

    // A fatal failure here makes GoogleTest skip the test body, so the tests can use server and
    // ann without checking them. TearDown still runs.
    void SetUp() override
    {
        requestCancelFlag() = false;
        AlertView::setPresenter(alerts);
        server = &serverFor(GetParam());
        ASSERT_TRUE(server->ok()) << server->startError();
        // Counts on across tests and schemes, giving acme1, acme2 and so on. Exact folder listings
        // in the tests depend on starting with an empty company.
        static int companies = 0;
        company = "acme" + std::to_string(++companies);
        ASSERT_TRUE(server->addCompany(company));
        ASSERT_TRUE(server->addUser(company, "ann", kAnnPassword, "Ann Lee"));
        ASSERT_TRUE(server->addUser(company, "bob", "bob-pw", "Bob Berg"));
        ASSERT_TRUE(server->addShare(company, "Team", {{"ann", true}, {"bob", false}}));
        ann = std::make_unique<Session>(*server, GetParam(), company);
        ASSERT_EQ(ann->signIn("ann", kAnnPassword), 1);
    }
    // The presenter is set through a static call and would otherwise stay in place after this
    // fixture is gone.
    void TearDown() override { AlertView::setPresenter(nullptr); }

    std::shared_ptr<test::RecordingAlertPresenter> alerts = std::make_shared<test::RecordingAlertPresenter>();
    DevServer* server = nullptr;
    std::string company;
    std::unique_ptr<Session> ann;
};

TEST_P(RestDevServerTest, WrongPasswordIsRefused)
{
    Session other(*server, GetParam(), company);
    // "pa" is the part of ann's password before its comma. It would be accepted if the credentials
    // text were split there on the way to the server.
    EXPECT_NE(other.signIn("ann", "pa"), 1);
}

TEST_P(RestDevServerTest, UploadInPiecesAndReadBackTheSameBytes)
{
    // 2621440 bytes are two and a half times the 1048576 limit, so the transfer needs three
    // pieces, the last one half full.
    auto data = makeBytes(randomBytes(2621440, 1));
    ASSERT_EQ(ann->upload("/FILE/big.bin", data), 1);
    EXPECT_EQ(ann->names("/FOLDER"), (std::vector<std::string>{"big.bin"}));
    const auto back = ann->download("/FILE/big.bin");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), data->size());
    // Comparing digests keeps a failure message to two short strings.
    EXPECT_EQ(md5Of(*back), md5Of(*data));
}

TEST_P(RestDevServerTest, UploadCutByTheServerResumesWhereTheServerStopped)
{
    auto data = makeBytes(randomBytes(2621440, 2));
    // The doubled backslash is JSON escaping for a pattern that matches a literal dot. The cut at
    // 300000 bytes falls inside the first piece of 1048576.
    ASSERT_TRUE(server->addFault(R"({"pattern":"resume\\.bin","method":"POST","kind":"cut","cutAfter":300000})"));
    auto command = CommandFactory::makePutCommand(std::nullopt, "/FILE/resume.bin", data);
    command->applicationType = "file";
    command->postOrPut = 1;
    EXPECT_NE(ann->run(command), 1);

    // The server kept the first 300000 bytes; the repeat asks for them and sends only the rest.
    std::int64_t held = -1;
    // held starts at -1 so that an answer that never set it cannot pass for 0 bytes held. The
    // query names the same size and digest as the upload. 2321440 bytes are left to send.
    ASSERT_EQ(ann->adaptor->getCurrentPutStatus("/FILE/resume.bin", data->size(), md5Of(*data), "file", 1, held), 1);
    EXPECT_EQ(held, 300000);
    // The same command object is run again, so the first run's result is cleared beforehand.
    command->commandRes = 0;
    ASSERT_EQ(ann->run(command), 1);
    const auto back = ann->download("/FILE/resume.bin");
    ASSERT_TRUE(back);
    EXPECT_EQ(md5Of(*back), md5Of(*data));
}

TEST_P(RestDevServerTest, CopyMoveRenameAndDelete)
{
    ASSERT_EQ(ann->upload("/FILE/a.txt", makeBytes({'h', 'i'})), 1);
    ASSERT_EQ(ann->makeFolder("/FOLDER/docs"), 1);

    // The target is the folder, not a full file name; the copy keeps the name a.txt inside it.
    auto copy = CommandFactory::makeCpCommand("/FILE/a.txt", "/FOLDER/docs", makeOptions());
    copy->applicationType = "file";
    ASSERT_EQ(ann->run(copy), 1);
    EXPECT_EQ(ann->names("/FOLDER/docs"), (std::vector<std::string>{"a.txt"}));
    // Copying again onto the existing item is a conflict until the user agrees to overwrite.
    auto again = CommandFactory::makeCpCommand("/FILE/a.txt", "/FOLDER/docs", makeOptions());
    again->applicationType = "file";
    // 5 is the result for a conflict, the same one a lock held by somebody else gives below.
    EXPECT_EQ(ann->run(again), 5);

    // The file listed under /FOLDER/docs is addressed as /FILE/docs/a.txt: both prefixes lead to
    // the same tree. This moves the copy and renames it in one step, leaving the original a.txt
    // alone.
    auto move = CommandFactory::makeMvCommand("/FILE/docs/a.txt", "/FILE/b.txt");
    move->applicationType = "file";
    ASSERT_EQ(ann->run(move), 1);
    EXPECT_TRUE(ann->names("/FOLDER/docs").empty());

    // Renaming is a move within the same parent. The folder is empty by now, so only its own name
    // changes in the listing.
    auto rename = CommandFactory::makeMvCommand("/FOLDER/docs", "/FOLDER/papers");
    rename->applicationType = "folder";
    ASSERT_EQ(ann->run(rename), 1);
    EXPECT_EQ(ann->names("/FOLDER"), (std::vector<std::string>{"a.txt", "b.txt", "papers"}));

    auto remove = CommandFactory::makeRmCommand(std::nullopt, "/FILE/b.txt");
    remove->applicationType = "file";
    ASSERT_EQ(ann->run(remove), 1);
    EXPECT_EQ(ann->names("/FOLDER"), (std::vector<std::string>{"a.txt", "papers"}));
}

TEST_P(RestDevServerTest, LockHeldByAnotherUserIsReadIntoItsHolder)
{
    // Others may edit the file, so another member may lock it.
    ASSERT_EQ(ann->upload("/SHAREFILE/Team/plan.txt", makeBytes({'p'}), makeOptions({{"editpermission", "1"}})), 1);
    // A session of his own, with separate adaptor and engine, so both users stay signed in side by
    // side.
    Session bob(*server, GetParam(), company);
    ASSERT_EQ(bob.signIn("bob", "bob-pw"), 1);
    const auto bobLock = bob.lock("/SHAREFILE/Team/plan.txt", "bob", true);
    ASSERT_EQ(bobLock->commandRes, 1);

    const auto refused = ann->lock("/SHAREFILE/Team/plan.txt", "ann", true);
    ASSERT_EQ(refused->commandRes, 5);
    ASSERT_TRUE(refused->commandRestringWhenErr);
    // The holder is parsed from the refusal itself, without a second request to the server.
    const auto holder = LockAnswerReader::read(*refused->commandRestringWhenErr);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->type, FileLockError::LockedByOther);
    EXPECT_EQ(holder->lockingUserID, "bob");

    // Bob has to release first; ann's repeated request then succeeds, which shows that the refusal
    // came from his lock and not from her rights.
    ASSERT_EQ(bob.lock("/SHAREFILE/Team/plan.txt", "bob", false)->commandRes, 1);
    EXPECT_EQ(ann->lock("/SHAREFILE/Team/plan.txt", "ann", true)->commandRes, 1);
}

TEST_P(RestDevServerTest, PublishAndPrintRegistration)
{
    ASSERT_EQ(ann->upload("/FILE/flyer.pdf", makeBytes({'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'})), 1);

    auto publish = CommandFactory::makePublishCommand(std::nullopt, "/FILE/flyer.pdf");
    publish->applicationType = "file";
    publish->inputParameter->cmdOption = makeOptions({{"period", "7"}, {"times", "3"}, {"needPassword", "1"}});
    ASSERT_EQ(ann->run(publish), 1);
    ASSERT_TRUE(publish->outputParameter->memoryData);
    const std::string link = textOf(*publish->outputParameter->memoryData);
    const auto linkDoc = XmlDocument::parse(link);
    ASSERT_TRUE(linkDoc) << link;
    // value_or turns a missing element into an empty string, so one check covers both a missing
    // and an empty key.
    EXPECT_FALSE(XmlDocument::firstChildText(linkDoc->root(), "download-key").value_or("").empty()) << link;

    auto print = CommandFactory::makeNetPrintCommand("/FILE/flyer.pdf", "1234", "7");
    print->applicationType = "file";
    ASSERT_EQ(ann->run(print), 1);

    auto list = makeBytes();
    // Goes to the adaptor directly, past the engine, and collects the XML answer in list for
    // parsing below.
    ASSERT_EQ(ann->adaptor->get("/NETPRINT", list, "folder", 0, 1048576, nullptr, 0, 0, nullptr, std::nullopt, nullptr),
              1);
    const auto doc = XmlDocument::parse(textOf(*list));
    ASSERT_TRUE(doc);
    // The prefix foo exists only in this query; what must match the document is the namespace
    // bound to it, taken from the adaptor's settings.
    const auto entries = doc->select("//foo:FileInfo", {{"foo", ann->adaptor->settings().answerNamespace}});
    ASSERT_TRUE(entries);
    // The company is new, so the one entry is the registration just made. The fatal check also
    // guards the index 0 used next.
    ASSERT_EQ(entries->size(), 1u);
    NetPrintInfo info;
    info.xmlElement2Entity((*entries)[0]);
    EXPECT_EQ(info.fileName, "flyer.pdf");
    EXPECT_FALSE(info.printID.value_or("").empty());
    ASSERT_TRUE(info.key);

    // The entry is removed by the key read from the listing, not by its print ID, so the key must
    // be present.
    auto remove = CommandFactory::makeRmCommand(std::nullopt, "/NETPRINT/" + *info.key);
    remove->applicationType = "file";
    EXPECT_EQ(ann->run(remove), 1);
}

TEST_P(RestDevServerTest, LargeFolderListsWhole)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(ann->upload("/FILE/f" + std::to_string(i) + ".txt", makeBytes({'x'})), 1);
    // Pieces far smaller than the listing: it must still arrive whole.
    ann->config->maxDownloadSize = 512;
    // 512 bytes shared by 30 entries would leave about 17 for each, too few for a name with its
    // markup, so the listing has to span several pieces.
    EXPECT_EQ(ann->names("/FOLDER").size(), 30u);
}

// Runs each test once per scheme. The parameter picks the server and the session's HTTPS setting
// alike, so the two always agree.
INSTANTIATE_TEST_SUITE_P(Schemes, RestDevServerTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

} // namespace
} // namespace stowra::test
