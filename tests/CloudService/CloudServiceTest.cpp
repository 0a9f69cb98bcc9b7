/*
 * Exercises the engine against a scripted fake adaptor, so a test can choose what the storage
 * answers and then check which calls reached it. A typical test signs in through the fixture,
 * scripts or hooks an operation by its name, runs a command and reads the result from that same
 * command object. A hook runs before its call is recorded; returning nullopt lets the fake carry
 * on as usual, while a returned code becomes the answer. Uploads, downloads and queued commands
 * may reach a hook from several threads, so what such hooks share is locked or atomic. The last
 * group needs no storage at all: it writes commands to archive files and reads them back, damaged
 * ones included.
 */
#include "tests/support/CaseName.h"
#include "CloudService/engine/CloudService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "platform/CryptoMd5.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PollUntil.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using test::FakeStorageAdaptor;

// The piece size the expected offsets are built on: 2500000 bytes make pieces of 1048576, 1048576
// and 402848.
constexpr std::int64_t kMiB = 1048576;

Bytes pattern(std::size_t size)
{
    Bytes data(size);
    // Without the i / 251 term the bytes would repeat every 256, and all whole pieces would be
    // identical, so swapped or repeated pieces would go unnoticed. With it, data[0] is 0 while
    // data[1048576] is 81.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
    return data;
}

// Digests the content in one go, as an independent value to hold against the digest the engine
// sends with its pieces.
std::string md5Of(const Bytes& data)
{
    CryptoMd5 digest;
    digest.update(data.data(), data.size());
    return digest.hexDigest();
}

// Truncates an existing file, which the tests use to change a file under a running upload. The
// temporary stream is closed when the statement ends, so the new content is on disk when this
// returns.
void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Gives empty Bytes for a file that cannot be opened as well as for an empty one.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the order of the calls, so comparing the result checks the sequence of the pieces as well
// as their positions.
std::vector<std::int64_t> offsets(const std::vector<FakeStorageAdaptor::Call>& calls)
{
    std::vector<std::int64_t> result;
    for (const auto& c : calls)
        result.push_back(c.offset);
    return result;
}

std::vector<std::int64_t> lengths(const std::vector<FakeStorageAdaptor::Call>& calls)
{
    std::vector<std::int64_t> result;
    for (const auto& c : calls)
        result.push_back(c.length);
    return result;
}

// Sorted because directory iteration has no fixed order. Hidden names are included, so a leftover
// partial file cannot escape the comparison.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CloudServiceTest : public test::EngineFixture {};

// Reachability is judged before the sign-in state: most of these commands would be refused while
// signed out and keep result 0, yet here they report the network, and the adaptor is not called.
TEST_F(CloudServiceTest, UnreachableNetworkEndsEveryCommandWithCode3)
{
    reachable_ = false;
    for (std::int32_t type = 1; type <= 17; ++type) {
        auto command = run(CommandFactory::initCommand(type));
        EXPECT_EQ(command->commandRes, ResultCode::NetworkUnreachable) << type;
        EXPECT_EQ(command->commandErr, (ErrorValue{kCloudServiceErrorDomain, 1})) << type;
    }
    EXPECT_TRUE(fake_->calls().empty());
    EXPECT_EQ(engine_->state(), CloudServiceState::SignedOut);
}

TEST_F(CloudServiceTest, FileCommandsAreRefusedUntilSignedIn)
{
    auto ls = run(CommandFactory::makeLsCommand("/FOLDER"));
    // A refused command is left untouched: result 0 and no error, which sets it apart from one
    // that ran and failed.
    EXPECT_EQ(ls->commandRes, 0);
    EXPECT_FALSE(ls->commandErr.has_value());

    run(CommandFactory::makeConnectCommand());
    EXPECT_EQ(engine_->state(), CloudServiceState::Connected);
    // Being connected is not enough for file commands; they need the SignedIn state, which only
    // the login below brings.
    EXPECT_EQ(run(CommandFactory::makeGetCommand("", "/FILE/a", makeBytes()))->commandRes, 0);
    EXPECT_EQ(fake_->callCount("ls") + fake_->callCount("get"), 0u);

    run(CommandFactory::makeLoginCommand("c,u,p,d"));
    EXPECT_EQ(engine_->state(), CloudServiceState::SignedIn);
    EXPECT_EQ(run(CommandFactory::makeLsCommand("/FOLDER"))->commandRes, ResultCode::Success);
    EXPECT_EQ(fake_->calls("ls").at(0).path, "/FOLDER");
    EXPECT_EQ(engine_->state(), CloudServiceState::SignedIn);
}

TEST_F(CloudServiceTest, ConnectAndLoginAnswerAtOnceWhenSignedIn)
{
    signIn();
    EXPECT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::Success);
    EXPECT_EQ(run(CommandFactory::makeLoginCommand("c,u,p,d"))->commandRes, ResultCode::Success);
    // The zero also covers signIn(), whose own connect and login therefore do not stay in the
    // fake's record.
    EXPECT_EQ(fake_->callCount("connect") + fake_->callCount("login"), 0u);
}

TEST_F(CloudServiceTest, FailedConnectRefusesLoginAndLogout)
{
    // The script holds a single answer. Once that is used up the fake succeeds by default, which
    // is what the second connect in this test gets.
    fake_->script("connect", {ResultCode::CannotConnect});
    EXPECT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::CannotConnect);
    EXPECT_EQ(engine_->state(), CloudServiceState::ConnectFailed);
    // Result 0 and no login call: after a failed probe the engine refuses login and logout by
    // itself and does not ask the adaptor.
    EXPECT_EQ(run(CommandFactory::makeLoginCommand("c,u,p,d"))->commandRes, 0);
    EXPECT_EQ(run(CommandFactory::makeLogoutCommand())->commandRes, 0);
    EXPECT_EQ(fake_->callCount("login"), 0u);
    // A new probe may succeed.
    EXPECT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::Success);
    EXPECT_EQ(engine_->state(), CloudServiceState::Connected);
}

TEST_F(CloudServiceTest, EngineWithoutAdaptorRefusesEverything)
{
    CloudService engine(nullptr);
    EXPECT_EQ(engine.state(), CloudServiceState::NoAdaptor);
    // Makes the network count as reachable, so the missing adaptor is the reason for the refusal
    // and not code 3.
    engine.setReachabilityCheck([] { return true; });
    for (std::int32_t type = 1; type <= 16; ++type) {
        auto command = CommandFactory::initCommand(type);
        engine.doCommand(ExecuteMode::Now, command);
        EXPECT_EQ(command->commandRes, 0) << type;
    }
}

