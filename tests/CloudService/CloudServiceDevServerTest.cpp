// The engine over the real protocol adaptor against stowra-devserver on loopback: the chunked
// upload and ranged download paths end to end.
#include "tests/support/CaseName.h"
#include "CloudService/engine/CloudService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/records/ResultCode.h"
#include "tests/CloudService/DevServerAdaptorSetup.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

// The real adaptor, noting the offset of every piece it is asked to send.
class OffsetRecordingAdaptor : public RestStorageServiceAdaptor {
public:
    using RestStorageServiceAdaptor::RestStorageServiceAdaptor;
    // The offset is noted before forwarding because uploadedDataLength is a mutable reference that
    // the base call may move on. A piece is therefore recorded even when its request fails, which
    // is why the expected lists in the tests include the refused piece.
    int put(const std::string& remotePath, std::int64_t& uploadedDataLength, std::uint64_t fileTotalLength,
            const std::string& fileMD5Info, std::shared_ptr<const Bytes> dataMemory, const std::string& applicationType,
            int postOrPut, ProgressReceiver* progressDelegate, OptionsPtr option) override
    {
        // Pushing before the hook runs makes the size the 1-based number of the piece about to go
        // out. Clearing offsets between runs restarts that count, so the first piece of the next
        // run is number 1 again.
        offsets.push_back(uploadedDataLength);
        // The hook has to run before the request leaves: a fault it arms on the server then meets
        // this very piece and not the one after it.
        if (beforePiece)
            beforePiece(offsets.size());
        return RestStorageServiceAdaptor::put(remotePath, uploadedDataLength, fileTotalLength, fileMD5Info, dataMemory,
                                              applicationType, postOrPut, progressDelegate, option);
    }
    // The start of every range asked for (the "range" header begins there).
    int get(const std::string& remotePath, BytesPtr dataMemory, const std::string& applicationType,
            std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
            std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
            std::optional<TimePoint> lastGetDate, RangeAnswer* answer) override
    {
        {
            // Pieces fetched ahead come from two threads at once.
            std::lock_guard lock(startsMutex);
            // The list is in order of arrival, which two threads can swap. A test that expects
            // several starts from parallel pieces sorts the list before comparing.
            starts.push_back(startPosition);
        }
        return RestStorageServiceAdaptor::get(remotePath, dataMemory, applicationType, startPosition, dataLength,
                                              progressDelegate, targetTotalSize, totalFinishedSize, option, lastGetDate,
                                              answer);
    }
    // Where each piece sent since the last clear began. The size doubles as the piece number
    // handed to beforePiece, so a test that relies on that number clears this first.
    std::vector<std::int64_t> offsets;
    std::function<void(std::size_t piece)> beforePiece; // 1 for the first piece sent
    // Guards starts while a download runs. The tests read and sort starts without it, which is
    // fine only after the command has returned.
    std::mutex startsMutex;
    std::vector<std::int64_t> starts;
};

