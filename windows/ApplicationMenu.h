// The application's menu bar, shown at the top of the file window: the application menu (quit),
// the File menu with the print registration list (where the build offers printing) and Help,
// which opens the help page. Titles may name the product; they show the application's name
// instead.
//
// Thread: GUI thread only.
#pragma once

#include <QString>

class QMenuBar;

namespace stowra {

class GuiAppDelegate;

class ApplicationMenu {
public:
    explicit ApplicationMenu(GuiAppDelegate& app);

    // Owned by the widget it is put into (or by nobody until then).
    QMenuBar* bar() { return bar_; }

    // Replaces the product word in every title of the bar, its menus and their submenus.
    static void replaceProductWord(QMenuBar& bar, const QString& applicationName);

private:
    QMenuBar* bar_;
};

} // namespace stowra
