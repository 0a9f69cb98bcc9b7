/*
 * Puts a question to the user and returns the index of the chosen button. present() picks the way:
 * a fixed answer first, then descriptors given to the constructor, then the controlling terminal,
 * and the last button if that cannot be opened. ask() prints the question and repeats the choices
 * until choose() recognises a line. Text from the question goes through TerminalText before it is
 * printed, while matching uses the raw button titles.
 */
#include "cli/TerminalQuestionPresenter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "cli/CliInterrupt.h"
#include "cli/TerminalText.h"

namespace stowra {

namespace {

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Stripping "\r" as well lets an answer with a CRLF line end match.
std::string trimmed(const std::string& text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// One line from fd; none at the end of the input.
std::optional<std::string> readLine(int fd)
{
    std::string line;
    char c = 0;
    while (true) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (CliInterrupt::interrupted())
                return std::nullopt; // Ctrl-C at a question: the answer that changes nothing
            continue;
        }
        // Text before the end of the input still counts as a line, so a last answer without a line
        // break is used.
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

} // namespace

TerminalQuestionPresenter::TerminalQuestionPresenter(std::optional<bool> fixedAnswer, int inFd, int outFd)
    : fixedAnswer_(fixedAnswer), inFd_(inFd), outFd_(outFd)
{
}

// Tries a number, then a full title, then a first letter. Case and surrounding blanks do not
// matter.
std::optional<std::size_t> TerminalQuestionPresenter::choose(const QuestionContent& question, const std::string& line)
{
    const std::string answer = lowered(trimmed(line));
    if (answer.empty())
        return std::nullopt;
    const auto& buttons = question.buttonTitles;
    if (std::all_of(answer.begin(), answer.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // More than six digits are replaced by "0", which is out of range below, so stoul cannot
        // throw on a huge number. With three buttons "3" gives index 2, and "4" gives none.
        std::size_t number = std::stoul(answer.size() > 6 ? std::string("0") : answer);
        if (number >= 1 && number <= buttons.size())
            return number - 1;
        return std::nullopt;
    }
    // Full titles go before first letters, so a title of one letter wins even when other titles
    // start with it.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (lowered(buttons[i]) == answer)
            return i;
    // With Yes, No and Cancel, "n" gives index 1. With Cancel and Continue, "c" fits both and
    // gives none, so ask() puts the choices again.
    if (answer.size() == 1) {
        std::optional<std::size_t> match;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (!buttons[i].empty() && lowered(buttons[i].substr(0, 1)) == answer) {
                if (match)
                    return std::nullopt; // ambiguous
                match = i;
            }
        }
        return match;
    }
    return std::nullopt;
}

std::size_t TerminalQuestionPresenter::present(const QuestionContent& question)
{
    // Without this return, size() - 1 below would wrap round to a huge index.
    if (question.buttonTitles.empty())
        return 0;
    const std::size_t last = question.buttonTitles.size() - 1;
    if (fixedAnswer_) {
        // noButton is capped at the last button, so an index beyond the list still picks an
        // existing one.
        const std::size_t answer = *fixedAnswer_ ? 0 : std::min(question.noButton, last);
        if (!quiet_)
            std::fprintf(stderr, "stowra-cli: %s -> %s\n", TerminalText::lines(question.messageText).c_str(),
                         TerminalText::line(question.buttonTitles[answer]).c_str());
        return answer;
    }
    // Descriptors from the constructor stay open, as they belong to the caller; the terminal
    // opened below is closed after each question. Without an outFd, the prompt goes to inFd.
    if (inFd_ >= 0)
        return ask(question, inFd_, outFd_ >= 0 ? outFd_ : inFd_);
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        // Printed even with setQuiet(true), since here nobody chose the answer.
        std::fprintf(stderr, "stowra-cli: %s -> %s (no terminal to ask; --yes or --no answers questions)\n",
                     TerminalText::lines(question.messageText).c_str(),
                     TerminalText::line(question.buttonTitles[last]).c_str());
        return last;
    }
    const std::size_t answer = ask(question, tty, tty);
    close(tty);
    return answer;
}

std::size_t TerminalQuestionPresenter::ask(const QuestionContent& question, int inFd, int outFd)
{
    const std::size_t last = question.buttonTitles.size() - 1;
    std::string text = TerminalText::lines(question.messageText) + "\n";
    if (!question.informativeText.empty())
        text += TerminalText::lines(question.informativeText) + "\n";
    std::string choices;
    for (std::size_t i = 0; i < question.buttonTitles.size(); ++i)
        choices += (i ? "  " : "") + std::string("[") + std::to_string(i + 1) + "] " +
                   TerminalText::line(question.buttonTitles[i]);
    writeAll(outFd, text);
    // Five unrecognised lines end the question with the last button, so input that never matches
    // cannot hold up the run for ever. Only the choices are repeated, not the question's text.
    for (int attempt = 0; attempt < 5; ++attempt) {
        writeAll(outFd, choices + "? ");
        auto line = readLine(inFd);
        // None means the end of the input or an interrupt; neither is asked again.
        if (!line) {
            writeAll(outFd, "\n");
            return last; // input ended: change nothing
        }
        if (auto choice = choose(question, *line))
            return *choice;
    }
    return last;
}

} // namespace stowra
