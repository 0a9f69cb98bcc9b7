#include "StorageFixture.h"

#include "tests/support/PollUntil.h"
#include "tests/support/RawHttpConnection.h"

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

// Pieces sent by hand, so that one can be held half sent while other requests run.
class UploadsAtOnceTest : public StorageFixture {
protected:
    static constexpr long long kQuota = 10737418240LL; // the default quota of a new user

    // The request of one piece, headers and body, as the client sends it.
    std::string pieceRequest(const std::string& key, const std::string& whole, std::size_t offset,
                             std::size_t length) const
    {
        return "POST " + key + "?md5=" + md5Hex(whole) + "&size=" + std::to_string(whole.size()) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + ann +
               "\r\nX-Device-Id: dev-test\r\nx-qrv-app-type: file\r\nx-qrv-uptype: 2\r\nx-qrv-file-write-range: " +
               std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + whole.substr(offset, length);
    }

    // Sends the request but for its last `held` bytes, on a connection of its own.
    std::unique_ptr<RawHttpConnection> sendAllBut(std::size_t held, const std::string& request) const
    {
        auto c = std::make_unique<RawHttpConnection>(server->port());
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(c->send(request.substr(0, request.size() - held)));
        return c;
    }

    std::size_t partialCount() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(server->dataDir() + "/data/partial"))
            ++n;
        return n;
    }

    std::uintmax_t partialBytes() const
    {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(server->dataDir() + "/data/partial"))
            bytes += entry.file_size();
        return bytes;
    }

    DevServer::Reply status(const std::string& key, const std::string& whole) const
    {
        return get(ann, key + "?md5=" + md5Hex(whole), {{"x-qrv-app-type", "folder"}, {"range", "bytes=0-10239"}});
    }

    static std::string total(long long used) { return std::to_string(used) + "/" + std::to_string(kQuota); }
};

TEST_F(UploadsAtOnceTest, AnUploadHalfSentHoldsUpNoOtherAndBothAreStored)
{
    const std::string first = patternBytes(300000, 1), second = patternBytes(5000, 2);
    const std::string request = pieceRequest("/FILE/first.bin", first, 0, first.size());
    auto held = sendAllBut(100000, request);
    // Its checks are done and its partial file made: the server now waits for the rest of its body.
    ASSERT_TRUE(pollUntil([&] { return partialCount() == 1; }, std::chrono::seconds(10)));

    const auto other = putPiece(ann, "POST", "/FILE/second.bin", second, 0, second.size());
    ASSERT_EQ(other.status, 200) << other.body;
    // The answer's storage total counts the file it has just stored, not the one still coming.
    EXPECT_EQ(other.headers.at("x-qrv-storage"), total(5000));
    EXPECT_EQ(firstElement(status("/FILE/first.bin", first).body, "offset"), "0");

    ASSERT_TRUE(held->send(request.substr(request.size() - 100000)));
    const auto done = held->read();
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(firstElement(done.body, "Size"), "300000");

    EXPECT_EQ(get(ann, "/FILE/first.bin").body, first);
    EXPECT_EQ(get(ann, "/FILE/second.bin").body, second);
    const auto after = status("/FILE/first.bin", first);
    EXPECT_EQ(firstElement(after.body, "offset"), "0");
    EXPECT_EQ(after.headers.at("x-qrv-storage"), total(305000));
    EXPECT_EQ(partialCount(), 0u);
}

TEST_F(UploadsAtOnceTest, StatusQueryDuringAPieceAnswersTheStoredPartOnly)
{
    const std::string data = patternBytes(2 * 1048576 + 1000, 3);
    const std::string key = "/FILE/growing.bin";
    ASSERT_EQ(putPiece(ann, "POST", key, data, 0, 1048576).status, 200);

    // The second piece is on its way: more than its first half is on disk already.
    const std::string request = pieceRequest(key, data, 1048576, 1048576);
    auto held = sendAllBut(300000, request);
    ASSERT_TRUE(pollUntil([&] { return partialBytes() > 1048576 + 262144; }, std::chrono::seconds(10)));
    const auto during = status(key, data);
    ASSERT_EQ(during.status, 206);
    EXPECT_EQ(firstElement(during.body, "offset"), "1048576");
    EXPECT_EQ(during.headers.at("x-qrv-storage"), total(0));

    ASSERT_TRUE(held->send(request.substr(request.size() - 300000)));
    const auto piece = held->read();
    ASSERT_EQ(piece.status, 200) << piece.body;
    EXPECT_EQ(firstElement(piece.body, "offset"), "2097152");
    EXPECT_EQ(firstElement(status(key, data).body, "offset"), "2097152");

    const auto last = putPiece(ann, "POST", key, data, 2097152, 1000);
    ASSERT_EQ(last.status, 200) << last.body;
    EXPECT_EQ(last.headers.at("x-qrv-storage"), total(static_cast<long long>(data.size())));
    EXPECT_EQ(firstElement(status(key, data).body, "offset"), "0");
    EXPECT_EQ(md5Hex(get(ann, key).body), md5Hex(data));
}

TEST_F(UploadsAtOnceTest, StatusQueryIsAnsweredWhileAnUploadHoldsTheDatabase)
{
    const std::string big = patternBytes(2 * 1048576, 4), small = patternBytes(4000, 5);
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/big.bin", big, 0, 1048576).status, 200);
    // The next upload to finish holds the database lock at its last step until the server is killed.
    ASSERT_TRUE(server->crashAndRestart({"--crash-point", "checked"})) << server->startError();
    std::thread holder([&] { putPiece(ann, "POST", "/FILE/small.bin", small, 0, small.size()); });
    ASSERT_TRUE(waitForFile(server->dataDir() + "/data/held-at-checked"));

    auto query = std::async(std::launch::async, [&] { return status("/FILE/big.bin", big); });
    const bool answered = query.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ASSERT_TRUE(server->crashAndRestart()) << server->startError(); // lets a query that waits end too
    holder.join();
    const auto during = query.get();
    ASSERT_TRUE(answered) << "the status query waited for the lock";
    EXPECT_EQ(during.status, 206);
    EXPECT_EQ(firstElement(during.body, "offset"), "1048576");
    EXPECT_EQ(during.headers.at("x-qrv-storage"), total(0));
}

} // namespace
} // namespace stowra::test
