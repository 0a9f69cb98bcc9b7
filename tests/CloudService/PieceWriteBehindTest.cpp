/*
 * Checks a writer that takes one write at a time from the caller and runs it on a helper thread.
 * The tests wrap piece numbers in callables made by a recorder, hand them to the writer, and
 * afterwards compare the recorder's log with the expected order, thread and result. A promise
 * serves as a gate that holds a write open while the test looks at what the caller can already do.
 * The recorder must be declared before the writer, because the callables point back to it and the
 * writer's destruction may still be running one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "CloudService/files/PieceWriteBehind.h"

namespace stowra {
namespace {

// Writes that record their order and whether two ever ran at once.
struct RecordingWrites {
    std::mutex mutex;
    std::vector<int> done;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    // Only builds the callable; nothing is recorded until the writer invokes it. The default gate
    // is a shared_future without state, so valid() is false and the write does not wait.
    PieceWriteBehind::Write write(int piece, bool succeeds = true, std::shared_future<void> gate = {})
    {
        return [this, piece, succeeds, gate] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // write has not yet reached the fetch_sub below.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            // Bounded, so that a writer that waits for its own write fails the test instead of hanging it.
            if (gate.valid())
                gate.wait_for(std::chrono::seconds(10));
            {
                // Taken only after the gate, so order() can read the log while a write is still
                // held.
                std::lock_guard lock(mutex);
                done.push_back(piece);
                threads.insert(std::this_thread::get_id());
            }
            running.fetch_sub(1);
            return succeeds;
        };
    }
    std::vector<int> order()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

TEST(PieceWriteBehindTest, HandsBackBeforeTheWriteEndsAndWritesInOrderOneAtATimeOnOneHelper)
{
    RecordingWrites writes;
    PieceWriteBehind writer;
    std::promise<void> release;
    // The first write holds until released: write() must not wait for it.
    EXPECT_TRUE(writer.write(writes.write(0, true, release.get_future().share())));
    // Piece 0 is logged only after its gate opens. Had write() waited for it, the gate would have
    // timed out and the log would already hold 0.
    EXPECT_TRUE(writes.order().empty());
    release.set_value();
    for (int piece = 1; piece < 20; ++piece)
        EXPECT_TRUE(writer.write(writes.write(piece)));
    EXPECT_TRUE(writer.finish());
    std::vector<int> expected;
    for (int piece = 0; piece < 20; ++piece)
        expected.push_back(piece);
    EXPECT_EQ(writes.order(), expected);
    EXPECT_FALSE(writes.overlapped);
    // One kept helper for every piece, never the caller.
    EXPECT_EQ(writes.threads.size(), 1u);
    EXPECT_EQ(writes.threads.count(std::this_thread::get_id()), 0u);
}

TEST(PieceWriteBehindTest, AfterAFailedWriteNothingMoreIsWrittenAndTheFailureStays)
{
    RecordingWrites writes;
    PieceWriteBehind writer;
    EXPECT_TRUE(writer.write(writes.write(0)));
    EXPECT_TRUE(writer.write(writes.write(1, false)));
    // Piece 1 was accepted with true although it fails; its failure surfaces at the next call,
    // which must therefore drop piece 2.
    EXPECT_FALSE(writer.write(writes.write(2)));
    EXPECT_FALSE(writer.write(writes.write(3)));
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writes.order(), (std::vector<int>{0, 1}));
}

TEST(PieceWriteBehindTest, TheLastPieceIsWrittenHereAfterTheOneBeforeAndItsFailureStays)
{
    for (const bool lastSucceeds : {true, false}) {
        SCOPED_TRACE(lastSucceeds ? "last write succeeds" : "last write fails");
        RecordingWrites writes;
        PieceWriteBehind writer;
        std::promise<void> release;
        EXPECT_TRUE(writer.write(writes.write(0, true, release.get_future().share())));
        const auto caller = std::this_thread::get_id();
        std::thread::id writtenOn;
        auto last = writes.write(1, lastSucceeds);
        // Released from another thread: writeHere must wait for piece 0 before it writes piece 1.
        std::thread releaser([&release] { release.set_value(); });
        EXPECT_EQ(writer.writeHere([&] {
            writtenOn = std::this_thread::get_id();
            return last();
        }),
                  lastSucceeds);
        releaser.join();
        EXPECT_EQ(writtenOn, caller);
        EXPECT_EQ(writes.order(), (std::vector<int>{0, 1}));
        EXPECT_FALSE(writes.overlapped);
        EXPECT_EQ(writer.finish(), lastSucceeds);
    }
}

TEST(PieceWriteBehindTest, FinishReportsAFailureOfTheLastWrite)
{
    RecordingWrites writes;
    PieceWriteBehind writer;
    // With nothing written yet, finish() reports success, and the writer still accepts a write
    // afterwards.
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(writer.write(writes.write(0, false)));
    EXPECT_FALSE(writer.finish());
}

TEST(PieceWriteBehindTest, DestructionWaitsForTheWriteInProgress)
{
    RecordingWrites writes;
    std::promise<void> release;
    {
        PieceWriteBehind writer;
        EXPECT_TRUE(writer.write(writes.write(0, true, release.get_future().share())));
        // Opened before the scope ends, since the destructor would otherwise sit out the gate's
        // ten seconds. No finish() is called, so the log below depends on the destructor alone.
        release.set_value();
    }
    EXPECT_EQ(writes.order(), (std::vector<int>{0}));
}

} // namespace
} // namespace stowra