// The fixed seed makes the bytes repeatable, so a test can rebuild the expected content from the
// size alone, and a shorter pattern is a prefix of a longer one.
Bytes pattern(std::size_t size)
{
    Bytes data(size);
    unsigned x = 11;
    for (auto& b : data) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. From 11 the first state is
        // 3548745448; shifted right by 16 that is 54149, whose low byte 133 becomes data[0].
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return data;
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
// end of the statement and the engine can read the complete file right after the call.
void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as empty Bytes, just like an empty one, so the tests check
// the command's result before they compare content.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One server for the suite: starting it is the slow part; each test uses remote names of its own.
class CloudServiceDevServerTest : public testing::Test {
protected:
    // Derived fixtures inherit this function, so each parameterised suite below starts and stops a
    // server of its own. When the start fails no accounts are added, and the check in SetUp
    // reports the cause for each test.
    static void SetUpTestSuite()
    {
        sharedServer_ = new test::DevServer();
        if (sharedServer_->ok()) {
            sharedServer_->addCompany("acme");
            sharedServer_->addUser("acme", "ann", "ann-secret", "Ann Archer");
        }
    }
    static void TearDownTestSuite()
    {
        delete sharedServer_;
        sharedServer_ = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here ends SetUp and makes gtest skip the test body, so no test runs
        // against a server that did not start.
        ASSERT_TRUE(server_.ok()) << server_.startError();
        // The server outlives a single test, so a fault the previous test armed but did not use up
        // would otherwise strike this one.
        server_.clearFaults();
        // Set before the settings, adaptor and engine are made. TearDown removes it again, so the
        // folder of a finished test does not stay in the environment of the next.
        setenv("STOWRA_HOME", home_.str().c_str(), 1);

        const ProtocolSettings settings = test::devServerProtocolSettings(home_.str());
        // The expected offsets and the byte counts in the expected reasons below are worked out
        // from this same number; a change here moves nearly all of them.
        const auto config = test::devServerConfig(server_, 1048576);
        adaptor_ = std::make_shared<OffsetRecordingAdaptor>(settings);
        adaptor_->initWithConfig(config);
        engine_ = std::make_unique<CloudService>(adaptor_);
        // The server is on loopback, so a fixed answer keeps the tests independent of whether the
        // machine has a network.
        engine_->setReachabilityCheck([] { return true; });

        // Connect has to come before login, and the state is checked after each step so that a
        // broken sign-in shows up here and not as an odd failure in a test body.
        ASSERT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::Success);
        ASSERT_EQ(engine_->state(), CloudServiceState::Connected);
        auto login = run(
            CommandFactory::makeLoginCommand(CredentialsText::make("acme", "ann", "ann-secret", "dev-test")));
        ASSERT_EQ(login->commandRes, ResultCode::Success);
        ASSERT_EQ(engine_->state(), CloudServiceState::SignedIn);
    }
    void TearDown() override { unsetenv("STOWRA_HOME"); }

    // The engine writes its results into the command it is given, so the same pointer is returned
    // for the caller to inspect. In mode Now the results are there when doCommand returns.
    CloudServiceCommandPtr run(CloudServiceCommandPtr command)
    {
        engine_->doCommand(ExecuteMode::Now, command);
        return command;
    }

    // Sends from memory, as no local path is given. The assertion is fatal only to this helper: on
    // a failure the calling test is marked as failed but goes on.
    void upload(const std::string& remote, const Bytes& data, bool create = true)
    {
        auto put = CommandFactory::makePutCommand(std::nullopt, remote, makeBytes(data));
        put->applicationType = "file";
        put->postOrPut = create ? 1 : 0;
        ASSERT_EQ(run(put)->commandRes, ResultCode::Success) << remote;
    }

    // The version stamp the listing of /FOLDER gives the file.
    std::string stampOf(const std::string& remote)
    {
        auto ls = run(CommandFactory::makeLsCommand("/FOLDER"));
        for (const auto& record : *ls->outputParameter->fileInfo)
            if (record->uk == remote)
                return record->timestamp.value_or("");
        // An unlisted file and a listed one without a stamp both give an empty text, which
        // download() treats as no stamp at all.
        return "";
    }

    // A file download as the operations build it: the listing's size and, when given, its stamp.
    CloudServiceCommandPtr download(const std::string& remote, const std::string& target, std::int64_t size,
                                    const std::string& stamp = "")
    {
        auto get = CommandFactory::makeGetCommand(target, remote, makeBytes());
        get->applicationType = "file";
        get->inputParameter->cmdOption = makeOptions({{"totalSize", size}});
        if (!stamp.empty())
            (*get->inputParameter->cmdOption)["timestamp"] = stamp;
        // Cleared just before the run, so starts afterwards describes this download alone, even
        // when a test downloads the same file twice.
        adaptor_->starts.clear();
        return run(get);
    }

    // Directory iteration has no fixed order, hence the sort. Names that begin with a dot are
    // included, so a partial file beside the target shows up in the result.
    static std::vector<std::string> filesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline test::DevServer* sharedServer_ = nullptr;
    // Bound when the fixture object of a test is constructed, so SetUpTestSuite must already have
    // set the pointer.
    test::DevServer& server_ = *sharedServer_;
    test::TempDir home_{"stowra-e2e"};
    // Shared with the engine so that a test can look into the recordings. Members are destroyed in
    // reverse order: the engine goes first, then this adaptor, then the temporary folder.
    std::shared_ptr<OffsetRecordingAdaptor> adaptor_;
    std::unique_ptr<CloudService> engine_;
};