TEST_F(CloudServiceTest, FailedPasswordChangeRefusesLaterFileCommands)
{
    signIn();
    fake_->script("changePassword", {ResultCode::PasswordChangeRefused});
    fake_->setError("changePassword", ErrorValue{kCloudServiceErrorDomain, 13});
    auto change = run(CommandFactory::makeChangePasswordCommand("c,u,old,new"));
    EXPECT_EQ(change->commandRes, ResultCode::PasswordChangeRefused);
    EXPECT_EQ(change->commandErr, (ErrorValue{kCloudServiceErrorDomain, 13}));
    // A refused change costs the sign-in. The state drops to LoginFailed, and the ls below is
    // turned away without reaching the adaptor.
    EXPECT_EQ(engine_->state(), CloudServiceState::LoginFailed);

    EXPECT_EQ(run(CommandFactory::makeLsCommand("/FOLDER"))->commandRes, 0);
    EXPECT_EQ(fake_->callCount("ls"), 0u);
    // Connect answers at once in that state; a new login runs and admits file commands again.
    EXPECT_EQ(run(CommandFactory::makeConnectCommand())->commandRes, ResultCode::Success);
    EXPECT_EQ(run(CommandFactory::makeLoginCommand("c,u,new,d"))->commandRes, ResultCode::Success);
    EXPECT_EQ(run(CommandFactory::makeLsCommand("/FOLDER"))->commandRes, ResultCode::Success);
}

TEST_F(CloudServiceTest, LogoutSignsOutAndKeepsTheError)
{
    signIn();
    auto logout = CommandFactory::makeLogoutCommand();
    // An error from an unrelated domain, set before the run, shows that a successful logout
    // neither clears nor replaces what the command already carries.
    logout->commandErr = ErrorValue{"x", 5};
    run(logout);
    EXPECT_EQ(logout->commandRes, ResultCode::Success);
    EXPECT_EQ(logout->commandErr, (ErrorValue{"x", 5}));
    EXPECT_EQ(engine_->state(), CloudServiceState::SignedOut);
}

TEST_F(CloudServiceTest, LoginPassesCredentialsAndFillsAccountValues)
{
    fake_->setLoginInformation({{"UserKey", "k1"}, {"Authorization", "token"}});
    run(CommandFactory::makeConnectCommand());
    auto login = CommandFactory::makeLoginCommand("c,u,p,d");
    login->inputParameter->cmdOption = makeOptions({{"isAutoLogin", "1"}});
    run(login);
    ASSERT_EQ(fake_->calls("login").size(), 1u);
    // The fake records the credentials text in the path field of a login call.
    EXPECT_EQ(fake_->calls("login")[0].path, "c,u,p,d");
    EXPECT_EQ(fake_->calls("login")[0].options.at("isAutoLogin"), OptionValue("1"));
    // The account values the adaptor holds after the login are copied into the command's output
    // options, where callers pick them up.
    EXPECT_EQ(optionText(login->outputParameter->cmdOption, "UserKey"), "k1");
}

TEST_F(CloudServiceTest, AdaptorErrorIsCopiedEvenWhenLeftByAnEarlierOperation)
{
    signIn();
    fake_->script("ls", {ResultCode::NotFound});
    fake_->setError("ls", ErrorValue{kCloudServiceErrorDomain, 12});
    EXPECT_EQ(run(CommandFactory::makeLsCommand("/FOLDER/x"))->commandErr, (ErrorValue{kCloudServiceErrorDomain, 12}));
    auto rm = run(CommandFactory::makeRmCommand("", "/FILE/a"));
    EXPECT_EQ(rm->commandRes, ResultCode::Success);
    // The error left by the failed ls is still copied although rm succeeded. Callers have to judge
    // a command by commandRes and not by whether commandErr is set.
    EXPECT_EQ(rm->commandErr, (ErrorValue{kCloudServiceErrorDomain, 12}));
}

TEST_F(CloudServiceTest, SimpleHandlersPassTheirArguments)
{
    signIn();
    // accessFlag is given as the number 2 here and as the text "1" for chmod below; both have to
    // arrive as integers. The mv without options gets the defaults 0 and false.
    auto cp = CommandFactory::makeCpCommand("/FILE/src", "/FILE/dst",
                                            makeOptions({{"accessFlag", 2}, {"overwrite", "YES"}}));
    cp->applicationType = "file";
    run(cp);
    auto mv = CommandFactory::makeMvCommand("/FILE/a", "/FILE/b");
    run(mv);
    auto chmod = CommandFactory::makeChmodCommand("/SHAREFILE/a", makeOptions({{"accessFlag", "1"}}));
    run(chmod);

    auto cpCall = fake_->calls("cp").at(0);
    EXPECT_EQ(cpCall.path, "/FILE/dst");
    EXPECT_EQ(cpCall.source, "/FILE/src");
    EXPECT_EQ(cpCall.accessFlag, 2);
    EXPECT_TRUE(cpCall.overwrite);
    auto mvCall = fake_->calls("mv").at(0);
    EXPECT_EQ(mvCall.path, "/FILE/b");
    EXPECT_EQ(mvCall.accessFlag, 0);
    EXPECT_FALSE(mvCall.overwrite);
    EXPECT_EQ(fake_->calls("chmod").at(0).accessFlag, 1);
}

TEST_F(CloudServiceTest, NetPrintStoresOnlyPresentMessages)
{
    signIn();
    // The hook fills in the answer's texts and returns nullopt, so the call still ends as a normal
    // success. The second text is empty on purpose and must not turn up as an option.
    fake_->setHook("netPrint", [](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        call.outputMessage = "registered";
        call.outputMessage2 = "";
        return std::nullopt;
    });
    auto print = run(CommandFactory::makeNetPrintCommand("/FILE/a.pdf", "pw", "7"));
    EXPECT_EQ(fake_->calls("netPrint").at(0).options.at("password"), OptionValue("pw"));
    EXPECT_EQ(optionText(print->outputParameter->cmdOption, "outputMessage"), "registered");
    EXPECT_EQ(optionText(print->outputParameter->cmdOption, "outputMessage2"), std::nullopt);
}

TEST_F(CloudServiceTest, LapsedLoginIsRenewedAndTheCommandRepeated)
{
    signIn();
    // The first ls fails and the hook marks it with error 11, which makes the engine sign in again
    // and repeat the command. The second run leaves no such error, so the repeating ends there.
    fake_->script("ls", {ResultCode::Failure, ResultCode::Success});
    int lsRuns = 0;
    fake_->setHook("ls", [&](FakeStorageAdaptor::Call&) -> std::optional<int> {
        if (++lsRuns == 1)
            fake_->setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 11});
        return std::nullopt;
    });
    auto ls = run(CommandFactory::makeLsCommand("/FOLDER"));
    EXPECT_EQ(fake_->callCount("relogin"), 1u);
    EXPECT_EQ(fake_->callCount("ls"), 2u);
    EXPECT_EQ(ls->commandRes, ResultCode::Success);
    // The command shows only the outcome of the repeat; the error of the lapsed first run must not
    // remain.
    EXPECT_FALSE(ls->commandErr.has_value());
}

TEST_F(CloudServiceTest, EndlesslyLapsedLoginStopsRepeating)
{
    signIn();
    // Error 11 is set for every ls, so a new login never helps and only the engine's own limit
    // ends the loop.
    fake_->setError("ls", ErrorValue{kCloudServiceErrorDomain, 11});
    run(CommandFactory::makeLsCommand("/FOLDER"));
    EXPECT_LE(fake_->callCount("ls"), 4u);
    // A new login comes between two runs and not after the last one: four runs of ls go with three
    // logins.
    EXPECT_EQ(fake_->callCount("relogin") + 1, fake_->callCount("ls"));
}

