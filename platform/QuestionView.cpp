/*
 * Puts a question to the installed presenter and brings the chosen index back to the asking
 * thread. ask() either calls presentNow() directly or sends it through the main queue and waits,
 * and presentNow() keeps the answer inside the button range. The presenter is shared by the whole
 * process behind a mutex, which is held only while the pointer is copied or replaced, not while a
 * question is open.
 */
#include "platform/QuestionView.h"

#include <cstdio>

#include "platform/MainQueue.h"

namespace stowra {
namespace {

std::mutex presenterMutex;
std::shared_ptr<QuestionPresenter> installedPresenter;

std::size_t presentNow(const QuestionContent& question)
{
    if (question.buttonTitles.empty())
        return 0;
    const std::size_t last = question.buttonTitles.size() - 1;
    // This copy keeps the presenter alive until present() returns, even if setPresenter() replaces
    // it meanwhile.
    auto presenter = QuestionView::presenter();
    if (!presenter) {
        std::fprintf(stderr, "question without presenter, answered \"%s\": %s\n", question.buttonTitles[last].c_str(),
                     question.messageText.c_str());
        return last;
    }
    const std::size_t answer = presenter->present(question);
    // With two buttons last is 1, so an answer of 5 becomes 1.
    return answer > last ? last : answer;
}

} // namespace

std::size_t QuestionView::ask(const QuestionContent& question)
{
    if (!MainQueue::hasInstance() || MainQueue::instance().isMainThread())
        return presentNow(question);
    std::size_t answer = 0;
    MainQueue::instance().sync([&] { answer = presentNow(question); });
    return answer;
}

bool QuestionView::askYesNo(const std::string& messageText, const std::string& informativeText,
                            const std::string& yesTitle, const std::string& noTitle)
{
    // Yes is index 0. Without a presenter the answer is index 1, so the result is false.
    return ask(QuestionContent{messageText, informativeText, {yesTitle, noTitle}}) == 0;
}

void QuestionView::setPresenter(std::shared_ptr<QuestionPresenter> presenter)
{
    std::lock_guard lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

std::shared_ptr<QuestionPresenter> QuestionView::presenter()
{
    std::lock_guard lock(presenterMutex);
    return installedPresenter;
}

void ScriptedQuestionPresenter::script(std::vector<std::size_t> answers)
{
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier script; the record of questions stays.
    answers_.assign(answers.begin(), answers.end());
}

std::size_t ScriptedQuestionPresenter::present(const QuestionContent& question)
{
    std::lock_guard lock(mutex_);
    // Recorded before the answer is looked up, so questions that get the fallback are in the
    // record too.
    asked_.push_back(question);
    if (answers_.empty())
        return fallback_;
    const std::size_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<QuestionContent> ScriptedQuestionPresenter::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

void ScriptedQuestionPresenter::clear()
{
    std::lock_guard lock(mutex_);
    asked_.clear();
    // The fallback answer is kept, so every question gets it until script() is called again.
    answers_.clear();
}

} // namespace stowra
