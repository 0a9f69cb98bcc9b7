// Yes/no questions asked of the user while background work waits for the answer. A question is
// presented on the main queue by the installed presenter (a Qt dialog in the GUI, the terminal in
// the command line, a script in tests); the asking thread blocks until it has been answered.
// Texts are already localized. Without a presenter every question is answered with its last
// button, the choice that changes nothing.
//
// Thread: ask() may be called from any thread; presenters run on the main queue only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stowra {

struct QuestionContent {
    std::string messageText;               // the question itself
    std::string informativeText;           // details, e.g. the names concerned, one per line
    std::vector<std::string> buttonTitles; // first is the default button; at least one
    std::size_t noButton = 1;              // the answer that says no (the command line's --no)
};

class QuestionPresenter {
public:
    virtual ~QuestionPresenter() = default;
    // Called on the main queue; returns the index of the chosen button.
    virtual std::size_t present(const QuestionContent& question) = 0;
};

class QuestionView {
public:
    // Asks on the main queue and waits for the answer; asks inline when called on the main thread
    // or when no main queue has been set up. An answer outside the buttons counts as the last one.
    static std::size_t ask(const QuestionContent& question);

    // The usual two-button question; true when the first button ("yes") was chosen.
    static bool askYesNo(const std::string& messageText, const std::string& informativeText,
                         const std::string& yesTitle, const std::string& noTitle);

    static void setPresenter(std::shared_ptr<QuestionPresenter> presenter);
    static std::shared_ptr<QuestionPresenter> presenter();
};

// Answers from a script, in order, and records every question it was asked. When the script runs
// out it gives the fallback answer. Thread-safe: tests read the record from their own thread.
class ScriptedQuestionPresenter : public QuestionPresenter {
public:
    explicit ScriptedQuestionPresenter(std::size_t fallbackAnswer = 1) : fallback_(fallbackAnswer) {}

    void script(std::vector<std::size_t> answers);
    std::size_t present(const QuestionContent& question) override;
    std::vector<QuestionContent> asked() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::size_t> answers_;
    std::vector<QuestionContent> asked_;
    std::size_t fallback_;
};

} // namespace stowra