// Uploads.

TEST_F(CloudServiceTest, MemoryUploadGoesInMaxSizedChunks)
{
    signIn();
    const Bytes data = pattern(2500000);
    auto put = CommandFactory::makePutCommand(std::nullopt, "/FILE/big.bin", makeBytes(data));
    put->applicationType = "file";
    run(put);
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    auto puts = fake_->calls("put");
    EXPECT_EQ(lengths(puts), (std::vector<std::int64_t>{1048576, 1048576, 402848}));
    EXPECT_EQ(offsets(puts), (std::vector<std::int64_t>{0, 1048576, 2097152}));
    // Each piece carries the length and digest of the whole content, not its own, so the server
    // can tell which upload a piece belongs to.
    for (const auto& c : puts) {
        EXPECT_EQ(c.totalLength, 2500000u);
        EXPECT_EQ(c.md5, md5Of(data));
    }
    EXPECT_EQ(fake_->remoteFile("/FILE/big.bin"), data);
    EXPECT_EQ(put->uploadedSize, 2500000);
    EXPECT_FLOAT_EQ(put->progress(), 1.0f);
    // The resume point is asked once for the upload, not before each piece.
    EXPECT_EQ(fake_->callCount("getCurrentPutStatus"), 1u);
}

TEST_F(CloudServiceTest, UploadResumesWhereTheServerSays)
{
    signIn();
    const Bytes data = pattern(2500000);
    fake_->setServerOffset("/FILE/big.bin", 0);
    // Second piece: the server answers 416 and holds 1048576 bytes.
    int puts = 0;
    fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        if (++puts != 2)
            return std::nullopt;
        // The hook supplies the position that goes with the refusal. The engine continues from
        // this value and not from its own count.
        call.serverOffset = kMiB;
        return ResultCode::UploadPositionDiffers;
    });
    auto put = run(CommandFactory::makePutCommand(std::nullopt, "/FILE/big.bin", makeBytes(data)));
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    // The piece at 0 is accepted, the one at 1048576 is refused and sent once more from the
    // position given, and then the last one goes out at 2097152.
    EXPECT_EQ(offsets(fake_->calls("put")), (std::vector<std::int64_t>{0, kMiB, kMiB, 2 * kMiB}));
    EXPECT_EQ(fake_->remoteFile("/FILE/big.bin"), data);
}

// A refused piece whose answer says the server already holds every byte ends the upload there,
// once the file is found there at its full size.
TEST_F(CloudServiceTest, PositionAtTheEndAfterARefusalCompletesTheUpload)
{
    signIn();
    const Bytes data = pattern(2500000);
    fake_->setRemoteFile("/FILE/big.bin", data);
    fake_->setServerOffset("/FILE/big.bin", 0);
    fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        // Positions count from 0, so 2500000 lies just behind the last byte and means that nothing
        // is left to send.
        call.serverOffset = 2500000;
        return ResultCode::UploadPositionDiffers;
    });
    auto put = run(CommandFactory::makePutCommand(std::nullopt, "/FILE/big.bin", makeBytes(data)));
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    EXPECT_EQ(offsets(fake_->calls("put")), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(put->uploadedSize, 2500000);
}

TEST_F(CloudServiceTest, ResumePointFromTheServerSkipsWhatItHolds)
{
    signIn();
    const Bytes data = pattern(2500000);
    // The server already holds two pieces, so one request with the remaining 2500000 - 2097152 =
    // 402848 bytes has to do.
    fake_->setServerOffset("/FILE/big.bin", 2 * kMiB);
    auto put = run(CommandFactory::makePutCommand(std::nullopt, "/FILE/big.bin", makeBytes(data)));
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    EXPECT_EQ(offsets(fake_->calls("put")), (std::vector<std::int64_t>{2 * kMiB}));
    EXPECT_EQ(lengths(fake_->calls("put")), (std::vector<std::int64_t>{402848}));
}

TEST_F(CloudServiceTest, PositionAnswersThatMakeNoSenseEndTheUpload)
{
    signIn();
    struct Case {
        std::int64_t serverOffset;
        std::size_t puts;
    } cases[] = {{-1, 1}, {2500001, 1}, {0, 17}}; // negative, past the end, never accepted
    for (const auto& c : cases) {
        // The fake keeps its calls across the cases, so the count has to start over for each.
        fake_->clearCalls();
        fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
            call.serverOffset = c.serverOffset;
            return ResultCode::UploadPositionDiffers;
        });
        auto put = run(CommandFactory::makePutCommand(std::nullopt, "/FILE/a", makeBytes(pattern(2500000))));
        EXPECT_EQ(put->commandRes, ResultCode::UploadPositionDiffers) << c.serverOffset;
        EXPECT_EQ(fake_->callCount("put"), c.puts) << c.serverOffset;
    }
}

TEST_F(CloudServiceTest, SingleRequestUploadAsksNoResumePoint)
{
    signIn();
    // With either of these userInfo values the content goes out whole: 2500000 bytes in a single
    // put, although that is more than two pieces, and without the status question.
    for (int tag : {8, 10}) {
        fake_->clearCalls();
        auto put = CommandFactory::makePutCommand(std::nullopt, "/LOCKFILE/a", makeBytes(pattern(2500000)));
        put->userInfo = tag;
        run(put);
        EXPECT_EQ(put->commandRes, ResultCode::Success) << tag;
        EXPECT_EQ(fake_->callCount("getCurrentPutStatus"), 0u) << tag;
        EXPECT_EQ(lengths(fake_->calls("put")), (std::vector<std::int64_t>{2500000})) << tag;
    }
}

TEST_F(CloudServiceTest, EmptyContentStillSendsOnePiece)
{
    signIn();
    // There is no content at all, yet one put of length 0 must be sent; a loop that ran only while
    // bytes remained would never tell the server about the folder.
    auto folder = CommandFactory::makePutCommand(std::nullopt, "/FOLDER/new", nullptr);
    folder->applicationType = "folder";
    folder->postOrPut = 1;
    folder->inputParameter->cmdOption = makeOptions({{"cmdType", "makeFolder"}});
    run(folder);
    EXPECT_EQ(folder->commandRes, ResultCode::Success);
    ASSERT_EQ(fake_->callCount("put"), 1u);
    EXPECT_EQ(fake_->calls("put")[0].length, 0);
    EXPECT_EQ(fake_->calls("put")[0].postOrPut, 1);
}

