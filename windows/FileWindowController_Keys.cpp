// The file window's keyboard: the commands on keys, acting on the focused row of the browser as a
// click on it would.
#include "windows/FileWindowController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include "platform/LocalizedStrings.h"
#include "windows/BrowserColumnList.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileMenuRules.h"
#include "windows/ListViewMode.h"

namespace stowra {

const std::vector<FileWindowController::KeyCommand>& FileWindowController::keyCommands()
{
    static const std::vector<KeyCommand> commands = {
        {"menu_file_open",
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
         FileMenuRules::Open,
         &FileWindowController::doKeyOpen},
        {"menu_file_rename", {QKeySequence(Qt::Key_F2)}, FileMenuRules::Rename, &FileWindowController::doMenuRename},
        {"menu_file_delete",
         {QKeySequence(QKeySequence::Delete)},
         FileMenuRules::Delete,
         &FileWindowController::doMenuDelete},
        {"menu_copy_path",
         {QKeySequence(QKeySequence::Copy)},
         FileMenuRules::CopyPath,
         &FileWindowController::doMenuCopyPath},
        {"menu_go_parent",
         {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)},
         0,
         &FileWindowController::goToParentColumn},
        {"menu_go_previous_column", {QKeySequence(Qt::Key_Left)}, 0, &FileWindowController::goToParentColumn},
        {"menu_go_next_column", {QKeySequence(Qt::Key_Right)}, 0, &FileWindowController::goToChildColumn},
        {"menu_find", {QKeySequence(QKeySequence::Find)}, -1, &FileWindowController::focusSearchField},
    };
    return commands;
}

void FileWindowController::installKeys()
{
    for (const KeyCommand& command : keyCommands()) {
        auto* action = new QAction(qkeyText(command.titleKey), window_);
        action->setShortcuts(QList<QKeySequence>(command.keys.begin(), command.keys.end()));
        // Browser keys act only while the browser has the focus: in the search field Backspace,
        // Delete, Return and Ctrl+C keep editing the text. The list takes the file commands'
        // keys; its arrows stay its own.
        if (command.menuTag >= 0) {
            _browser->addAction(action);
            if (command.menuTag > 0)
                _listView->addAction(action);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        } else {
            window_->addAction(action);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        QObject::connect(action, &QAction::triggered, window_, [this, &command] { runKeyCommand(command); });
        keyActions_.push_back(action);
    }
    // The context menu shows the keys of its commands; its own copies only fire while it is open.
    for (QAction* item : _fileMenu->actions())
        for (const KeyCommand& command : keyCommands())
            if (command.menuTag > 0 && item->data().toInt() == command.menuTag) {
                item->setShortcuts(QList<QKeySequence>(command.keys.begin(), command.keys.end()));
                item->setShortcutContext(Qt::WidgetShortcut);
                item->setShortcutVisibleInContextMenu(true);
            }
}

QString FileWindowController::qkeyText(const char* key) { return QString::fromStdString(L(key)); }

bool FileWindowController::clickFocusedRow()
{
    // The row the keyboard is on stands for the clicked row: the current row of the focused
    // column, else of the last column that has a selection.
    int column = -1;
    for (int c = _browser->lastColumn(); c >= 0; --c)
        if (_browser->columnView(c)->hasFocus()) {
            column = c;
            break;
        }
    if (column < 0)
        for (int c = _browser->lastColumn(); c >= 0 && column < 0; --c)
            if (!_browser->selectedRowsInColumn(c).empty())
                column = c;
    if (column < 0)
        return false;
    int row = _browser->columnView(column)->currentRow();
    const std::vector<int> selected = _browser->selectedRowsInColumn(column);
    if (std::find(selected.begin(), selected.end(), row) == selected.end())
        row = selected.empty() ? -1 : selected.front();
    _browser->setClicked(row, column);
    return true;
}

void FileWindowController::runKeyCommand(const KeyCommand& command)
{
    if (command.menuTag < 0) {
        (this->*command.action)();
        return;
    }
    if (listMode() ? !_listView->currentNode() : !clickFocusedRow())
        return;
    if (command.menuTag > 0) {
        // The same rules as the context menu decide whether the command applies to the row.
        validateMenuItems();
        for (QAction* item : _fileMenu->actions())
            if (item->data().toInt() == command.menuTag && (!item->isEnabled() || !item->isVisible()))
                return;
    }
    (this->*command.action)();
}

void FileWindowController::doKeyOpen()
{
    // Return on a folder goes into it; on a file it opens the file.
    const FileInfoPtr node = clickedNode();
    if (node && node->isFolder() && listMode())
        _listView->activateRow(_listView->currentIndex().row());
    else if (node && node->isFolder())
        goToChildColumn();
    else
        doMenuOpen();
}

void FileWindowController::goToParentColumn()
{
    const int column = _browser->clickedColumn();
    if (column <= 0)
        return;
    // Selecting the parent's row closes the columns after it, as a click there would.
    const int row = _browser->selectedRowInColumn(column - 1);
    if (row >= 0)
        _browser->selectRow(row, column - 1);
    focusColumn(column - 1);
}

void FileWindowController::goToChildColumn()
{
    const int column = _browser->clickedColumn();
    const FileInfoPtr node = clickedNode();
    if (!node || !node->isFolder() || column + 1 > _browser->lastColumn())
        return;
    if (_browser->rowCountInColumn(column + 1) > 0 && _browser->selectedRowsInColumn(column + 1).empty())
        _browser->selectRow(0, column + 1);
    focusColumn(column + 1);
}

void FileWindowController::focusColumn(int column)
{
    if (BrowserColumnList* view = _browser->columnView(column)) {
        view->setFocus();
        const int row = _browser->selectedRowInColumn(column);
        if (row >= 0)
            view->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        _browser->setClicked(row, column);
    }
}

void FileWindowController::focusSearchField()
{
    _searchField->setFocus();
    _searchField->selectAll();
}

} // namespace stowra