TEST_F(CloudServiceDevServerTest, FileUploadAndDownloadRoundTrip)
{
    // The sizes cover the three ways an upload can end: 2500000 bytes leave a short last piece of
    // 402848, 2097152 end exactly on a piece boundary, and 0 has no content to cut at all.
    for (std::size_t size : {std::size_t(2500000), std::size_t(2 * 1048576), std::size_t(0)}) {
        const Bytes data = pattern(size);
        const std::string source = home_.str() + "/up.bin";
        const std::string remote = "/FILE/round-" + std::to_string(size) + ".bin";
        writeFile(source, data);
        auto put = CommandFactory::makePutCommand(source, remote, nullptr);
        put->applicationType = "file";
        put->postOrPut = 1; // a new file is created
        run(put);
        ASSERT_EQ(put->commandRes, ResultCode::Success) << size;
        EXPECT_EQ(put->uploadedSize, static_cast<std::int64_t>(size));

        // The same target is used in each round, so from the second round on the download also has
        // to replace an existing file of another length.
        const std::string target = home_.str() + "/down.bin";
        auto get = CommandFactory::makeGetCommand(target, remote, makeBytes());
        get->applicationType = "file";
        get->inputParameter->cmdOption = makeOptions({{"totalSize", static_cast<std::int64_t>(size)}});
        run(get);
        ASSERT_EQ(get->commandRes, ResultCode::Success) << size;
        EXPECT_EQ(readFile(target), data) << size;
    }
}

TEST_F(CloudServiceDevServerTest, InterruptedFileUploadResumesWhereTheServerStopped)
{
    const Bytes data = pattern(2500000);
    const std::string source = home_.str() + "/resume.bin";
    writeFile(source, data);
    // The first piece is cut after 300000 bytes; the server keeps them.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/resume","method":"POST","kind":"cut","cutAfter":300000})"));
    auto put = CommandFactory::makePutCommand(source, "/FILE/resume.bin", nullptr);
    put->applicationType = "file";
    put->postOrPut = 1;
    run(put);
    EXPECT_NE(put->commandRes, ResultCode::Success);
    // The server kept 300000 bytes, but the command counts a piece only once it was accepted. The
    // resume point of the next run therefore has to come from the server.
    EXPECT_EQ(put->uploadedSize, 0);

    adaptor_->offsets.clear();
    run(put);
    ASSERT_EQ(put->commandRes, ResultCode::Success);
    EXPECT_EQ(put->uploadedSize, 2500000);
    // All later pieces shift with the resume point: 300000, 1348576 and 2397152, which leaves
    // 102848 bytes for the last one.
    EXPECT_EQ(adaptor_->offsets, (std::vector<std::int64_t>{300000, 300000 + 1048576, 300000 + 2 * 1048576}));
    // An empty local path makes this a download into memory, so the content can be compared
    // without a file.
    auto get = CommandFactory::makeGetCommand("", "/FILE/resume.bin", makeBytes());
    get->applicationType = "file";
    run(get);
    ASSERT_EQ(get->commandRes, ResultCode::Success);
    EXPECT_EQ(*get->outputParameter->memoryData, data);
}

