// How the windowed client meets the desktop: its command line beside Qt's options, the language
// of its own strings and of Qt's texts, the desktop file name and the window icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include "platform/LocalizedStrings.h"
#include "windows/DesktopIdentity.h"
#include "windows/GuiLaunchOptions.h"
#include "windows/InterfaceLanguage.h"

namespace stowra {
namespace {

TEST(GuiLaunchOptionsTest, QtOptionsPassOverAndAnythingElseIsRefused)
{
    // Each row ends with the user being "kato", whatever Qt options surround it. A Qt option may
    // take the next word as its value, carry it after "=", or have none, like -reverse. In the
    // -qwindowtitle row the first "--user" is the window title and only the second one names the
    // user; a parser that skipped just the option itself would read "--user" as the user's name.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-platform", "offscreen", "--user", "kato"},
                                               {"--platform", "offscreen", "--user", "kato"},
                                               {"-style=Fusion", "--user", "kato"},
                                               {"-qwindowtitle", "--user", "--user", "kato"},
                                               {"-reverse", "--user", "kato", "-qmljsdebugger=port:3768"}}) {
        std::string error;
        auto options = GuiLaunchOptions::parse(arguments, error);
        ASSERT_TRUE(options) << arguments.front() << ": " << error;
        EXPECT_EQ(options->user, "kato") << arguments.front();
        EXPECT_FALSE(options->help || options->version);
    }
    for (const char* asked : {"--version", "-V"}) {
        std::string error;
        auto options = GuiLaunchOptions::parse({asked}, error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->version);
    }

    // The message names the first word that can't be placed: for the misspelt "-platfrom" that is
    // the option, not the "offscreen" after it. In the third row "kato" is used up as the value of
    // --user, which leaves "report.pdf" over.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-platfrom", "offscreen"}, "unknown option -platfrom"},
        {{"--user", "kato", "report.pdf"}, "unexpected argument \"report.pdf\""},
        {{"-"}, "unknown option -"},
    };
    for (const auto& [arguments, message] : refused) {
        std::string error;
        EXPECT_FALSE(GuiLaunchOptions::parse(arguments, error)) << message;
        EXPECT_EQ(error, message);
    }
}

TEST(InterfaceLanguageTest, FirstDesktopLanguageWithStringsWins)
{
    // Region and encoding don't count, so "ja-JP" and "ja_JP.UTF-8" both give "ja". The order of
    // the list decides, and "en" is the answer when no entry matches or the list is empty.
    const std::pair<QStringList, std::string> cases[] = {
        {{"ja-JP", "en-US"}, "ja"},
        {{"ja_JP.UTF-8"}, "ja"},
        {{"fr-FR", "ja", "en"}, "ja"}, // no French strings: the next one
        {{"en-GB", "ja-JP"}, "en"},    // English asked before Japanese
        {{"de-DE", "fr-FR"}, "en"},    // nothing we have
        {{"C"}, "en"},
        {{}, "en"},
    };
    for (const auto& [languages, expected] : cases)
        EXPECT_EQ(InterfaceLanguage::choose(languages), expected) << languages.join(',').toStdString();
}

TEST(InterfaceLanguageTest, QtOwnTextsFollowTheChosenLanguage)
{
    // The language is shared by the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const std::string before = LocalizedStrings::language();
    // Builds a new box on each call, so the button's text comes from the translations installed at
    // that moment. The "&" that marks the shortcut key is taken out before comparing.
    auto cancelText = [] {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        return buttons.button(QDialogButtonBox::Cancel)->text().remove('&');
    };

    ASSERT_TRUE(InterfaceLanguage::apply("ja")) << "Qt's Japanese translations are missing (qt6-translations-l10n)";
    EXPECT_EQ(LocalizedStrings::language(), "ja");
    EXPECT_EQ(cancelText(), QString::fromUtf8("キャンセル"));

    // Going back to English must also undo the Japanese texts of Qt, not just change the language
    // of the client's own strings.
    EXPECT_TRUE(InterfaceLanguage::apply("en"));
    EXPECT_EQ(LocalizedStrings::language(), "en");
    EXPECT_EQ(cancelText(), "Cancel");

    InterfaceLanguage::apply(before);
}

TEST(DesktopIdentityTest, WindowsCarryTheDesktopFileNameAndTheIcon)
{
    DesktopIdentity::apply();
    EXPECT_EQ(QGuiApplication::desktopFileName(), STOWRA_APP_ID);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon made of images may give a smaller pixmap than asked for but doesn't enlarge one, so
    // an exact 48 by 48 rules out one with only smaller images.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

} // namespace
} // namespace stowra
