/*
 * Exercises how the command line puts questions and alerts to the user, without a real terminal.
 * Questions are answered by a fixed yes or no, or by lines read from one pipe while the prompt
 * goes to another. Alerts go to an in-memory stream and are also kept as a list. Both presenters
 * escape control characters in what they display, and the last test compares that with the kept
 * texts.
 */
#include "cli/CliAlertPresenter.h"
#include "cli/TerminalQuestionPresenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace stowra {
namespace {

const QuestionContent kOverwrite{"Replace the existing item?", "a.txt\nb.txt", {"Yes", "No"}};
const QuestionContent kAccess{"May others edit it?", "", {"Yes", "No", "Cancel"}};

TEST(TerminalQuestionPresenter, ChoosesAButtonFromAnAnswerLine)
{
    // Numbers on screen count from 1, while the result is an index from 0, so "2" gives 1 and "0"
    // gives nothing. Surrounding blanks and a carriage return are ignored, as is letter case. The
    // twenty-digit number exceeds 64 bits and must be rejected, not wrapped into a valid index.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"1", 0},
        {"2", 1},
        {" 2 \r", 1},
        {"yes", 0},
        {"NO", 1},
        {"y", 0},
        {"n", 1},
        {"3", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"maybe", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(TerminalQuestionPresenter::choose(kOverwrite, line), expected) << '"' << line << '"';
    // A first letter shared by two buttons picks nothing.
    const QuestionContent ambiguous{"?", "", {"Keep", "Kill"}};
    EXPECT_EQ(TerminalQuestionPresenter::choose(ambiguous, "k"), std::nullopt);
}

TEST(TerminalQuestionPresenter, FixedAnswersPickTheFirstOrTheNoButton)
{
    EXPECT_EQ(TerminalQuestionPresenter(true).present(kAccess), 0u);
    EXPECT_EQ(TerminalQuestionPresenter(false).present(kAccess), 1u); // "No", not "Cancel"
    EXPECT_EQ(TerminalQuestionPresenter(false).present(kOverwrite), 1u);
    // Replace, keep both or skip: --no skips rather than keeping both.
    QuestionContent existing{"Exists", "r.txt", {"Replace", "Keep Both", "Skip"}};
    // No button here is labelled "No", so the question itself says which index refuses; a fixed
    // yes ignores this and takes index 0.
    existing.noButton = 2;
    EXPECT_EQ(TerminalQuestionPresenter(false).present(existing), 2u);
    EXPECT_EQ(TerminalQuestionPresenter(true).present(existing), 0u);
}

// Stands in for the keyboard and screen: the presenter reads in[0] and writes out[1]. The whole
// input is written before anyone reads, so it must fit in the pipe's buffer or the constructor
// would block.
struct Typed {
    int in[2];
    int out[2];
    explicit Typed(const std::string& text)
    {
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Closing the write end lets the reader see end of input after the text instead of waiting
        // forever.
        close(in[1]);
    }
    std::string shown()
    {
        // The loop below ends only when no writer is left, so this end must be closed first. Call
        // this once, after present() has returned, as nothing can be written afterwards.
        close(out[1]);
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    ~Typed()
    {
        close(in[0]);
        close(out[0]);
    }
};

TEST(TerminalQuestionPresenter, AsksAgainUntilTheAnswerPicksAButton)
{
    Typed typed("what\nn\n");
    TerminalQuestionPresenter presenter(std::nullopt, typed.in[0], typed.out[1]);
    EXPECT_EQ(presenter.present(kOverwrite), 1u);
    const std::string shown = typed.shown();
    EXPECT_NE(shown.find("Replace the existing item?\na.txt\nb.txt\n"), std::string::npos) << shown;
    // "what" matches no button, so the choices are printed a second time, and then "n" picks index
    // 1. The two prompts adjoin because typed text, with its newline, is not echoed into the
    // output pipe.
    EXPECT_NE(shown.find("[1] Yes  [2] No? [1] Yes  [2] No? "), std::string::npos) << shown;
}

TEST(TerminalQuestionPresenter, EndOfInputChangesNothing)
{
    Typed typed("");
    TerminalQuestionPresenter presenter(std::nullopt, typed.in[0], typed.out[1]);
    // Unlike a fixed no, which picks index 1 for this question, end of input picks "Cancel".
    EXPECT_EQ(presenter.present(kAccess), 2u); // the last button
}

TEST(CliAlertPresenter, WritesOneLinePerAlertAndKeepsTheTexts)
{
    char buffer[256] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    CliAlertPresenter presenter(stream);
    presenter.present({"warning", "delete failed", "OK"});
    presenter.present({"", "only a message", "OK"});
    presenter.present({"", "", "OK"});                     // nothing to say: not shown, not kept
    presenter.present({"Not downloaded:", "a.txt", "OK"}); // the title's own colon introduces the names
    // Closing flushes the stream, so the buffer is complete before it is compared.
    std::fclose(stream);
    EXPECT_STREQ(buffer, "stowra-cli: warning: delete failed\nstowra-cli: only a message\n"
                         "stowra-cli: Not downloaded: a.txt\n");
    // The kept texts carry neither the program prefix nor the line end.
    EXPECT_EQ(presenter.alerts(),
              (std::vector<std::string>{"warning: delete failed", "only a message", "Not downloaded: a.txt"}));
}

// Names in alerts and questions come from the server or the disk; on the terminal their control
// characters show escaped, while the kept texts (for --json) stay exact and the lists keep their lines.
TEST(CliTerminalText, AlertsAndQuestionsShowControlCharactersEscaped)
{
    char buffer[256] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    CliAlertPresenter presenter(stream);
    presenter.present({"Not downloaded:", "a\x1b[2J.txt\nb\r.txt\xc2\x9b", "OK"});
    std::fclose(stream);
    // The two bytes of U+009B are escaped one by one, and the carriage return too, but the newline
    // between names stays a real line break.
    EXPECT_STREQ(buffer, "stowra-cli: Not downloaded: a\\x1b[2J.txt\nb\\x0d.txt\\xc2\\x9b\n");
    EXPECT_EQ(presenter.alerts(), (std::vector<std::string>{"Not downloaded: a\x1b[2J.txt\nb\r.txt\xc2\x9b"}));

    Typed typed("1\n");
    const QuestionContent replace{"Replace the existing item?", "x\x07.txt\ny.txt", {"Yes", "No"}};
    TerminalQuestionPresenter asked(std::nullopt, typed.in[0], typed.out[1]);
    EXPECT_EQ(asked.present(replace), 0u);
    const std::string shown = typed.shown();
    EXPECT_NE(shown.find("Replace the existing item?\nx\\x07.txt\ny.txt\n"), std::string::npos) << shown;
}

} // namespace
} // namespace stowra