TEST_F(CloudServiceDevServerTest, MemoryDownloadWithoutAnExpectedSize)
{
    // Two whole pieces: the last one is full, so a short answer cannot mark the end, and no
    // totalSize option is given that could.
    const Bytes data = pattern(2 * 1048576);
    auto put = CommandFactory::makePutCommand(std::nullopt, "/FILE/mem.bin", makeBytes(data));
    put->applicationType = "file";
    run(put);
    ASSERT_EQ(put->commandRes, ResultCode::Success);
    auto get = CommandFactory::makeGetCommand("", "/FILE/mem.bin", makeBytes());
    get->applicationType = "file";
    run(get);
    ASSERT_EQ(get->commandRes, ResultCode::Success);
    EXPECT_EQ(*get->outputParameter->memoryData, data);

    auto ls = run(CommandFactory::makeLsCommand("/FOLDER"));
    ASSERT_EQ(ls->commandRes, ResultCode::Success);
    // The upload went to a /FILE path, yet it is the listing of /FOLDER that has to show it, with
    // the full remote path in uk.
    bool listed = false;
    for (const auto& record : *ls->outputParameter->fileInfo)
        listed = listed || record->uk == std::string("/FILE/mem.bin");
    EXPECT_TRUE(listed);
}

// Faulty answers to an upload of 2500000 bytes (three pieces), armed on the server as the engine
// goes: the upload counts only once the server has stored the file, and says why when it has not.
struct UploadFaultCase {
    // Part of the remote file name as well. The cases share one server, so two cases with the same
    // name would meet each other's file.
    const char* name;
    // Arms the faults for the remote path, on the server at once or from the adaptor's hook that
    // runs before each piece.
    std::function<void(test::DevServer& server, const std::string& remote, OffsetRecordingAdaptor& adaptor)> arm;
    int result;
    const char* reason; // "" when the upload succeeds
    // Where each piece sent is expected to start, the refused one included, since the adaptor
    // records a piece before sending it.
    std::vector<std::int64_t> offsets;
    bool stored; // the file is on the server afterwards, with the content sent
};

constexpr std::int64_t kMiB = 1048576;

// Installs the hook in place of any earlier one and arms nothing yet. With piece 2 and status 202,
// the first piece is stored normally and the POST starting at 1048576 gets the 202.
void failPiece(test::DevServer& server, OffsetRecordingAdaptor& adaptor, const std::string& remote, std::size_t piece,
               int status)
{
    // The hook outlives this call, so the path and numbers are captured by value; the server is
    // captured by reference and has to outlive the hook. Comparing for equality arms the fault
    // once, not for the pieces after it.
    adaptor.beforePiece = [&server, remote, piece, status](std::size_t sent) {
        if (sent == piece)
            server.addFault(R"({"pattern":"^)" + remote + R"(","method":"POST","kind":"status","status":)" +
                            std::to_string(status) + "}");
    };
}

// The status query answers that the server holds all 2500000 bytes.
void claimWholeSize(test::DevServer& server, const std::string& remote)
{
    // The raw string puts a doubled backslash into the JSON, which decodes to an escaped question
    // mark in the pattern. Only a GET with an md5 query matches, so ordinary downloads of the same
    // path are left alone.
    server.addFault(R"({"pattern":"^)" + remote +
                    R"(\\?md5=","method":"GET","kind":"status","status":200,)"
                    R"("body":"<UploadStatus><offset>2500000</offset></UploadStatus>"})");
}

class CloudServiceUploadFaultTest : public CloudServiceDevServerTest,
                                    public testing::WithParamInterface<UploadFaultCase> {};