TEST_F(CloudServiceTest, GoneUploadIsRepeatedAsACreation)
{
    signIn();
    // Gone refuses the update of a file that no longer exists. The engine then repeats the put
    // once as a creation, taking the path and values for it from the options that start with
    // for_post_.
    fake_->script("put", {ResultCode::Gone});
    auto put = CommandFactory::makePutCommand(std::nullopt, "/FILE/old.txt", makeBytes(pattern(10)));
    put->inputParameter->cmdOption = makeOptions({{"timestamp", "1700000000000"},
                                                  {"owner", "someone"},
                                                  {"creationdate", "old"},
                                                  {"for_post_remoteFileName", "/FILE/new.txt"},
                                                  {"for_post_creationdate", "Mon, 01 Jan 2024 00:00:00 GMT"},
                                                  {"for_post_ownername", "Taro"}});
    run(put);
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    auto puts = fake_->calls("put");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].path, "/FILE/old.txt");
    EXPECT_EQ(puts[0].postOrPut, 0);
    EXPECT_EQ(puts[1].path, "/FILE/new.txt");
    EXPECT_EQ(puts[1].postOrPut, 1);
    // The values that described the old file are dropped for the creation: timestamp and owner
    // disappear, and creationdate is replaced by its for_post_ counterpart.
    EXPECT_EQ(puts[1].options.count("timestamp"), 0u);
    EXPECT_EQ(puts[1].options.count("owner"), 0u);
    EXPECT_EQ(puts[1].options.at("creationdate"), OptionValue("Mon, 01 Jan 2024 00:00:00 GMT"));
    EXPECT_EQ(puts[1].options.at("ownername"), OptionValue("Taro"));
    // The switch to creation stays in the command, so running it again would create and not
    // update.
    EXPECT_EQ(put->postOrPut, 1);
}

TEST_F(CloudServiceTest, CancelledUploadKeepsOnlyWhatTheServerConfirmed)
{
    signIn();
    fake_->script("put", {ResultCode::Success, ResultCode::Cancelled});
    auto put = CommandFactory::makePutCommand(std::nullopt, "/FILE/big.bin", makeBytes(pattern(2500000)));
    // With a localpath set, the command is archived there by the engine, which lets the test read
    // back what a later start would resume from.
    put->localpath = home() + "/queued.cmd";
    run(put);
    EXPECT_EQ(put->commandRes, ResultCode::Cancelled);
    // The second piece was on its way when the stop came, so only the 1048576 bytes of the
    // accepted first one count.
    EXPECT_EQ(put->uploadedSize, kMiB);
    auto archived = CloudServiceCommand::read2Cmd(home() + "/queued.cmd");
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(archived->uploadedSize, kMiB);
}

TEST_F(CloudServiceTest, CancelledLastPieceOfAFileIsNotASuccess)
{
    signIn();
    const std::string local = home() + "/small.bin";
    writeFile(local, pattern(1000));
    // The file fits into one piece, so when the stop arrives it has been read to its end. Reaching
    // the end of the file must not be taken for a finished upload.
    fake_->script("put", {ResultCode::Cancelled});
    auto put = run(CommandFactory::makePutCommand(local, "/FILE/small.bin", nullptr));
    EXPECT_EQ(put->commandRes, ResultCode::Cancelled);
    EXPECT_EQ(put->uploadedSize, 0);
}

TEST_F(CloudServiceTest, FileUploadReadsChunkByChunk)
{
    signIn();
    const std::string local = home() + "/big.bin";
    const Bytes data = pattern(2500000);
    writeFile(local, data);
    fake_->setServerOffset("/FILE/big.bin", 0);
    int puts = 0;
    fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        if (++puts != 2)
            return std::nullopt;
        call.serverOffset = 500000; // the server holds less than sent: re-read from there
        return ResultCode::UploadPositionDiffers;
    });
    auto put = run(CommandFactory::makePutCommand(local, "/FILE/big.bin", nullptr));
    EXPECT_EQ(put->commandRes, ResultCode::Success);
    // After the refusal the pieces follow the new position, not the old grid: 500000, then 1548576
    // with the remaining 951424 bytes.
    EXPECT_EQ(offsets(fake_->calls("put")), (std::vector<std::int64_t>{0, kMiB, 500000, 500000 + kMiB}));
    // The digest of the whole file is already on the first piece, so the file has been read
    // through once before anything is sent.
    EXPECT_EQ(fake_->calls("put")[0].md5, md5Of(data));
    EXPECT_EQ(fake_->remoteFile("/FILE/big.bin"), data);
    EXPECT_EQ(put->uploadedSize, 2500000);
}

TEST_F(CloudServiceTest, FileThatChangesDuringTheUploadEndsItAsAFailure)
{
    signIn();
    const std::string local = home() + "/changing.bin";
    // Moves the modification time on by two seconds, which makes the change visible even where
    // file times have a coarse resolution.
    const auto later = [&] { fs::last_write_time(local, fs::last_write_time(local) + std::chrono::seconds(2)); };
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"shrinks", [&] { fs::resize_file(local, 1500000); }},
        {"grows", [&] { std::ofstream(local, std::ios::binary | std::ios::app) << "more"; }},
        {"is rewritten at its size",
         [&] {
             writeFile(local, Bytes(2500000, 'z'));
             later(); // the same second cannot hide the change
         }},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, because the case before has left the file changed.
        writeFile(local, pattern(2500000));
        fake_->clearCalls();
        fake_->setHook("put", [&](FakeStorageAdaptor::Call&) -> std::optional<int> {
            // A call is recorded after its hook has run, so the count is still 0 during the first
            // piece and the change happens exactly once per case.
            if (fake_->callCount("put") == 0)
                c.change();
            return std::nullopt;
        });
        auto put = run(CommandFactory::makePutCommand(local, "/FILE/changing.bin", nullptr));
        EXPECT_EQ(put->commandRes, ResultCode::Failure) << c.name;
        // The piece read ahead before the change may still go out; the last piece never does, so
        // the server never makes a file of the mixed content.
        EXPECT_LT(fake_->callCount("put"), 3u) << c.name;
        ASSERT_TRUE(put->commandErr.has_value()) << c.name;
        EXPECT_EQ(put->commandErr->domain, kFileSystemErrorDomain);
        // The reason matters as much as the result: the failure is put down to the local file and
        // not to the server.
        EXPECT_EQ(put->commandErr->reason, "the file changed while it was being uploaded") << c.name;
    }
}

