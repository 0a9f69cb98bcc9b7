/*
 * Builds the menu bar and wires its entries to the application object, which the lambdas capture
 * by reference and which must therefore outlive the menus. The File menu shares the file window's
 * own QAction objects, so a change to one shows in both places. Replacing the product word is a
 * separate, static pass over a finished bar.
 */
#include "windows/ApplicationMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/AppDelegate.h"
#include "platform/LocalizedStrings.h"
#include "windows/BuildSwitches.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

QString replaced(const QString& title, const QString& name)
{
    return QString::fromStdString(AppDelegate::menuTitle(title.toStdString(), name.toStdString()));
}

void replaceIn(QMenu& menu, const QString& name)
{
    menu.setTitle(replaced(menu.title(), name));
    for (QAction* action : menu.actions()) {
        // An entry that opens a submenu takes its text from the submenu's title, which the
        // recursive call replaces; other entries are changed directly.
        if (QMenu* submenu = action->menu())
            replaceIn(*submenu, name);
        else
            action->setText(replaced(action->text(), name));
    }
}

} // namespace

ApplicationMenu::ApplicationMenu(GuiAppDelegate& app)
{
    bar_ = new QMenuBar;
    QMenu* application = bar_->addMenu(qkey("menu_application"));
    QAction* quit = application->addAction(qkey("menu_quit"), [&app] { app.terminate(); });
    // On macOS, Qt uses this role to move the entry into the system's application menu.
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* file = bar_->addMenu(qkey("menu_file"));
    // The file window's keyboard commands, so that the menu shows their keys.
    for (QAction* action : app.fileWindow().keyActions())
        file->addAction(action);
    file->addSeparator();
    if (BuildSwitches::netPrintVisible() == 1)
        file->addAction(qkey("menu_net_print_list"), [&app] { app.fileWindow().goNetPrintList(); });
    file->addAction(qkey("menu_sign_out"), [&app] { app.fileWindow().doLogout(); });

    QMenu* help = bar_->addMenu(qkey("menu_help"));
    help->addAction(qkey("menu_help_page"), [&app] { app.showHelp(); });
    // front() is the entry just added, because the menu was empty until then. An entry inserted
    // before it would take the shortcut instead.
    help->actions().front()->setShortcut(QKeySequence::HelpContents);
}

void ApplicationMenu::replaceProductWord(QMenuBar& bar, const QString& applicationName)
{
    for (QAction* action : bar.actions())
        if (QMenu* menu = action->menu())
            replaceIn(*menu, applicationName);
}

} // namespace stowra