TEST_P(CloudServiceUploadFaultTest, UploadIsDoneOnlyWhenTheServerHoldsTheFile)
{
    const UploadFaultCase& c = GetParam();
    const Bytes data = pattern(2500000);
    const std::string source = home_.str() + "/fault.bin";
    writeFile(source, data);
    const std::string remote = std::string("/FILE/fault-") + c.name + ".bin";
    // Hides the fixture's upload(), which sends from memory and insists on success; here the
    // content comes from a file and the outcome is what is being tested.
    auto upload = [&] {
        auto put = CommandFactory::makePutCommand(source, remote, nullptr);
        put->applicationType = "file";
        put->postOrPut = 1;
        return run(put);
    };
    c.arm(server_, remote, *adaptor_);
    // Has to happen before the first piece, since the hooks installed by failPiece count pieces by
    // the size of this list.
    adaptor_->offsets.clear();
    auto put = upload();
    adaptor_->beforePiece = nullptr;

    EXPECT_EQ(put->commandRes, c.result);
    EXPECT_EQ(adaptor_->offsets, c.offsets);
    if (*c.reason) {
        ASSERT_TRUE(put->commandErr.has_value());
        EXPECT_EQ(put->commandErr->reason, c.reason);
    }
    // Asks the server itself instead of believing the command. NotFound shows that the accepted
    // pieces of a failed upload were not turned into a file.
    auto get = CommandFactory::makeGetCommand("", remote, makeBytes());
    get->applicationType = "file";
    run(get);
    if (c.stored) {
        ASSERT_EQ(get->commandRes, ResultCode::Success);
        EXPECT_EQ(*get->outputParameter->memoryData, data);
    } else {
        EXPECT_EQ(get->commandRes, ResultCode::NotFound);
    }
}

// 202 and 204 are HTTP success codes, yet they must end the upload just as 302 and 429 do. The
// byte ranges in the reasons are inclusive: the third piece starts at 2097152 and ends at 2499999.
// In the failing cases nothing follows the refused piece.
const UploadFaultCase kUploadFaultCases[] = {
    {"Accepted202",
     [](auto& server, auto& remote, auto& adaptor) { failPiece(server, adaptor, remote, 2, 202); },
     ResultCode::Failure,
     "the server answered 202 to the piece at bytes 1048576-2097151",
     {0, kMiB},
     false},
    {"NoContent204",
     [](auto& server, auto& remote, auto& adaptor) { failPiece(server, adaptor, remote, 3, 204); },
     ResultCode::Failure,
     "the server answered 204 to the piece at bytes 2097152-2499999",
     {0, kMiB, 2 * kMiB},
     false},
    {"Redirect302",
     [](auto& server, auto& remote, auto& adaptor) { failPiece(server, adaptor, remote, 3, 302); },
     ResultCode::Failure,
     "the server answered 302 to the piece at bytes 2097152-2499999",
     {0, kMiB, 2 * kMiB},
     false},
    {"TooMany429",
     [](auto& server, auto& remote, auto& adaptor) { failPiece(server, adaptor, remote, 1, 429); },
     ResultCode::Failure,
     "the server answered 429 to the piece at bytes 0-1048575",
     {0},
     false},
    // The query lies about a file the server does not have: everything is sent once more.
    {"WholeSizeClaimedForAnAbsentFile",
     [](auto& server, auto& remote, auto&) { claimWholeSize(server, remote); },
     ResultCode::Success,
     "",
     {0, kMiB, 2 * kMiB},
     true},
};

INSTANTIATE_TEST_SUITE_P(Answers, CloudServiceUploadFaultTest, testing::ValuesIn(kUploadFaultCases), test::CaseName());

TEST_F(CloudServiceDevServerTest, WholeSizeClaimedForAFileThatIsThereSendsNothing)
{
    const Bytes data = pattern(2500000);
    auto put = CommandFactory::makePutCommand(std::nullopt, "/FILE/claimed.bin", makeBytes(data));
    put->applicationType = "file";
    put->postOrPut = 1;
    ASSERT_EQ(run(put)->commandRes, ResultCode::Success);

    // Armed only after the first upload, whose own status query would otherwise meet it. The file
    // really exists now, so unlike in the table's last case the claim is accepted without a single
    // piece.
    claimWholeSize(server_, "/FILE/claimed.bin");
    adaptor_->offsets.clear();
    // Reset so that the 2500000 checked at the end must have been set by the second run.
    put->uploadedSize = 0;
    EXPECT_EQ(run(put)->commandRes, ResultCode::Success);
    EXPECT_TRUE(adaptor_->offsets.empty());
    EXPECT_EQ(put->uploadedSize, 2500000);
}