TEST_F(CloudServiceTest, NextFileOfASetHashedAheadNeverGoesOutWithAStaleDigest)
{
    signIn();
    const std::string first = home() + "/first.bin", next = home() + "/next.bin";
    const auto later = [&] { fs::last_write_time(next, fs::last_write_time(next) + std::chrono::seconds(2)); };
    // Both contents are 300000 bytes long, so the size never gives away that the file is a
    // different one.
    const Bytes original = pattern(300000), changed(300000, 'z');
    struct Case {
        const char* name;
        std::function<void()> change; // while the first file's last piece is sent
        std::optional<Bytes> sent;    // the content that must arrive; none: the upload fails
    } cases[] = {
        {"unchanged", [] {}, original},
        {"rewritten at its size",
         [&] {
             writeFile(next, changed);
             later();
         },
         changed},
        {"replaced",
         [&] {
             writeFile(first + ".new", changed);
             fs::rename(first + ".new", next);
         },
         changed},
        {"removed", [&] { fs::remove(next); }, std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(first, pattern(2500000));
        writeFile(next, original);
        fake_->clearCalls();
        fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
            // The last piece is the one that ends at 2500000. Changing the next file this late
            // gives the hashing ahead time to have finished with the old content.
            if (call.path == "/FILE/first.bin" && call.offset + call.length == 2500000)
                c.change();
            return std::nullopt;
        });
        auto put = CommandFactory::makePutCommand(next, "/FILE/next.bin", nullptr);
        // Starts on the next file before the first upload runs. The result is only a head start:
        // the run of put below has to check that it still fits the file.
        engine_->hashUploadAhead(*put);
        EXPECT_EQ(run(CommandFactory::makePutCommand(first, "/FILE/first.bin", nullptr))->commandRes,
                  ResultCode::Success);
        run(put);
        engine_->cancelUploadAhead();
        if (!c.sent) {
            // The file hashed ahead is gone by the time its own upload starts. The digest at hand
            // must not hide that, so the command fails with a file system error.
            EXPECT_EQ(put->commandRes, ResultCode::Failure) << c.name;
            ASSERT_TRUE(put->commandErr.has_value()) << c.name;
            EXPECT_EQ(put->commandErr->domain, kFileSystemErrorDomain) << c.name;
            continue;
        }
        EXPECT_EQ(put->commandRes, ResultCode::Success) << c.name;
        for (const auto& call : fake_->calls("put")) {
            if (call.path == "/FILE/next.bin") {
                // Checked on each piece of the next file: new content sent under the old digest
                // would be exactly the mix-up this test is there to catch.
                EXPECT_EQ(call.md5, md5Of(*c.sent)) << c.name;
            }
        }
        EXPECT_EQ(fake_->remoteFile("/FILE/next.bin"), *c.sent) << c.name;
    }
}

TEST_F(CloudServiceTest, NextUploadOfASetIsAskedWhileTheCurrentOneIsSent)
{
    signIn();
    const std::string first = home() + "/first.bin", next = home() + "/next.bin";
    writeFile(first, pattern(2500000));
    writeFile(next, pattern(300000));
    const auto questionsForNext = [&] {
        std::size_t count = 0;
        for (const auto& call : fake_->calls("getCurrentPutStatus"))
            count += call.path == "/FILE/next.bin";
        return count;
    };
    struct Case {
        const char* name;
        bool aheadFails;
        bool changeTarget; // the command is no longer the one asked about when it runs
        // How often the server is asked about the next file in all: once when the answer obtained
        // ahead can be used, twice when that question failed or no longer fits the command.
        std::size_t questions;
    } cases[] = {
        {"answered ahead", false, false, 1},
        {"the question ahead failed", true, false, 2},
        {"the target changed", false, true, 2},
    };
    for (const auto& c : cases) {
        fake_->clearCalls();
        fake_->setServerOffset("/FILE/next.bin", 100000);
        // Atomic because the question asked ahead can reach the hook while the test's own thread
        // is busy with the first upload.
        std::atomic<int> asked{0};
        fake_->setHook("getCurrentPutStatus", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
            // The path is compared first, so questions about the first file do not advance the
            // counter and the failure hits the question asked ahead, not its repeat.
            if (call.path == "/FILE/next.bin" && asked++ == 0 && c.aheadFails)
                return ResultCode::ServerError;
            return std::nullopt;
        });
        bool askedWhileSending = false;
        fake_->setHook("put", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
            if (call.path == "/FILE/first.bin" && call.offset + call.length == 2500000) {
                // Holds back the first file's last piece until the question about the next one is
                // recorded, for ten seconds at most. If the engine asked only after the first
                // upload, this would time out and leave the flag false.
                askedWhileSending = test::pollUntil([&] { return questionsForNext() > 0; }, std::chrono::seconds(10)) &&
                                    questionsForNext() == 1;
            }
            return std::nullopt;
        });
        auto put = CommandFactory::makePutCommand(next, "/FILE/next.bin", nullptr);
        engine_->hashUploadAhead(*put);
        EXPECT_EQ(run(CommandFactory::makePutCommand(first, "/FILE/first.bin", nullptr))->commandRes,
                  ResultCode::Success);
        // Flips between 0 and 1, so the command about to run no longer matches the one the
        // question was asked for, and its answer must not be used.
        if (c.changeTarget)
            put->postOrPut = 1 - put->postOrPut;
        run(put);
        engine_->cancelUploadAhead();
        EXPECT_TRUE(askedWhileSending) << c.name;
        EXPECT_EQ(put->commandRes, ResultCode::Success) << c.name;
        EXPECT_EQ(questionsForNext(), c.questions) << c.name;
        // Either way the upload resumes where the server said it holds the file.
        const auto pieces = fake_->calls("put");
        const auto firstOfNext = std::find_if(pieces.begin(), pieces.end(),
                                              [](const auto& call) { return call.path == "/FILE/next.bin"; });
        ASSERT_NE(firstOfNext, pieces.end()) << c.name;
        // The server holds 100000 bytes of the next file in all three cases, so a start at 0 would
        // mean that its answer was lost on the way.
        EXPECT_EQ(firstOfNext->offset, 100000) << c.name;
    }
}

