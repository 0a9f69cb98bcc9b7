/*
 * Checks that PieceReadAhead hands out the right bytes while it fetches the next piece in advance.
 * A RecordingSource stands in for the content and logs the offset and size of each read, so the
 * tests can compare what was asked for with what was read. They cover a correct guess, a wrong
 * guess, a failed read and a reader destroyed early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "CloudService/files/PieceReadAhead.h"

namespace stowra {
namespace {

// A content of total bytes (byte i holds i % 251) that records every read and whether two ever ran at once.
struct RecordingSource {
    explicit RecordingSource(std::int64_t size) : total(size) {}
    std::int64_t total;
    std::int64_t failAt = -1; // the read at this offset gives none
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> finished{0};

    // The returned function refers to this object, so the object must outlive the reader; each
    // test declares it first.
    PieceReadAhead::Source source()
    {
        return [this](std::int64_t offset, std::int64_t size) -> std::shared_ptr<const Bytes> {
            // fetch_add returns the count before the increment, so anything but 0 means that
            // another read was still under way.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            {
                std::lock_guard lock(mutex);
                reads.emplace_back(offset, size);
            }
            // Stays null for the failing offset, which is how a source reports a failed read.
            std::shared_ptr<Bytes> piece;
            if (offset != failAt) {
                piece = std::make_shared<Bytes>();
                for (std::int64_t i = offset; i < offset + size; ++i)
                    piece->push_back(static_cast<std::uint8_t>(i % 251));
            }
            running.fetch_sub(1);
            finished.fetch_add(1);
            return piece;
        };
    }
};

Bytes expected(std::int64_t offset, std::int64_t size)
{
    Bytes out;
    for (std::int64_t i = offset; i < offset + size; ++i)
        out.push_back(static_cast<std::uint8_t>(i % 251));
    return out;
}

TEST(PieceReadAheadTest, HandsOutTheSameBytesAndReadsEachPieceOnceAhead)
{
    RecordingSource content(10);
    {
        // The reader lives in an inner block, so its destruction ends any read ahead before the
        // log is compared.
        PieceReadAhead reader(content.source(), 10, 4);
        for (const auto& [offset, size] : {std::pair<std::int64_t, std::int64_t>{0, 4}, {4, 4}, {8, 2}}) {
            const auto piece = reader.piece(offset, size);
            ASSERT_TRUE(piece);
            EXPECT_EQ(*piece, expected(offset, size));
        }
    }
    // Three reads for three pieces: a piece fetched ahead is handed out without a second read. The
    // last one is cut to the 2 bytes left of 10.
    EXPECT_EQ(content.reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {4, 4}, {8, 2}}));
    EXPECT_FALSE(content.overlapped);
}

TEST(PieceReadAheadTest, AMissedGuessIsDroppedAndThePieceAskedForIsRead)
{
    RecordingSource content(10);
    PieceReadAhead reader(content.source(), 10, 4);
    ASSERT_TRUE(reader.piece(0, 4));
    // The server resumes at 2 instead of 4.
    const auto piece = reader.piece(2, 4);
    ASSERT_TRUE(piece);
    EXPECT_EQ(*piece, expected(2, 4));
    // After the piece at 0 the reader guesses 4, but 2 is asked for. The log therefore shows the
    // guess first and then a new read at 2, with no overlap between them.
    EXPECT_EQ(content.reads[1], (std::pair<std::int64_t, std::int64_t>{4, 4}));
    EXPECT_EQ(content.reads[2], (std::pair<std::int64_t, std::int64_t>{2, 4}));
    EXPECT_FALSE(content.overlapped);
}

TEST(PieceReadAheadTest, AFailedReadIsNoneAndStoppingLeavesNoReadRunning)
{
    RecordingSource content(12);
    content.failAt = 4;
    {
        PieceReadAhead reader(content.source(), 12, 4);
        ASSERT_TRUE(reader.piece(0, 4));
        // The failure of the read ahead comes out when its piece is asked for, not earlier.
        EXPECT_FALSE(reader.piece(4, 4));
    }
    {
        // An upload that stops after its first piece: the read ahead has ended with the reader.
        PieceReadAhead reader(content.source(), 12, 4);
        ASSERT_TRUE(reader.piece(0, 4));
    }
    EXPECT_EQ(content.running, 0);
    // As many reads finished as were started, so none outlived its reader.
    EXPECT_EQ(content.finished, static_cast<int>(content.reads.size()));
    EXPECT_EQ(content.reads.size(), 4u); // 0, 4 (failed, none ahead of it); 0, 4 ahead
}

} // namespace
} // namespace stowra