TEST_F(CloudServiceDevServerTest, ALastPieceCutBeforeTheFileWasMadeIsSentAgain)
{
    // The last piece arrives whole, then the connection drops before the server has made the file:
    // the server does not count that piece, so the next run sends it again and the file is made.
    const Bytes data = pattern(2500000);
    const std::string source = home_.str() + "/part.bin";
    writeFile(source, data);
    // The third piece holds 2500000 - 2 * 1048576 = 402848 bytes, so a cut after 402848 lets all
    // of its content through and loses only the answer.
    adaptor_->beforePiece = [this](std::size_t sent) {
        if (sent == 3)
            server_.addFault(R"({"pattern":"^/FILE/part","method":"POST","kind":"cut","cutAfter":402848})");
    };
    auto put = CommandFactory::makePutCommand(source, "/FILE/part.bin", nullptr);
    put->applicationType = "file";
    put->postOrPut = 1;
    EXPECT_EQ(run(put)->commandRes, ResultCode::Failure);
    adaptor_->beforePiece = nullptr;

    adaptor_->offsets.clear();
    EXPECT_EQ(run(put)->commandRes, ResultCode::Success);
    // The server still holds the first two pieces, so the repeat starts at 2097152 and sends one
    // piece.
    EXPECT_EQ(adaptor_->offsets, (std::vector<std::int64_t>{2097152}));
}

// Answers that are not the file, armed on the devserver: each ends in a failure with its code and
// cause, and nothing under the real name.
struct PieceFault {
    const char* name;
    std::vector<std::string> faults; // bodies of admin "faults" requests, armed in order
    int result;
    const char* reason; // "" when the code alone tells
};

// gtest finds this by argument-dependent lookup and prints the case's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const PieceFault& c, std::ostream* os) { *os << c.name; }

// The argument is a run of JSON members without the outer braces. No method is named, so a fault
// from here may meet any request for the path, not just downloads.
std::string faultOf(const std::string& rest) { return R"({"pattern":"^/FILE/faulty",)" + rest + "}"; }

// The body goes into the JSON unescaped, so it must not contain quotes or backslashes. 204 and 304
// answers have no body in HTTP, so those cases pass an empty one.
std::string statusFault(int code, const char* body = "<html><body>Not the file</body></html>")
{
    return faultOf(R"("kind":"status","contentType":"text/html","status":)" + std::to_string(code) + R"(,"body":")" +
                   body + R"(")");
}

// The first piece passes untouched, so that the fault meets the second. The two pieces after it
// are on their way at once and either may reach the server first: both meet the fault.
std::vector<std::string> onSecondPiece(std::string fault)
{
    // The last closing brace is that of the fault object itself, so a fault ending in
    // "ignoreRange"} becomes one ending in "ignoreRange","count":2}.
    fault.insert(fault.rfind('}'), R"(,"count":2)");
    // The zero delay changes nothing about the answer; it is there to be used up by the first
    // request, so it has to come before the real fault.
    return {faultOf(R"("kind":"delay","delayMs":0)"), fault};
}

class DownloadFaultTest : public CloudServiceDevServerTest, public testing::WithParamInterface<PieceFault> {};

