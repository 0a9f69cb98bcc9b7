// The question facility: asked on the main queue while the asking thread waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/QuestionView.h"
#include "tests/operations/OperationFixture.h"

namespace stowra::test {
namespace {

// Returns a preset button index without checking it against the question, so a test can answer out
// of range, and remembers which thread it was called on.
class RecordingThreadPresenter : public QuestionPresenter {
public:
    std::size_t present(const QuestionContent& question) override
    {
        thread = std::this_thread::get_id();
        return answer;
    }
    std::size_t answer = 0;
    std::thread::id thread;
};

using QuestionViewTest = OperationFixture;

TEST_F(QuestionViewTest, ABackgroundQuestionIsAnsweredOnTheMainThreadWhileTheAskerWaits)
{
    auto presenter = std::make_shared<RecordingThreadPresenter>();
    presenter->answer = 1;
    QuestionView::setPresenter(presenter);
    std::atomic<bool> answered{false};
    // Starts at a value that is no button's index, so a missing answer can't pass for a real one.
    // It needs no atomic because it is read only after the join.
    std::size_t answer = 99;
    std::thread asker([&] {
        answer = QuestionView::ask({"Replace?", "a.txt", {"Yes", "No"}});
        answered = true;
        // The flag changes on another thread, so the main queue is woken to make the waiting loop
        // look at it again.
        mainQueue->wake();
    });
    // This has to come before the join: the asker is blocked until the test thread runs the main
    // queue and presents the question.
    runUntil([&] { return answered.load(); });
    asker.join();
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(presenter->thread, std::this_thread::get_id());
}

TEST_F(QuestionViewTest, AnswersOutsideTheButtonsOrWithoutAPresenterChangeNothing)
{
    auto presenter = std::make_shared<RecordingThreadPresenter>();
    presenter->answer = 7;
    QuestionView::setPresenter(presenter);
    // Index 7 is beyond the three buttons, so the answer falls to the last one, index 2. With only
    // Yes and No the last button is No, hence false on the next line.
    EXPECT_EQ(QuestionView::ask({"Replace?", "", {"Yes", "No", "Cancel"}}), 2u); // asked inline on the main thread
    EXPECT_FALSE(QuestionView::askYesNo("Replace?", "", "Yes", "No"));

    QuestionView::setPresenter(nullptr);
    EXPECT_FALSE(QuestionView::askYesNo("Replace?", "", "Yes", "No"));

    // The 1 is the answer for when the script is empty. The scripted 0 picks Yes for the first
    // question, and the second falls back to 1, which is No.
    auto scripted = std::make_shared<ScriptedQuestionPresenter>(1);
    scripted->script({0});
    QuestionView::setPresenter(scripted);
    EXPECT_TRUE(QuestionView::askYesNo("first", "x", "Yes", "No"));
    EXPECT_FALSE(QuestionView::askYesNo("second", "y", "Yes", "No")); // the script ran out
    ASSERT_EQ(scripted->asked().size(), 2u);
    EXPECT_EQ(scripted->asked()[1].informativeText, "y");
}

} // namespace
} // namespace stowra::test
