// Several transfers of the engine at once against stowra-devserver, one of them stopped by its own
// cancel token: only that one ends cancelled, the others arrive whole.
#include "CloudService/engine/CloudService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/records/ResultCode.h"
#include "platform/RequestCancelFlag.h"
#include "tests/CloudService/DevServerAdaptorSetup.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

// Piece size given to the engine's configuration, 256 KiB. The file sizes below are built from it
// to fix how many pieces a transfer needs.
constexpr std::size_t kPiece = 262144;

// Repeatable test content from a linear congruential generator: the same size and seed give the
// same bytes, so a transferred file can be compared whole. Unsigned arithmetic wraps by
// definition. With seed 1 the first step gives 1103527590, whose bits 16 to 23 make the first byte
// 198.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes data(size);
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return data;
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty content
// fails as it should.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls every 10 ms for up to 30 seconds. It reports a timeout as false instead of failing the
// test, so that the caller can still stop and join its threads.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class OwnCancelDevServerTest : public testing::Test {
protected:
    // Brings up a logged-in engine. The order matters: the company and user must exist before the
    // login, and the connect command goes before it. A failed ASSERT here makes gtest skip the
    // test body.
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok()) << server_.startError();
        ASSERT_TRUE(server_.addCompany("acme"));
        ASSERT_TRUE(server_.addUser("acme", "ann", "ann-secret", "Ann Archer"));
        setenv("STOWRA_HOME", home_.str().c_str(), 1);
        // The flag outlives a single test, so a stop left raised by an earlier one is cleared
        // before the transfers start.
        requestCancelFlag() = false;

        const ProtocolSettings settings = test::devServerProtocolSettings(home_.str());
        const auto config = test::devServerConfig(server_, kPiece);
        adaptor_ = std::make_shared<RestStorageServiceAdaptor>(settings);
        adaptor_->initWithConfig(config);
        engine_ = std::make_unique<CloudService>(adaptor_);
        // Answers for the network check, so the result does not depend on the machine's own
        // connection.
        engine_->setReachabilityCheck([] { return true; });
        ASSERT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::Success);
        ASSERT_EQ(run(CommandFactory::makeLoginCommand(CredentialsText::make("acme", "ann", "ann-secret", "dev-test")))
                      ->commandRes,
                  ResultCode::Success);
    }
    void TearDown() override { unsetenv("STOWRA_HOME"); }

    // Callers read the result from the command as soon as this returns. The first test calls it
    // from three threads at once on the one engine.
    CloudServiceCommandPtr run(CloudServiceCommandPtr command)
    {
        engine_->doCommand(ExecuteMode::Now, command);
        return command;
    }
    // Uploads from memory: there is no local path, just the bytes. The ASSERT leaves this helper
    // alone, so the calling test goes on after a failure.
    void put(const std::string& remote, const Bytes& data)
    {
        auto command = CommandFactory::makePutCommand(std::nullopt, remote, makeBytes(data));
        command->applicationType = "file";
        command->postOrPut = 1;
        ASSERT_EQ(run(command)->commandRes, ResultCode::Success) << remote;
    }
    // A file download as the operations build it: the listing's size and version stamp.
    CloudServiceCommandPtr get(const std::string& remote, const std::string& target, std::size_t size)
    {
        // The stamp is looked up in a fresh listing of the top folder, by the record whose uk
        // equals the remote key. A key not found there leaves it empty, which is reported, but the
        // command is still built.
        std::string stamp;
        auto ls = run(CommandFactory::makeLsCommand("/FOLDER"));
        for (const auto& record : *ls->outputParameter->fileInfo)
            if (record->uk == remote)
                stamp = record->timestamp.value_or("");
        EXPECT_FALSE(stamp.empty()) << remote;
        auto command = CommandFactory::makeGetCommand(target, remote, makeBytes());
        command->applicationType = "file";
        command->inputParameter->cmdOption = makeOptions(
            {{"totalSize", static_cast<std::int64_t>(size)}, {"timestamp", stamp}});
        return command;
    }
    // Fetches the server's present content into memory, with an empty target path and no size or
    // stamp. A missing buffer is returned as empty bytes.
    Bytes onServer(const std::string& remote)
    {
        auto command = CommandFactory::makeGetCommand("", remote, makeBytes());
        command->applicationType = "file";
        EXPECT_EQ(run(command)->commandRes, ResultCode::Success) << remote;
        return command->outputParameter->memoryData ? *command->outputParameter->memoryData : Bytes{};
    }

    // Declared first so that it is destroyed last: members go in reverse order, so the engine and
    // adaptor are gone before the folder and the server.
    test::DevServer server_;
    test::TempDir home_{"stowra-own-cancel"};
    std::shared_ptr<RestStorageServiceAdaptor> adaptor_;
    std::unique_ptr<CloudService> engine_;
};