TEST_P(DownloadFaultTest, EndsInAFailureWithNothingUnderTheRealName)
{
    const PieceFault& c = GetParam();
    const Bytes data = pattern(2500000);
    // Uploaded before the faults are armed, because their pattern would match the upload's
    // requests too.
    upload("/FILE/faulty.bin", data);
    const std::string folder = home_.str() + "/faults";
    std::filesystem::create_directories(folder);
    for (const std::string& fault : c.faults)
        ASSERT_TRUE(server_.addFault(fault)) << fault;
    auto get = download("/FILE/faulty.bin", folder + "/faulty.bin", static_cast<std::int64_t>(data.size()));
    // A fault the failed download did not use up would otherwise hit the repeat below, which has
    // to succeed.
    server_.clearFaults();
    EXPECT_EQ(get->commandRes, c.result);
    if (*c.reason) {
        ASSERT_TRUE(get->commandErr);
        EXPECT_EQ(get->commandErr->reason, c.reason);
    }
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{}) << "neither the file nor a partial file without a stamp";

    // The same download without the fault is whole.
    ASSERT_EQ(download("/FILE/faulty.bin", folder + "/faulty.bin", static_cast<std::int64_t>(data.size()))->commandRes,
              ResultCode::Success);
    EXPECT_EQ(readFile(folder + "/faulty.bin"), data);
}

// The byte counts follow from the piece size: half of 1048576 is 524288, a quarter is 262144, and
// 0.3 of it is 314572.8, cut down to 314572. Cases whose result code already names the cause leave
// the reason empty.
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    testing::Values(
        PieceFault{"TooManyRequestsPage", {statusFault(429)}, ResultCode::Failure, "the server answered 429"},
        PieceFault{"RedirectPage", {statusFault(302)}, ResultCode::Failure, "the server answered 302"},
        PieceFault{"AcceptedPage", {statusFault(202)}, ResultCode::Failure, "the server answered 202"},
        PieceFault{"NoContent", {statusFault(204, "")}, ResultCode::Failure, "the server answered 204"},
        PieceFault{"ProxyAuthenticationPage", {statusFault(407)}, ResultCode::Failure, "the server answered 407"},
        PieceFault{"UnavailableOnTheSecondPiece", onSecondPiece(statusFault(503)), ResultCode::Failure,
                   "the server answered 503"},
        PieceFault{"ServerError", {statusFault(500)}, ResultCode::ServerError, ""},
        PieceFault{"NotModified", {statusFault(304, "")}, ResultCode::NotModified, ""},
        PieceFault{"NotFound", {statusFault(404, "")}, ResultCode::NotFound, ""},
        PieceFault{"ShortPiece",
                   {faultOf(R"("kind":"shortPiece","fraction":0.5)")},
                   ResultCode::Failure,
                   "the answer held 524288 bytes of 1048576"},
        PieceFault{"ShortSecondPiece", onSecondPiece(faultOf(R"("kind":"shortPiece","fraction":0.25)")),
                   ResultCode::Failure, "the answer held 262144 bytes of 1048576"},
        PieceFault{"IgnoredRangeRepeatsTheWholeFile",
                   {faultOf(R"("kind":"ignoreRange")")},
                   ResultCode::Failure,
                   "the server ignored the requested range"},
        PieceFault{"IgnoredRangeOnTheSecondPiece", onSecondPiece(faultOf(R"("kind":"ignoreRange")")),
                   ResultCode::Failure, "the server ignored the requested range"},
        PieceFault{"BodyWithoutLengthCutAtThirtyPercent",
                   {faultOf(R"("kind":"cutBody","fraction":0.3)")},
                   ResultCode::Failure,
                   "the answer held 314572 bytes of 1048576"},
        PieceFault{"ConnectionCutBeforeTheAnnouncedLength",
                   {faultOf(R"("kind":"cut","cutAfter":1000)")},
                   ResultCode::Failure,
                   "connection cut after 1000 bytes"}),
    test::CaseName());

