// A download of several pieces through the real HTTP stack against the scripted server, with two
// pieces fetched ahead at once: whichever of them the server answers first, the file and its
// partial file hold only the bytes confirmed in order, and a stop reaches both pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/engine/ConnectionState.h"
#include "CloudService/engine/DownloadRunner.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/records/ResultCode.h"
#include "platform/CancelToken.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPiece = 65536;
// Five pieces, the last one short: the first is fetched alone, the next ones two at a time.
constexpr std::size_t kSize = 4 * kPiece + 100;
constexpr auto kPatience = std::chrono::seconds(10);

std::string content()
{
    std::string data(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return data;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pieces the server has answered so far, for answers that wait for one another.
class Answered {
public:
    void add(std::size_t piece)
    {
        std::lock_guard lock(mutex_);
        pieces_.insert(piece);
        changed_.notify_all();
    }
    bool waitFor(std::size_t piece)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return pieces_.count(piece) > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::size_t> pieces_;
};

class PiecesInFlightTest : public testing::Test {
protected:
    void SetUp() override
    {
        requestCancelFlag() = false;
        ProtocolSettings settings;
        settings.noticeVersionFile = dir.str() + "/info_ver";
        settings.notificationCenter = &center;
        settings.reachable = [] { return true; };
        // A stop that does not arrive fails the test as a time-out instead of holding it.
        settings.requestTimeoutSeconds = 20;
        auto config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = server.baseUrl();
        config->maxDownloadSize = kPiece;
        adaptor = std::make_shared<RestStorageServiceAdaptor>(settings);
        adaptor->initWithConfig(config);
        runner = std::make_unique<DownloadRunner>(adaptor, state);
        // Each piece is answered as setAnswer() says, by default with its bytes at once.
        server.route("GET", "/FILE/big.bin", [this](const RecordedRequest& request) {
            const std::string range = request.header("range").value_or("bytes=0-");
            const std::size_t piece = std::strtoull(range.c_str() + 6, nullptr, 10) / kPiece;
            Answer answer;
            {
                std::lock_guard lock(answerMutex);
                answer = answer_;
            }
            ScriptedResponse response = answer ? answer(piece, request) : ScriptedResponse::rangedBody(request, data);
            answered.add(piece);
            return response;
        });
    }
    void TearDown() override { requestCancelFlag() = false; }

    // A download as the operations build it: the listing's size and version stamp, so that a
    // stopped one keeps its partial file for a later run.
    CloudServiceCommandPtr command() const
    {
        auto get = CommandFactory::makeGetCommand(target(), "/FILE/big.bin", makeBytes());
        get->applicationType = "file";
        get->inputParameter->cmdOption = makeOptions(
            {{"totalSize", static_cast<std::int64_t>(kSize)}, {"timestamp", "1700000000000"}});
        return get;
    }
    void run(const CloudServiceCommandPtr& get)
    {
        const CancelToken::Scope scope(get->cancelToken.get());
        runner->getToFile(*get);
    }
    std::string target() const { return dir.str() + "/big.bin"; }
    std::string partial() const { return dir.str() + "/.big.bin.part"; }
    // The start of each range the server was asked for, in arrival order.
    std::vector<std::size_t> askedStarts() const
    {
        std::vector<std::size_t> starts;
        for (const auto& request : server.requests())
            starts.push_back(std::strtoull(request.header("range").value_or("bytes=0-").c_str() + 6, nullptr, 10));
        return starts;
    }

    using Answer = std::function<ScriptedResponse(std::size_t piece, const RecordedRequest& request)>;
    // A piece a run stopped may still reach the server while the test sets the next answer.
    void setAnswer(Answer answer)
    {
        std::lock_guard lock(answerMutex);
        answer_ = std::move(answer);
    }

    const std::string data = content();
    std::mutex answerMutex;
    Answer answer_;
    Answered answered;
    ScriptedHttpServer server;
    TempDir dir{"stowra-in-flight"};
    NotificationCenter center;
    ConnectionState state{CloudServiceState::SignedIn};
    std::shared_ptr<RestStorageServiceAdaptor> adaptor;
    std::unique_ptr<DownloadRunner> runner;
};

TEST_F(PiecesInFlightTest, PieceAnsweredBeforeTheOneAheadOfItIsStoredAfterIt)
{
    // Piece 1 is answered only once piece 2 has been: possible only with both on their way.
    setAnswer([this](std::size_t piece, const RecordedRequest& request) {
        if (piece == 1 && !answered.waitFor(2))
            return ScriptedResponse(503);
        return ScriptedResponse::rangedBody(request, data);
    });
    auto get = command();
    std::mutex mutex;
    std::vector<float> progress;
    get->addProgressObserver([&](float fraction) {
        std::lock_guard lock(mutex);
        progress.push_back(fraction);
    });
    run(get);

    ASSERT_EQ(get->commandRes, ResultCode::Success);
    EXPECT_EQ(readFile(target()), data);
    EXPECT_FALSE(fs::exists(partial()));
    std::vector<std::size_t> starts = askedStarts();
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, kPiece, 2 * kPiece, 3 * kPiece, 4 * kPiece}));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress never goes back";
    EXPECT_EQ(progress.back(), 1.0f);
}

