// The transfers panel with two slots: two transfers run side by side, the rest wait in order, and a
// cancel stops its own transfer's commands alone.
#include <gtest/gtest.h>

#include "operations/TransferSlots.h"
#include "platform/LocalizedStrings.h"
#include "platform/RequestCancelFlag.h"
#include "tests/windows/HeldTransfer.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/TransfersPanel.h"

namespace stowra::test {
namespace {

class TransfersPanelSlotsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        TransferSlots::setCount(2);
        panel = std::make_unique<TransfersPanel>();
        panel->notify = [](const std::string&, const std::string&) {};
    }
    void TearDown() override
    {
        panel.reset();
        TransferSlots::setCount(1);
        WindowsTest::TearDown();
    }
    std::string result(int id) const { return panel->rowTexts(id).back(); }

    std::unique_ptr<TransfersPanel> panel;
};

TEST_F(TransfersPanelSlotsTest, TwoRunAtOnceAndACancelStopsOneWhileTheNextWaitingStarts)
{
    HeldTransfer first, second, third, fourth;
    const int a = panel->add("a.bin", first.start());
    const int b = panel->add("b.bin", second.start());
    const int c = panel->add("c.bin", third.start());
    const int d = panel->add("d.bin", fourth.start());
    EXPECT_EQ(first.starts, 1);
    EXPECT_EQ(second.starts, 1);
    EXPECT_EQ(third.starts, 0);
    EXPECT_EQ(result(a), L("word_transfer_running"));
    EXPECT_EQ(result(b), L("word_transfer_running"));
    EXPECT_EQ(result(c), L("word_transfer_waiting"));

    // A queued row's cancel takes it out without running it.
    panel->cancel(d);
    EXPECT_EQ(result(d), L("word_transfer_cancelled"));

    panel->cancel(a);
    EXPECT_TRUE(first.command->cancelToken->cancelled());
    EXPECT_FALSE(second.command->cancelToken->cancelled());
    EXPECT_FALSE(requestCancelFlag().load()); // the other running transfer is not touched
    EXPECT_EQ(result(a), L("word_transfer_cancelled"));
    EXPECT_EQ(third.starts, 0); // the cancelled one holds its slot until its request gives up

    first.ended(4, "");
    EXPECT_EQ(third.starts, 1);
    EXPECT_EQ(result(c), L("word_transfer_running"));
    EXPECT_FALSE(third.command->cancelToken->cancelled());

    second.ended(1, "/tmp/b.bin");
    third.ended(2, "");
    EXPECT_EQ(fourth.starts, 0);
    EXPECT_EQ(result(a), L("word_transfer_cancelled"));
    EXPECT_EQ(result(b), L("word_transfer_done"));
    EXPECT_EQ(result(c), L("word_transfer_failed"));
    EXPECT_EQ(result(d), L("word_transfer_cancelled"));
    EXPECT_FALSE(panel->busy());
}

TEST_F(TransfersPanelSlotsTest, StoppingCancelsEveryRunningTransferAndTheWaitingOneStartsNext)
{
    HeldTransfer first, second, third;
    const int a = panel->add("a.bin", first.start());
    const int b = panel->add("b.bin", second.start());
    const int c = panel->add("c.bin", third.start());
    panel->cancelRunning();
    EXPECT_TRUE(first.command->cancelToken->cancelled());
    EXPECT_TRUE(second.command->cancelToken->cancelled());
    first.ended(4, "");
    second.ended(4, "");
    EXPECT_EQ(panel->state(a), TransfersPanel::State::Cancelled);
    EXPECT_EQ(panel->state(b), TransfersPanel::State::Cancelled);
    // A stop is meant for what runs; the waiting one starts when a slot frees.
    EXPECT_EQ(third.starts, 1);
    EXPECT_EQ(panel->state(c), TransfersPanel::State::Running);
}

} // namespace
} // namespace stowra::test