TEST_F(CloudServiceDevServerTest, CutDownloadResumesFromThePartialFileWhileTheStampHolds)
{
    const Bytes data = pattern(2500000);
    upload("/FILE/resumed.bin", data);
    const std::string stamp = stampOf("/FILE/resumed.bin");
    ASSERT_FALSE(stamp.empty());
    const std::string folder = home_.str() + "/resume";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/resumed.bin";
    const auto size = static_cast<std::int64_t>(data.size());

    // The pieces after the first are cut (both are on their way at once): the first stays in the
    // partial file beside the target.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/resumed","kind":"delay","delayMs":0})"));
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/resumed","kind":"cutBody","fraction":0.3,"count":2})"));
    EXPECT_EQ(download("/FILE/resumed.bin", target, size, stamp)->commandRes, ResultCode::Failure);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{".resumed.bin.part", ".resumed.bin.part.info"}));
    // Exactly the one complete piece: the 30 percent that arrived of each cut piece is not kept.
    EXPECT_EQ(std::filesystem::file_size(folder + "/.resumed.bin.part"), 1048576u);

    auto resumed = download("/FILE/resumed.bin", target, size, stamp);
    ASSERT_EQ(resumed->commandRes, ResultCode::Success);
    // No start at 0 shows that the first piece was taken from the partial file and not fetched
    // again.
    EXPECT_EQ(adaptor_->starts, (std::vector<std::int64_t>{1048576, 2 * 1048576}));
    EXPECT_EQ(readFile(target), data);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"resumed.bin"});
}

TEST_F(CloudServiceDevServerTest, PartialFileOfAnotherVersionIsDroppedAndTheDownloadStartsOver)
{
    upload("/FILE/changed.bin", pattern(2500000));
    const std::string folder = home_.str() + "/changed";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/changed.bin";
    // The listing that stampOf() makes asks for /FOLDER, which this pattern does not match, so the
    // two faults are kept for the download.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/changed","kind":"delay","delayMs":0})"));
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/changed","kind":"cut","cutAfter":5000,"count":2})"));
    EXPECT_NE(download("/FILE/changed.bin", target, 2500000, stampOf("/FILE/changed.bin"))->commandRes,
              ResultCode::Success);
    ASSERT_EQ(std::filesystem::file_size(folder + "/.changed.bin.part"), 1048576u);

    // A new version of the same size: its stamp differs, so nothing of the old one is kept.
    Bytes newer = pattern(2500000);
    // The reversed content has the same length, so the size cannot tell the two versions apart and
    // the stamp has to.
    std::reverse(newer.begin(), newer.end());
    upload("/FILE/changed.bin", newer, false);
    auto fresh = download("/FILE/changed.bin", target, 2500000, stampOf("/FILE/changed.bin"));
    ASSERT_EQ(fresh->commandRes, ResultCode::Success);
    std::sort(adaptor_->starts.begin(), adaptor_->starts.end());
    EXPECT_EQ(adaptor_->starts, (std::vector<std::int64_t>{0, 1048576, 2 * 1048576}));
    EXPECT_EQ(readFile(target), newer);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"changed.bin"});
}

TEST_F(CloudServiceDevServerTest, DownloadedFileTakesTheModeTheUmaskGives)
{
    const Bytes data = pattern(5000);
    upload("/FILE/mode.bin", data);
    const std::string folder = home_.str() + "/mode";
    std::filesystem::create_directories(folder);
    // A new file starts from 0666 less the mask: 027 gives 0640 and 002 gives 0664. A mode fixed
    // by the download code could not match both.
    for (mode_t mask : {mode_t(027), mode_t(002)}) {
        const std::string target = folder + "/mode-" + std::to_string(mask) + ".bin";
        // The umask belongs to the whole process, so it is changed for the download alone and put
        // back before the assertions, which may leave the test early.
        const mode_t old = ::umask(mask);
        auto get = download("/FILE/mode.bin", target, static_cast<std::int64_t>(data.size()));
        ::umask(old);
        ASSERT_EQ(get->commandRes, ResultCode::Success);
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

} // namespace
} // namespace stowra
