// The language of the windows: the first language of the desktop's list (LANGUAGE, then the
// locale) that has a strings table, else English. Qt's own texts (file dialogs, standard buttons,
// the menus of text fields) are translated into the same language, so a window never mixes two.
//
// Thread: main thread, once the QApplication exists.
#pragma once

#include <QStringList>

#include <string>

namespace stowra {

class InterfaceLanguage {
public:
    // "ja-JP", "ja_JP.UTF-8", "ja" all pick the "ja" table; an English entry ends the search.
    static std::string choose(const QStringList& desktopLanguages);
    // Selects the strings table and installs Qt's translations for the language (none for
    // English). False when Qt has no translations for it where it keeps them.
    static bool apply(const std::string& language);
    // choose() over the desktop's languages, then apply().
    static void applyDesktopLanguage();
};

} // namespace stowra