TEST_F(CloudServiceTest, FileUploadOfAMissingFileFailsBeforeAnyRequest)
{
    signIn();
    auto put = run(CommandFactory::makePutCommand(home() + "/missing.bin", "/FILE/x", nullptr));
    EXPECT_EQ(put->commandRes, ResultCode::Failure);
    ASSERT_TRUE(put->commandErr.has_value());
    EXPECT_EQ(put->commandErr->domain, kFileSystemErrorDomain);
    // Not even the resume point is asked: the local file is opened before the adaptor is used at
    // all.
    EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(CloudServiceTest, FailedResumePointQueryGivesItsMappedResult)
{
    signIn();
    // A stop during the question ends the upload as cancelled, though the mapping gives 2.
    struct Case {
        int query, expected, mapped;
    } cases[] = {{ResultCode::DeviceNotAuthorised, ResultCode::DeviceNotAuthorised, ResultCode::DeviceNotAuthorised},
                 {ResultCode::ServerError, ResultCode::ServerError, ResultCode::ServerError},
                 {ResultCode::NotFound, ResultCode::Failure, ResultCode::Failure},
                 {ResultCode::Cancelled, ResultCode::Cancelled, ResultCode::Failure}};
    for (const auto& c : cases) {
        fake_->clearCalls();
        fake_->script("getCurrentPutStatus", {c.query});
        auto put = run(CommandFactory::makePutCommand(std::nullopt, "/FILE/a", makeBytes(pattern(5))));
        EXPECT_EQ(put->commandRes, c.expected) << c.query;
        EXPECT_EQ(fake_->callCount("put"), 0u);
        EXPECT_EQ(CloudService::checkPutFailedResult(c.query), c.mapped);
        // The refused start leaves the engine free, not busy.
        EXPECT_EQ(engine_->state(), CloudServiceState::SignedIn) << c.query;
    }
}

TEST_F(CloudServiceTest, UploadFailuresRaiseTheirAlerts)
{
    signIn();
    const std::string local = home() + "/a.bin";
    writeFile(local, pattern(10));
    struct Case {
        int putResult;
        bool fromFile;
        const char* cmdType;
        std::vector<std::string> alerts;
    } cases[] = {
        {ResultCode::TooLarge, false, "", {L("message_upload_size_too_big") + "|"}},
        {ResultCode::StorageFull, false, "", {L("message_space_not_enough") + "|"}},
        {ResultCode::StorageFull, false, "makeFolder", {}},
        {ResultCode::StorageFull, true, "makeFolder", {L("message_space_not_enough") + "|"}},
        {ResultCode::TooLarge, true, "", {L("message_upload_size_too_big") + "|"}},
        {ResultCode::NotFound, true, "", {}},
    };
    // The list of shown alerts grows over the whole test, so this marks where the alerts of the
    // current case begin.
    std::size_t before = 0;
    for (const auto& c : cases) {
        fake_->script("put", {c.putResult});
        auto put = CommandFactory::makePutCommand(c.fromFile ? std::optional<std::string>(local) : std::nullopt,
                                                  "/FILE/a.bin", makeBytes(pattern(10)));
        put->inputParameter->cmdOption = makeOptions({{"cmdType", c.cmdType}});
        run(put);
        EXPECT_EQ(put->commandRes, c.putResult);
        auto shown = shownAlerts();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end()), c.alerts)
            << c.putResult << " " << c.fromFile << " " << c.cmdType;
        before = shown.size();
    }
    fake_->script("getCurrentPutStatus", {ResultCode::DeviceNotAuthorised});
    run(CommandFactory::makePutCommand(std::nullopt, "/FILE/a.bin", makeBytes(pattern(10))));
    auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), before + 1);
    // Here the text stands behind the bar, while the alerts for size and space have theirs in
    // front of it.
    EXPECT_EQ(shown.back(), "|" + L("message_device_failed"));
}

TEST(CloudServiceMd5Test, FileDigestMatchesTheContent)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    writeFile(path, Bytes{'a', 'b', 'c'});
    // The literal is the well-known MD5 value of "abc", so this check does not lean on the
    // CryptoMd5 class that md5Of uses.
    EXPECT_EQ(CloudService::fileMD5(path), "900150983cd24fb0d6963f7d28e17f72");
    const Bytes big = pattern(102400 * 3 + 17); // several blocks and a short one
    writeFile(path, big);
    EXPECT_EQ(CloudService::fileMD5(path), md5Of(big));
    EXPECT_EQ(CloudService::fileMD5(dir.str() + "/missing"), std::nullopt);
    // A directory exists but cannot be read as a file; it has to give no digest rather than the
    // digest of empty content.
    EXPECT_EQ(CloudService::fileMD5(dir.str()), std::nullopt);
}

// Downloads.

struct StopCase {
    const char* name;
    std::string remote;
    // The size the server announces, which decides where the download ends. totalSize is merely
    // what the listing claimed and may be smaller.
    std::size_t remoteSize;
    std::int64_t totalSize; // 0: no option
    bool toFile;
    std::size_t expectedGets;
    // The same as remoteSize in each row: a listing that is too small must not cut the content
    // short.
    std::size_t expectedBytes;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class DownloadStopTest : public test::EngineFixture, public testing::WithParamInterface<StopCase> {};

TEST_P(DownloadStopTest, StopsAfterTheExpectedChunk)
{
    const StopCase& c = GetParam();
    signIn();
    const Bytes content = pattern(c.remoteSize);
    fake_->setRemoteFile(c.remote, content);
    const std::string local = c.toFile ? home() + "/target.bin" : "";
    auto get = CommandFactory::makeGetCommand(local, c.remote, makeBytes());
    // Zero stands for a download without the option, so the engine has to learn the size from the
    // first answer.
    if (c.totalSize)
        get->inputParameter->cmdOption = makeOptions({{"totalSize", c.totalSize}});
    run(get);
    EXPECT_EQ(get->commandRes, ResultCode::Success);
    auto gets = fake_->calls("get");
    // Pieces fetched ahead may reach the adaptor in either order.
    std::sort(gets.begin(), gets.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    EXPECT_EQ(gets.size(), c.expectedGets);
    for (std::size_t i = 0; i < gets.size(); ++i) {
        // The i-th request starts on the piece grid and asks for a full piece even at the end.
        // 4000000 bytes take four: three cover 3145728, and the fourth brings the remaining
        // 854272.
        EXPECT_EQ(gets[i].offset, static_cast<std::int64_t>(i) * kMiB);
        EXPECT_EQ(gets[i].length, kMiB);
        EXPECT_EQ(gets[i].finishedSize, static_cast<std::uint64_t>(i) * kMiB);
    }
    const Bytes expected(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(c.expectedBytes));
    if (c.toFile)
        EXPECT_EQ(readFile(local), expected);
    else
        EXPECT_EQ(*get->outputParameter->memoryData, expected);
}

// The server's announced size ends a download, whatever the listing said and whether the last
// piece happens to be full.
INSTANTIATE_TEST_SUITE_P(
    Rules, DownloadStopTest,
    testing::Values(StopCase{"AnnouncedSizeWinsOverTheListing", "/FILE/a", 4000000, 2500000, true, 4, 4000000},
                    StopCase{"ShortLastPieceEnds", "/FILE/a", 2500000, 0, true, 3, 2500000},
                    StopCase{"ExactMultipleEndsOnItsLastFullPiece", "/FILE/a", 2 * kMiB, 0, true, 2, 2 * kMiB},
                    StopCase{"ExpectedSizeOfWholePiecesEndsOnTheLast", "/FILE/a", 2 * kMiB, 2 * kMiB, true, 2,
                             2 * kMiB},
                    StopCase{"EmptyFile", "/FILE/a", 0, 0, true, 1, 0},
                    StopCase{"DocumentPageReadsToItsSize", "/PDF/a.pdf?pageno=3", 3000000, 0, true, 3, 3000000},
                    StopCase{"MemoryAnnouncedSize", "/FILE/a", 4000000, 2500000, false, 4, 4000000},
                    StopCase{"MemoryShortLastPiece", "/FILE/a", 1500000, 0, false, 2, 1500000},
                    StopCase{"MemoryDocumentPathReadsToItsSize", "/PDF/a.pdf", 3000000, 0, false, 3, 3000000}),
    test::CaseName());

// Pieces the adaptor accepted that still cannot make up the file.
struct TallyCase {
    const char* name;
    std::int64_t listedSize; // 0: no option
    // Announced size and bytes of the pieces, in order; none: a whole-file answer.
    std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> pieces;
    const char* reason;
};

void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.name; }

class DownloadTallyRefusalTest : public test::EngineFixture, public testing::WithParamInterface<TallyCase> {};

TEST_P(DownloadTallyRefusalTest, FailsWithTheCauseAndNoFile)
{
    const TallyCase& c = GetParam();
    signIn();
    // Pieces fetched ahead call the hook from two threads at once.
    std::atomic<std::size_t> next = 0;
    fake_->setHook("get", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        // Requests beyond the list get the last entry again, so a piece fetched ahead does not run
        // off the end of the vector.
        const auto& [total, length] = c.pieces.at(std::min(next++, c.pieces.size() - 1));
        call.announcedTotal = total;
        call.data.assign(length, 'p');
        return std::nullopt;
    });
    const std::string folder = home() + "/downloads";
    fs::create_directories(folder);
    // The same answers must be refused on both ways, into a file and into memory, and with the
    // same reason.
    for (bool toFile : {true, false}) {
        // Starts the list of answers over for the second round, which would otherwise see nothing
        // but the last entry.
        next = 0;
        const std::string local = toFile ? folder + "/target.bin" : "";
        auto get = CommandFactory::makeGetCommand(local, "/FILE/a", makeBytes());
        if (c.listedSize)
            get->inputParameter->cmdOption = makeOptions({{"totalSize", c.listedSize}});
        run(get);
        EXPECT_EQ(get->commandRes, ResultCode::Failure) << toFile;
        ASSERT_TRUE(get->commandErr) << toFile;
        EXPECT_EQ(get->commandErr->reason, c.reason) << toFile;
        if (toFile) {
            EXPECT_EQ(filesIn(folder), std::vector<std::string>{}) << "nothing under the real name, no partial file";
        }
    }
}

