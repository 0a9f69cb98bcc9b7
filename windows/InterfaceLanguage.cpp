/*
 * Picks the interface language from a list of locale names and switches the application's strings
 * and Qt's own texts to it together. apply() may be called again: it keeps the one installed
 * translator in a static pointer and replaces it.
 */
#include "windows/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/LocalizedStrings.h"

namespace stowra {

std::string InterfaceLanguage::choose(const QStringList& desktopLanguages)
{
    // The list's order decides: with no "fr" table, {"fr-FR", "ja-JP"} gives "ja", but {"en-US",
    // "ja-JP"} stops at "en".
    for (const QString& entry : desktopLanguages) {
        const std::string language =
            entry.section('-', 0, 0).section('_', 0, 0).section('.', 0, 0).toLower().toStdString();
        if (language == "en" || language == "c" || language == "posix")
            return "en";
        if (LocalizedStrings::hasTable(language))
            return language;
    }
    return "en";
}

bool InterfaceLanguage::apply(const std::string& language)
{
    LocalizedStrings::setLanguage(language);
    static QTranslator* installed = nullptr;
    // The old translator goes first, so that switching to English leaves none installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (LocalizedStrings::language() == "en")
        return true;
    // "qt" gathers the catalogues of Qt's modules (qtbase for the widgets and dialogs).
    auto* translator = new QTranslator(QCoreApplication::instance());
    // On failure the strings table stays switched; only Qt's texts remain untranslated.
    if (!translator->load(QLocale(QString::fromStdString(language)), "qt", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void InterfaceLanguage::applyDesktopLanguage() { apply(choose(QLocale::system().uiLanguages())); }

} // namespace stowra