TEST_F(OwnCancelDevServerTest, CancellingOneOfThreeRunningTransfersStopsItAlone)
{
    // Four whole pieces, three pieces plus 99 bytes (786531 bytes), and exactly three pieces. The
    // different seeds make bytes that stray from one transfer into another visible.
    const Bytes slowData = pattern(4 * kPiece, 1), fastData = pattern(3 * kPiece + 99, 2),
                upData = pattern(3 * kPiece, 3);
    put("/FILE/slow.bin", slowData);
    put("/FILE/fast.bin", fastData);
    const std::string upSource = home_.str() + "/up.bin";
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the upload reads it.
    std::ofstream(upSource, std::ios::binary)
        .write(reinterpret_cast<const char*>(upData.data()), static_cast<std::streamsize>(upData.size()));

    // The slow download's first piece comes at once, its next ones are held; the other two move
    // slowly enough to be in flight when it is cancelled.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/slow","kind":"delay","delayMs":0})"));
    // Set after both put() calls, so preparing the files is not slowed. One undelayed request and
    // three held for 3 seconds cover the four pieces of slow.bin.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/slow","kind":"delay","delayMs":3000,"count":3})"));
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/fast","kind":"delay","delayMs":300,"count":4})"));
    // Limited to POST, so requests with another method for this key are not delayed.
    ASSERT_TRUE(server_.addFault(R"({"pattern":"^/FILE/up","method":"POST","kind":"delay","delayMs":300,"count":3})"));

    const std::string folder = home_.str() + "/down";
    std::filesystem::create_directories(folder);
    // The downloads are built before any thread starts, because get() runs a listing command of
    // its own.
    auto slow = get("/FILE/slow.bin", folder + "/slow.bin", slowData.size());
    auto fast = get("/FILE/fast.bin", folder + "/fast.bin", fastData.size());
    auto up = CommandFactory::makePutCommand(upSource, "/FILE/up.bin", nullptr);
    up->applicationType = "file";
    up->postOrPut = 1;

    std::vector<std::thread> threads;
    // The command is captured by value: the loop variable refers into a temporary list that is
    // gone while the threads still run.
    for (const auto& command : {slow, fast, up})
        threads.emplace_back([this, command] { run(command); });
    const std::string partial = folder + "/.slow.bin.part";
    // The error_code overload matters: while the file does not exist yet it returns the largest
    // value instead of throwing, which simply differs from kPiece. Equality means that the first
    // piece is written and the second is not.
    const bool firstPieceKept = waitUntil([&] {
        std::error_code error;
        return std::filesystem::file_size(partial, error) == kPiece;
    });
    // Not an ASSERT yet: returning with unjoined threads would terminate the process. The cancel
    // and the joins run in either case, and the ASSERT follows them.
    EXPECT_TRUE(firstPieceKept);
    slow->cancelToken->cancel();
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(firstPieceKept);

    EXPECT_EQ(slow->commandRes, ResultCode::Cancelled);
    EXPECT_EQ(fast->commandRes, ResultCode::Success);
    EXPECT_EQ(up->commandRes, ResultCode::Success);
    EXPECT_FALSE(requestCancelFlag().load()); // nobody else's stop was raised
    // The cancelled one keeps its partial file for a later resume, as a stopped download does.
    EXPECT_FALSE(std::filesystem::exists(folder + "/slow.bin"));
    // Still exactly one piece, so nothing from the held requests was added after the cancel.
    EXPECT_EQ(std::filesystem::file_size(partial), kPiece);
    EXPECT_EQ(readFile(folder + "/fast.bin"), fastData);
    EXPECT_EQ(onServer("/FILE/up.bin"), upData);

    // The token is the command's own: a new download of the same file resumes and completes.
    server_.clearFaults();
    // get() lists again and makes a new command, so neither the old token nor the old listing is
    // reused. The faults are gone by now, so the remaining pieces are not held.
    auto again = run(get("/FILE/slow.bin", folder + "/slow.bin", slowData.size()));
    ASSERT_EQ(again->commandRes, ResultCode::Success);
    // Comparing the whole content also checks the seam between the kept first piece and the
    // resumed rest.
    EXPECT_EQ(readFile(folder + "/slow.bin"), slowData);
}

TEST_F(OwnCancelDevServerTest, CommandsWhoseTokenIsCancelledAlreadyMoveNoBytes)
{
    const Bytes kept = pattern(2 * kPiece, 4);
    put("/FILE/kept.bin", kept);
    const std::string target = home_.str() + "/kept.bin";
    auto download = get("/FILE/kept.bin", target, kept.size());
    // Cancelled after get() has returned, so the listing inside it, a separate command, runs
    // normally.
    download->cancelToken->cancel();
    EXPECT_EQ(run(download)->commandRes, ResultCode::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(target));

    // The upload's first request, the resume point query, is refused; its code maps to a failure.
    auto replace = CommandFactory::makePutCommand(std::nullopt, "/FILE/kept.bin", makeBytes(pattern(kPiece, 5)));
    replace->applicationType = "file";
    replace->cancelToken->cancel();
    EXPECT_NE(run(replace)->commandRes, ResultCode::Success);
    // The replacement differs in both length and seed, one piece against two, so even a partly
    // applied upload would show here.
    EXPECT_EQ(onServer("/FILE/kept.bin"), kept);
}

} // namespace
} // namespace stowra