// A missing announced size stands for an answer with the whole file: wrong when it is shorter than
// listed, and wrong again once a piece has already arrived. The sizes in the reasons are 3 *
// 1048576 = 3145728 and 2 * 1048576 = 2097152.
INSTANTIATE_TEST_SUITE_P(
    Rules, DownloadTallyRefusalTest,
    testing::Values(
        TallyCase{"WholeFileShorterThanListed", 3000, {{std::nullopt, 1000}}, "the answer held 1000 bytes of 3000"},
        TallyCase{"SizeChangesBetweenPieces",
                  0,
                  {{3 * kMiB, kMiB}, {2 * kMiB, kMiB}},
                  "the file's size changed from 3145728 to 2097152 bytes during the download"},
        TallyCase{"EmptyPieceBeforeTheEnd", 0, {{kMiB, 0}}, "the answer held 0 bytes of 1048576"},
        TallyCase{"WholeFileAfterAPiece",
                  0,
                  {{3 * kMiB, kMiB}, {std::nullopt, kMiB}},
                  "the server ignored the requested range"}),
    test::CaseName());

TEST_F(CloudServiceTest, DownloadThatFailsMidwayLeavesTheOldFileAndNoPartialFile)
{
    signIn();
    const std::string folder = home() + "/downloads";
    fs::create_directories(folder);
    const std::string local = folder + "/doc.bin";
    // An older version under the real name. It has to survive the failure, which is why the pieces
    // must not be written over it while the download is still running.
    writeFile(local, Bytes{'o', 'l', 'd'});
    fake_->setRemoteFile("/FILE/doc.bin", pattern(2500000));
    // 2500000 bytes need three pieces and the script breaks off after the first. Both answers are
    // used up by this run, so the repeat below meets a fake that succeeds.
    fake_->script("get", {ResultCode::Success, ResultCode::TimedOut});
    auto get = run(CommandFactory::makeGetCommand(local, "/FILE/doc.bin", makeBytes()));
    EXPECT_EQ(get->commandRes, ResultCode::TimedOut);
    EXPECT_EQ(readFile(local), (Bytes{'o', 'l', 'd'}));
    // The command has no timestamp option, so there is nothing to tell versions apart by and the
    // partial file is not kept for a later run.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"doc.bin"}));

    // A complete download replaces it, again without leftovers.
    run(CommandFactory::makeGetCommand(local, "/FILE/doc.bin", makeBytes()));
    EXPECT_EQ(readFile(local), pattern(2500000));
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"doc.bin"}));
}

TEST_F(CloudServiceTest, UnwritableTargetGivesFailureAndNothingUnderTheRealName)
{
    signIn();
    fake_->setRemoteFile("/FILE/doc.bin", pattern(100));
    // The parent folder does not exist. The download must not create it, and the failure has to
    // name the file system and not the server.
    const std::string local = home() + "/no-such-folder/doc.bin";
    auto get = run(CommandFactory::makeGetCommand(local, "/FILE/doc.bin", makeBytes()));
    EXPECT_EQ(get->commandRes, ResultCode::Failure);
    ASSERT_TRUE(get->commandErr.has_value());
    EXPECT_EQ(get->commandErr->domain, kFileSystemErrorDomain);
    EXPECT_FALSE(fs::exists(local));
    // The early end gives the engine back, ready for the next command.
    EXPECT_EQ(engine_->state(), CloudServiceState::SignedIn);
}

TEST_F(CloudServiceTest, DownloadPassesTheLastFetchDateAndOptions)
{
    signIn();
    fake_->setRemoteFile("/FILE/a", pattern(10));
    auto get = CommandFactory::makeGetCommand("", "/FILE/a", makeBytes());
    get->lastExecuteTime = TimePoint(std::chrono::seconds(1700000000));
    get->inputParameter->cmdOption = makeOptions({{"timestamp", "5"}});
    run(get);
    auto call = fake_->calls("get").at(0);
    // lastExecuteTime travels to the adaptor as the date of the last fetch, and the run leaves the
    // command's own value as it was.
    EXPECT_EQ(call.lastGetDate, get->lastExecuteTime);
    EXPECT_EQ(call.options.at("timestamp"), OptionValue("5"));
}

// Modes.

TEST_F(CloudServiceTest, QueuedModeRunsAtMostThreeAtOnce)
{
    signIn();
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    fake_->setHook("ls", [&](FakeStorageAdaptor::Call&) -> std::optional<int> {
        std::unique_lock lock(mutex);
        // Counted under the lock, so most is the true peak. The wait below releases the lock,
        // which is what lets other workers come in and be counted.
        most = std::max(most, ++running);
        changed.notify_all();
        // Hold until three run together (or a generous time passed), so a fourth would show.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return most >= 3; });
        --running;
        return std::nullopt;
    });
    std::vector<CloudServiceCommandPtr> commands;
    // Seven commands for three places, so some are still waiting while the first three are held in
    // the hook.
    for (int i = 0; i < 7; ++i) {
        commands.push_back(CommandFactory::makeLsCommand("/FOLDER"));
        engine_->doCommand(ExecuteMode::Queued, commands.back());
        EXPECT_EQ(commands.back()->executeMode, 2);
    }
    // The hook refers to locals of this test, so all commands have to be through before the
    // results are read and the test returns.
    engine_->waitForQueuedCommands();
    EXPECT_EQ(most, 3);
    for (const auto& c : commands)
        EXPECT_EQ(c->commandRes, ResultCode::Success);
}

