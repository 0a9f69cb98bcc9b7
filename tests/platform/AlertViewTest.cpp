/*
 * Alerts requested through AlertView become jobs on the main queue, and the current presenter
 * shows them there one at a time and in order; without a presenter they are written to standard
 * error. The fixture installs its own queue for each test, and nothing appears until that queue is
 * drained by hand or run on a thread. The presenters used here record, block, re-enter the queue
 * or throw, to show that the order holds in each of these cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/AlertView.h"
#include "platform/MainQueue.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
#include "platform/StderrAlertPresenter.h"

using namespace stowra;
using namespace std::chrono_literals;

namespace {

class AlertViewTest : public testing::Test {
protected:
    void SetUp() override { MainQueue::setInstance(queue); }
    void TearDown() override
    {
        // The presenter goes first, so alerts still waiting are not sent to an object that belongs
        // to the finished test.
        AlertView::setPresenter(nullptr);
        queue->drainPending();
    }
    std::shared_ptr<RunLoopMainQueue> queue = std::make_shared<RunLoopMainQueue>();
};

// Like a modal dialog: runs the main queue's other jobs while it is up.
class EventLoopPresenter : public AlertPresenter {
public:
    // Keeps only a reference, so the queue has to outlive the presenter.
    explicit EventLoopPresenter(RunLoopMainQueue& q) : queue(q) {}
    void present(const AlertContent& alert) override
    {
        ++depth;
        // The depth passes 1 only if another alert is presented while this call is still running,
        // and the maximum keeps that visible afterwards.
        maxDepth = std::max(maxDepth, depth);
        shown.push_back(alert.informativeText);
        queue.drainPending();
        --depth;
    }
    RunLoopMainQueue& queue;
    std::vector<std::string> shown;
    int depth = 0, maxDepth = 0;
};

} // namespace

TEST_F(AlertViewTest, ConveniencesFillTitleMessageAndButton)
{
    auto recorder = std::make_shared<test::RecordingAlertPresenter>();
    AlertView::setPresenter(recorder);
    AlertView::alertWithMessage("message_device_failed");
    AlertView::alertWithTitle("word_other_error");
    // A missing title ends up as empty text, and the button falls back to "OK" when none is given.
    AlertView::alertWithTitle(std::nullopt, std::optional<std::string>("m"));
    AlertView::alertWithTitle("t", std::optional<std::string>("m"), "Close");
    // Any address will do as the delegate; the resulting alert is the same as without one.
    int delegate = 0;
    AlertView::alertWithTitle("t", std::nullopt, &delegate);
    EXPECT_EQ(recorder->count(), 0u); // nothing is shown before the main queue runs
    queue->drainPending();
    std::vector<AlertContent> expected{{"", "message_device_failed", "OK"},
                                       {"word_other_error", "", "OK"},
                                       {"", "m", "OK"},
                                       {"t", "m", "Close"},
                                       {"t", "", "OK"}};
    EXPECT_EQ(recorder->alerts(), expected);
}

TEST_F(AlertViewTest, AnAlertFromABackgroundThreadIsShownOnTheMainThreadWithoutWaiting)
{
    auto recorder = std::make_shared<test::RecordingAlertPresenter>(/*holdUntilDismissed=*/true);
    AlertView::setPresenter(recorder);
    std::thread mainThread([&] { queue->run(); });
    // Taken while the thread is running, because after the join get_id would give the empty id.
    const auto mainId = mainThread.get_id();
    std::thread requester([] {
        AlertView::alertWithTitle("first", std::optional<std::string>("1"));
        AlertView::alertWithTitle("second", std::optional<std::string>("2")); // returns though the first is up
    });
    // Nothing has been dismissed so far, so this join can only return if neither request waited
    // for its alert to close.
    requester.join();
    ASSERT_TRUE(recorder->waitForCount(1, 20s));
    EXPECT_EQ(recorder->showing(), 1);
    recorder->dismissNext();
    ASSERT_TRUE(recorder->waitForCount(2, 20s));
    recorder->dismissNext();
    // Stopping is itself a job, so it runs on the loop's own thread.
    queue->async([&] { queue->stop(); });
    mainThread.join();
    auto alerts = recorder->alerts();
    EXPECT_EQ(alerts[0].messageText, "first");
    EXPECT_EQ(alerts[1].messageText, "second");
    for (auto id : recorder->presentingThreads())
        EXPECT_EQ(id, mainId);
}

TEST_F(AlertViewTest, APresenterThatTurnsTheEventLoopStillGetsOneAlertAtATime)
{
    auto presenter = std::make_shared<EventLoopPresenter>(*queue);
    AlertView::setPresenter(presenter);
    AlertView::alertWithMessage("a");
    AlertView::alertWithMessage("b");
    AlertView::alertWithMessage("c");
    queue->drainPending();
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"a", "b", "c"}));
    // Draining inside "a" reaches the jobs of "b" and "c". They have to wait until "a" has
    // returned, or the depth would be 2 or more.
    EXPECT_EQ(presenter->maxDepth, 1);
}

TEST_F(AlertViewTest, WithoutAPresenterAlertsGoToStandardError)
{
    testing::internal::CaptureStderr();
    AlertView::alertWithTitle("word_password_change_failed", std::optional<std::string>("Wrong password"));
    queue->drainPending();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "word_password_change_failed: Wrong password\n");
}

TEST_F(AlertViewTest, APresenterThatThrowsDoesNotStopTheAlertsBehindIt)
{
    struct Flaky : AlertPresenter {
        void present(const AlertContent& alert) override
        {
            // Recorded before the throw, so the failed alert counts as attempted and "a" stays in
            // the expected list.
            shown.push_back(alert.informativeText);
            if (shown.size() == 1)
                throw std::runtime_error("window system gone");
        }
        std::vector<std::string> shown;
    };
    auto presenter = std::make_shared<Flaky>();
    AlertView::setPresenter(presenter);
    AlertView::alertWithMessage("a");
    AlertView::alertWithMessage("b");
    // Captured and thrown away, since the text written about the failure is not part of this test.
    testing::internal::CaptureStderr();
    queue->drainPending();
    testing::internal::GetCapturedStderr();
    // Requested after the failure, to show that the exception did not leave AlertView believing
    // that an alert is still up.
    AlertView::alertWithMessage("c");
    queue->drainPending();
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StderrAlertPresenter, LeavesOutAbsentParts)
{
    EXPECT_EQ(StderrAlertPresenter::lineFor({"t", "m"}), "t: m");
    EXPECT_EQ(StderrAlertPresenter::lineFor({"", "m"}), "m");
    EXPECT_EQ(StderrAlertPresenter::lineFor({"t", ""}), "t");
}