struct FailureCase {
    const char* name;
    std::size_t failing;           // the piece that fails
    std::size_t waiting;           // the piece answered only after the other one
    ScriptedResponse (*failure)(); // how it fails
    int result;
    std::size_t kept; // bytes the partial file holds afterwards
};

class PieceFailureInFlightTest : public PiecesInFlightTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PieceFailureInFlightTest, PartialFileHoldsOnlyThePiecesBeforeTheFailureAndResumes)
{
    const FailureCase& c = GetParam();
    setAnswer([this, &c](std::size_t piece, const RecordedRequest& request) {
        const std::size_t other = c.waiting == 1 ? 2 : 1;
        if (piece == c.waiting && !answered.waitFor(other))
            return ScriptedResponse(503);
        if (piece == c.failing)
            return c.failure();
        return ScriptedResponse::rangedBody(request, data);
    });
    auto get = command();
    run(get);
    EXPECT_EQ(get->commandRes, c.result);
    EXPECT_FALSE(fs::exists(target()));
    ASSERT_TRUE(fs::exists(partial()));
    EXPECT_EQ(readFile(partial()), data.substr(0, c.kept));

    // A later run goes on from the bytes kept and completes the file.
    server.clearRequests();
    setAnswer(nullptr);
    auto again = command();
    run(again);
    ASSERT_EQ(again->commandRes, ResultCode::Success);
    EXPECT_EQ(readFile(target()), data);
    // (A piece the first run stopped may still reach the server now, but never one before these.)
    const std::vector<std::size_t> starts = askedStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(*std::min_element(starts.begin(), starts.end()), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PieceFailureInFlightTest,
    testing::Values(FailureCase{"LaterPieceFailsWhileTheEarlierOneArrives", 2, 1, [] { return ScriptedResponse(500); },
                                ResultCode::ServerError, 2 * kPiece},
                    FailureCase{"LaterPieceIsCutOffWhileTheEarlierOneArrives", 2, 1,
                                [] {
                                    return ScriptedResponse(206, {{"Content-Range", "bytes 131072-196607/262244"}},
                                                            std::string(kPiece, 'x'))
                                        .cutAfter(100);
                                },
                                ResultCode::Failure, 2 * kPiece},
                    FailureCase{"EarlierPieceFailsAfterTheLaterOneArrived", 1, 1, [] { return ScriptedResponse(500); },
                                ResultCode::ServerError, kPiece}),
    CaseName());

struct StopCase {
    const char* name;
    bool ownToken; // the command's own token, else the process-wide flag
};

class StopInFlightTest : public PiecesInFlightTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopInFlightTest, StopWithTwoPiecesInFlightEndsBothAndKeepsTheFirstPiece)
{
    // Pieces 1 and 2 are never answered: only the stop ends them.
    setAnswer([this](std::size_t piece, const RecordedRequest& request) {
        return piece == 0 ? ScriptedResponse::rangedBody(request, data) : ScriptedResponse::hanging();
    });
    auto get = command();
    std::thread download([&] { run(get); });
    ASSERT_TRUE(server.waitForRequests(3, kPatience));
    if (GetParam().ownToken)
        get->cancelToken->cancel();
    else
        requestCancelFlag() = true;
    download.join();

    EXPECT_EQ(get->commandRes, ResultCode::Cancelled);
    EXPECT_FALSE(requestCancelFlag().load()) << "one request took the stop";
    EXPECT_EQ(server.requestCount(), 3u) << "nothing more was asked for";
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(readFile(partial()), data.substr(0, kPiece));
}

INSTANTIATE_TEST_SUITE_P(Rules, StopInFlightTest,
                         testing::Values(StopCase{"CommandsOwnToken", true}, StopCase{"ProcessWideFlag", false}),
                         CaseName());

} // namespace
} // namespace stowra::test