TEST_F(CloudServiceTest, FinishReportIsGivenOnlyOutsideModeOne)
{
    signIn();
    std::vector<std::uint64_t> reported;
    std::mutex mutex;
    // Called from the main queue for the queued command. The lock covers reported because the
    // predicate below reads it too.
    engine_->setFinishReport([&](const CloudServiceCommandPtr& c) {
        std::lock_guard lock(mutex);
        reported.push_back(c->commandId);
    });
    auto direct = run(CommandFactory::makeLsCommand("/FOLDER"));
    auto queued = CommandFactory::makeLsCommand("/FOLDER");
    engine_->doCommand(ExecuteMode::Queued, queued);
    // The report runs on the main queue while the worker waits for it.
    EXPECT_TRUE(mainQueue_->runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !reported.empty();
        },
        std::chrono::seconds(5)));
    // This has to come after the main queue has run: the worker waits for its report to be
    // delivered there, so waiting for the worker first would leave the two waiting for each other.
    engine_->waitForQueuedCommands();
    // The command run directly is missing from the list; its caller already holds the result when
    // doCommand returns.
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{queued->commandId}));
}

// Archive files.

TEST_F(CloudServiceTest, ArchiveFileRoundTrip)
{
    auto command = CommandFactory::makePutCommand("/l/a.txt", "/FILE/a.txt", makeBytes({1, 2}));
    // Just above 32 bits on purpose: the archive keeps the low 32 bits, so 4294967303 comes back
    // as 7.
    command->uploadedSize = 4294967296LL + 7;
    command->isCanUseCache = false;
    command->totleFileSize = 9;
    command->setProgress(0.7f);
    // The flag picks the folder: true goes to the one under do_not_delete_command, false to the
    // plain cmd folder.
    const std::string queued = command->write2File(true);
    const std::string plain = command->write2File(false);
    EXPECT_EQ(fs::path(queued).parent_path(), fs::path(home() + "/tmp/do_not_delete_command/cmd"));
    EXPECT_EQ(fs::path(plain).parent_path(), fs::path(home() + "/tmp/cmd"));
    EXPECT_EQ(fs::path(queued).extension(), ".cmd");
    // The same command gets a new file name at each write, so an earlier archive is not
    // overwritten. This is the second file counted at the end of the test.
    EXPECT_NE(queued, command->write2File(true));

    auto back = CloudServiceCommand::read2Cmd(queued);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->commandId, command->commandId);
    EXPECT_EQ(back->inputParameter->remoteFileName, "/FILE/a.txt");
    EXPECT_EQ(back->uploadedSize, 7);
    // isCanUseCache, totleFileSize and the progress are not carried by the archive. A command read
    // back has their defaults, whatever was set above.
    EXPECT_TRUE(back->isCanUseCache);
    EXPECT_EQ(back->totleFileSize, 0u);
    EXPECT_EQ(back->progress(), 0.0f);
    // No temporary file is left beside the archive.
    EXPECT_EQ(filesIn(fs::path(queued).parent_path().string()).size(), 2u);
}

TEST_F(CloudServiceTest, ReadingMissingEmptyOrDamagedArchivesGivesNone)
{
    const std::string empty = home() + "/empty.cmd", junk = home() + "/junk.cmd", noData = home() + "/nodata.cmd";
    writeFile(empty, {});
    writeFile(junk, Bytes{0xff, 0x00, 0x13});
    // Well-formed CBOR that lacks the Data entry, so the refusal comes from the content and not
    // from the decoder.
    auto cbor = nlohmann::json::to_cbor(nlohmann::json{{"Other", 1}});
    writeFile(noData, Bytes(cbor.begin(), cbor.end()));
    for (const auto& path : {home() + "/missing.cmd", empty, junk, noData})
        EXPECT_EQ(CloudServiceCommand::read2Cmd(path), nullptr) << path;
}

// Archives come from disk, where anything may have replaced them: a container that announces more
// items than the file holds, or a nesting far deeper than a command has, is refused without a crash.
TEST_F(CloudServiceTest, HostileArchivesAreRefusedWithoutEndingTheProcess)
{
    Bytes deep(200000, 0x81);                            // 200,000 arrays of one item each...
    deep.push_back(0x80);                                // ...around an empty one
    Bytes deepUnderData{0xa1, 0x64, 'D', 'a', 't', 'a'}; // {"Data": 17 nested maps}
    // Each round opens one more map under the key k. The depth is small for a parser but more than
    // a command ever needs, so this tests the limit on nesting and not the stack.
    for (int i = 0; i < 17; ++i)
        deepUnderData.insert(deepUnderData.end(), {0xa1, 0x61, 'k'});
    deepUnderData.push_back(0xa0);
    // The three huge entries announce far more than the few bytes that follow. A reader that
    // reserved the announced room before looking at the file would run out of memory.
    const std::pair<const char*, Bytes> cases[] = {
        {"huge array", Bytes{0x9b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}},
        {"huge map", Bytes{0xbb, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"huge text", Bytes{0x7b, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'a'}},
        {"deep arrays", deep},
        {"deep maps under Data", deepUnderData},
    };
    const std::string path = home() + "/hostile.cmd";
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(path, bytes);
        EXPECT_EQ(CloudServiceCommand::read2Cmd(path), nullptr);
    }
}

TEST_F(CloudServiceTest, TruncatedArchivesNeverCrashAndNeverHalfRestore)
{
    auto command = CommandFactory::makeLsCommand("/FOLDER/x");
    auto record = std::make_shared<fileInformation>();
    record->displayName = "a.txt";
    // A record in the output gives the archive nested content, so the cuts below also fall inside
    // the inner structures.
    command->outputParameter->fileInfo->push_back(record);
    const Bytes full = command->archiveBytes();
    const std::string path = home() + "/cut.cmd";
    std::size_t restored = 0;
    // Tries each shorter length from the empty file up to one byte less than the whole.
    for (std::size_t length = 0; length < full.size(); ++length) {
        writeFile(path, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        restored += CloudServiceCommand::read2Cmd(path) != nullptr;
    }
    EXPECT_EQ(restored, 0u); // a CBOR map cut short does not decode
    // The complete bytes must still restore, which shows that the refusals above came from the
    // cuts and not from a bad archive.
    writeFile(path, full);
    auto back = CloudServiceCommand::read2Cmd(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->outputParameter->fileInfo->at(0)->displayName, "a.txt");
}

TEST_F(CloudServiceTest, RearchiveOnlyWithALocalPath)
{
    auto command = CommandFactory::makeLsCommand("/FOLDER");
    // Neither an unset nor an empty localpath may write anything; even the tmp folder must not
    // appear.
    command->write2FileLocalPath();
    command->localpath = "";
    command->write2FileLocalPath();
    EXPECT_FALSE(fs::exists(home() + "/tmp"));
    command->localpath = home() + "/own.cmd";
    command->write2FileLocalPath();
    auto back = CloudServiceCommand::read2Cmd(home() + "/own.cmd");
    ASSERT_NE(back, nullptr);
    // The path is archived with the command, so a command read back can write itself to the same
    // place again.
    EXPECT_EQ(back->localpath, home() + "/own.cmd");
}

} // namespace
} // namespace stowra
