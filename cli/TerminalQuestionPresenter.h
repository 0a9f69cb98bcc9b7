// Asks the operations' questions on the terminal. With --yes every question takes its first button;
// with --no its no button (the second of yes/no and yes/no/cancel questions). Without an answer given
// and without a terminal, a question takes its last button, the choice that changes nothing, and
// says so on standard error.
//
// Thread: present() runs on the main queue (QuestionView hands it over there).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/QuestionView.h"

namespace stowra {

class TerminalQuestionPresenter : public QuestionPresenter {
public:
    // fixedAnswer: true for --yes, false for --no, none to ask.
    // inFd/outFd: the terminal; -1 opens /dev/tty when a question comes.
    explicit TerminalQuestionPresenter(std::optional<bool> fixedAnswer, int inFd = -1, int outFd = -1);

    std::size_t present(const QuestionContent& question) override;
    // -q: a question that --yes or --no answers passes without its line on standard error.
    void setQuiet(bool quiet) { quiet_ = quiet; }

    // The button an answer line picks: its number (1-based), its title, or its first letter when
    // that letter is unique; none when it picks nothing.
    static std::optional<std::size_t> choose(const QuestionContent& question, const std::string& line);

private:
    std::size_t ask(const QuestionContent& question, int inFd, int outFd);

    std::optional<bool> fixedAnswer_;
    int inFd_;
    int outFd_;
    bool quiet_ = false;
};

} // namespace stowra
