/*
 * Builds the file window and ties its column browser, flat list, side list, search field and
 * status bar to data_ and StorageServiceLogic. A user's action shows the waiting indicator and
 * starts a request; the answer comes back through guard_, redraws the view and ends in
 * stopWaiting, which also refreshes the count. Both views show the same records. _searchUK is set
 * while a search is on, when hits may stand in for the root's children, and listTrail_ holds the
 * folders above the one in the list.
 */
#include "windows/FileWindowController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "CloudService/records/Path.h"
#include "app/AppDataManager.h"
#include "app/ItemRules.h"
#include "app/WatchedFileWatcher.h"
#include "operations/ReuploadConflictQuestion.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "platform/MainQueue.h"
#include "platform/QuestionView.h"
#include "windows/BrowserCell.h"
#include "windows/BuildSwitches.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/EverywhereSearch.h"
#include "windows/FileMenuRules.h"
#include "windows/GuiAppDelegate.h"
#include "windows/FileWindowStatusBar.h"
#include "windows/IconLibrary.h"
#include "windows/LocalizedFormat.h"
#include "windows/LoginWindowController.h"
#include "windows/ListViewMode.h"
#include "windows/PreviewController.h"
#include "windows/SelectionSummary.h"
#include "windows/TransfersPanel.h"

namespace stowra {
namespace {

// Room for a hit of the search everywhere with its storage and folder.
constexpr int kEverywhereColumnWidth = 400;

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

bool endsWith(const std::string& text, const std::string& tail)
{
    // The length test must come first: the subtraction is unsigned and would wrap round for a tail
    // longer than the text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The item data role under which a side list entry keeps its root type; the selection handler and
// markSideEntry read it back.
constexpr int kSideTypeRole = Qt::UserRole + 1;

} // namespace

FileWindowController::FileWindowController(GuiAppDelegate& app) : app_(app), data_(app.data())
{
    // Comes first because the dialogs set up below take window_ as their parent. They are kept as
    // function members, so the commands reach them through a call that can be replaced.
    buildWindow();
    // Notifications come on the posting thread; the window changes on the main queue.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver("STORAGE_SIZE_CHANGE", [this](const Notification& n) {
        // Stays empty when the notification carries no text under this key, and changedStorageSize
        // then leaves the display alone.
        std::optional<std::string> storage;
        if (auto it = n.userInfo.find("storage"); it != n.userInfo.end() && it->second.isText())
            storage = it->second.toText();
        MainQueue::instance().async(guard_.wrap([this, storage] { changedStorageSize(storage); }));
    }));
    observers_.push_back(center.addObserver(WatchedFileWatcher::kWatchFileUploaded, [this](const Notification& n) {
        // The entry itself travels as the object; its serverPath names the uploaded file.
        const auto* entry = std::any_cast<WatchEntry>(&n.object);
        // The pointer form of any_cast gives null for an object of another type instead of
        // throwing.
        if (!entry)
            return;
        // The path is copied because entry points into the notification, which the queued call
        // must not rely on.
        const std::string serverPath = entry->serverPath;
        MainQueue::instance().async(guard_.wrap([this, serverPath] { watchFileUploaded(serverPath); }));
    }));

    chooseDirectory = [this]() -> std::string {
        // A cancelled dialog gives an empty string, and so does the save dialog below.
        return QFileDialog::getExistingDirectory(window_, QString(), QString(), QFileDialog::ShowDirsOnly)
            .toStdString();
    };
    chooseSaveFile = [this](const std::string& proposed) -> std::string {
        // Downloads start where the desktop keeps them.
        const QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        // Joining the proposed name to the folder opens the dialog there with the name already
        // filled in.
        return QFileDialog::getSaveFileName(window_, QString(), downloads.filePath(QString::fromStdString(proposed)))
            .toStdString();
    };
    chooseUploadPaths = [this](bool folder) {
        std::vector<std::string> paths;
        // A folder upload yields at most one path, a file upload as many as were chosen;
        // cancelling leaves the list empty in both cases.
        if (folder) {
            const QString chosen = QFileDialog::getExistingDirectory(window_, qkey("menu_file_upload_folder"));
            if (!chosen.isEmpty())
                paths.push_back(chosen.toStdString());
        } else {
            for (const QString& chosen : QFileDialog::getOpenFileNames(window_, qkey("menu_file_upload")))
                paths.push_back(chosen.toStdString());
        }
        return paths;
    };
    openWithDefaultApplication = [](const std::string& localPath) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(localPath)));
    };
    // The server's copy of a refused re-upload opens like any downloaded copy.
    ReuploadConflictQuestion::openServerCopy() = guard_.wrap(
        [this](const std::string& localPath) { openDownloadedCopy(localPath); });
    showInFolder = [](const std::string& localPath) {
        // Opens the directory that holds the file, not the file: for /home/a/b.txt the desktop is
        // given /home/a.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(localPath)).absolutePath()));
    };
    confirmDelete = [this](const std::string& name) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), QString::fromStdString(name),
                        QMessageBox::NoButton, window_);
        box.setInformativeText(qkey("message_question_null_folder_delete"));
        QPushButton* cancel = box.addButton(qkey("alert_cancel"), QMessageBox::RejectRole);
        QPushButton* remove = box.addButton(qkey("menu_file_delete"), QMessageBox::DestructiveRole);
        // Cancel answers both Enter and Escape, so deleting takes a deliberate click on the other
        // button.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == remove;
    };
    askOtherMayEdit = [this] {
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), qkey("can_other_edit_message"),
                        QMessageBox::NoButton, window_);
        QPushButton* yes = box.addButton(qkey("alert_yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(qkey("alert_no"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(qkey("alert_cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(cancel);
        box.exec();
        // The answer is 0 for yes, 1 for no and 2 for cancel. Closing the box counts as cancel,
        // because that is its escape button.
        return box.clickedButton() == yes ? 0 : box.clickedButton() == no ? 1 : 2;
    };
}

// The observers go first, since their lambdas use this directly and only the part they queue
// passes through guard_. The hook of ReuploadConflictQuestion is reached without this object and
// would outlive it, so it is emptied too. The preview controller is released before the window,
// whose deletion takes its child widgets along.
FileWindowController::~FileWindowController()
{
    for (NotificationCenter::ObserverId id : observers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    ReuploadConflictQuestion::openServerCopy() = nullptr;
    _previewController.reset();
    delete window_;
}

// Creates the widgets from the top of the window down and then hooks up their callbacks. The
// window must exist before the toolbar, which uses it as the context of its connections, and the
// splitter before the stored state is restored into it.
void FileWindowController::buildWindow()
{
    window_ = new ControllerWindow;
    window_->resize(1000, 620);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(4, 4, 4, 4);

    buildToolbar();
    layout->addWidget(_actionToolbar);

    _splitView = new QSplitter(Qt::Horizontal);
    buildSideList();
    _browser = new ColumnBrowser;
    _listView = new ListViewMode;
    _viewStack = new QStackedWidget;
    // Both views stay alive in the stack, and the one in front is the sole record of the current
    // mode; see listMode.
    _viewStack->addWidget(_browser);
    _viewStack->addWidget(_listView);
    _splitView->addWidget(_sideView);
    _splitView->addWidget(_viewStack);
    // Index 1 is the stack of views, so it takes the extra width when the window grows and the
    // side list keeps its own.
    _splitView->setStretchFactor(1, 1);
    _splitView->setSizes({200, 800});
    // The transfers sit below the browser, so the window stays usable while they run.
    auto* transfersSplit = new QSplitter(Qt::Vertical);
    _transfersPanel = new TransfersPanel;
    transfersSplit->addWidget(_splitView);
    transfersSplit->addWidget(_transfersPanel);
    transfersSplit->setStretchFactor(0, 1);
    transfersSplit->setSizes({470, 150});
    layout->addWidget(transfersSplit, 1);

    _statusBar = new FileWindowStatusBar;
    // These widgets come from the status bar; the controller keeps pointers to them for its
    // updates.
    _kigyoIDLabel = _statusBar->nameLabel();
    _spaceSizeLabel = _statusBar->spaceLabel();
    _spaceIndicator = _statusBar->spaceMeter();
    _waittingIndicator = _statusBar->activity();
    _summaryLabel = new QLabel;
    _statusBar->addWidget(_summaryLabel);
    layout->addWidget(_statusBar);

    _browser->rootItem = [this] { return data_.rootNode(); };
    // Hits from every storage show their place beside the name, which wants a wider column.
    _browser->columnWidth = [this](int column) {
        // Only the first column shows hits, and only a search over every storage adds the place to
        // the name, so other columns and searches keep the normal width.
        return column == 0 && _searchUK && searchEverywhere_ ? kEverywhereColumnWidth : ColumnBrowser::kColumnWidth;
    };
    _browser->willDisplayCell = [this](BrowserCell& cell, const FileInfoPtr& item, int row, int column) {
        dressCell(cell, item, row, column);
    };
    _browser->selectionDidChange = [this](int column, const std::vector<int>& rows) {
        proposedSelection(column, rows);
    };
    _browser->previewViewForLeafItem = [this](const FileInfoPtr& item) -> QWidget* {
        // Made at the first preview and then reused: later files only change the represented
        // object.
        if (!_previewController) {
            _previewController = std::make_unique<PreviewController>(data_);
            _previewController->openFile = [this](const FileInfoPtr& node) { openFileInformation(node); };
        }
        _previewController->setRepresentedObject(item);
        return _previewController->view();
    };
    _browser->doubleAction = [this] { doMenuOpen(); };
    _listView->activated = [this](FileInfoPtr node) {
        if (!node)
            return;
        // A file is opened and leaves the trail as it is; everything below is for folders.
        if (node->isFile()) {
            openFileInformation(node);
            return;
        }
        // The last folder of the trail is the parent of the one shown, so activating it means
        // going up. With B shown and the trail root, A, activating A leaves root and shows A,
        // while activating a folder C inside B makes it root, A, B.
        if (!listTrail_.empty() && node == listTrail_.back()) {
            listTrail_.pop_back();
        } else {
            listTrail_.push_back(_listView->folder());
        }
        showListFolder(node);
    };
    _listView->selectionChanged = [this] { updateSummary(); };
    _listView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(_listView, &QWidget::customContextMenuRequested, _listView, [this](const QPoint& at) {
        // The items are checked again before each popup, because what they allow depends on the
        // node that is current now.
        validateMenuItems();
        _fileMenu->popup(_listView->viewport()->mapToGlobal(at));
    });
    buildMenu();
    _browser->contextMenu = [this](const QPoint& global) {
        validateMenuItems();
        _fileMenu->popup(global);
    };
    _browser->dragData = [this](int column, const std::vector<int>& rows) { return dragData(column, rows); };
    _browser->validateDrop = [this](const QMimeData* data, int row, int column, Qt::DropActions possible) {
        return validateDrop(data, row, column, possible);
    };
    _browser->acceptDrop = [this](const QMimeData* data, int row, int column, Qt::DropAction action) {
        return acceptDrop(data, row, column, action);
    };

    buildSheets();
    installDragTargets();
    installKeys();
    // Runs after the splitter has its panes and default sizes, so that stored values replace the
    // defaults and not the other way round.
    stateStore_.restore(*window_, *_splitView);
    _browser->setUserColumnWidths(stateStore_.columnWidths());

    window_->didBecomeMain = [this] { windowDidBecomeMain(); };
    window_->willClose = [this] {
        saveWindowState();
        // Makes the next windowDidBecomeMain load the browser afresh.
        visible = 0;
    };
    window_->shouldClose = [this] {
        // Closing ends the run, and the run's transfers with it: ask while any remain.
        if (_transfersPanel->busy()) {
            QuestionContent question;
            question.messageText = L("message_question_quit_with_transfers");
            question.buttonTitles = {L("word_quit"), L("alert_cancel")};
            // The answer is the index of the button, and 0 is the quit button listed first.
            // Anything else returns false, which keeps the window open and the transfers running.
            if (QuestionView::ask(question) != 0)
                return false;
            _transfersPanel->cancelRunning();
        }
        app_.terminate();
        return true;
    };
}

// Fills the toolbar with the command items, then a stretching spacer and the search controls,
// which end up at the right edge.
void FileWindowController::buildToolbar()
{
    _actionToolbar = new QToolBar;
    _actionToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _actionToolbar->setMovable(false);
    // Returns the action so that a caller can keep it when its text must change later, as the view
    // mode item's does.
    auto add = [this](const char* key, std::function<void()> action) {
        QAction* item = _actionToolbar->addAction(qkey(key));
        // With window_ as its context the connection ends when the window is destroyed, so the
        // action cannot run afterwards.
        QObject::connect(item, &QAction::triggered, window_, [action = std::move(action)] { action(); });
        return item;
    };
    add("menu_file_open", [this] { doMenuOpen(); });
    add("menu_file_download", [this] { doMenuDownload(); });
    add("menu_new_folder", [this] {
        // From the toolbar a new folder goes into the folder of the last column.
        _browser->setClicked(-1, _browser->lastColumn());
        doMenuMakeFolder();
    });
    add("menu_file_upload", [this] {
        // From the toolbar an upload goes into the folder of the last column.
        _browser->setClicked(-1, _browser->lastColumn());
        doMenuUpload();
    });
    _viewModeItem = add("menu_view_list", [this] { setListMode(!listMode()); });
    add("menu_jump_path", [this] { doChangePath(); });
    add("menu_setting", [this] { showSetting(); });
    add("menu_device_id", [this] { doMakeDeviceId(); });
    add("menu_sign_out", [this] { doLogout(); });
    // The print registration item exists only where the build offers printing.
    if (BuildSwitches::netPrintVisible() == 1)
        _netprintItem = add("menu_net_print_list", [this] { goNetPrintList(); });

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _actionToolbar->addWidget(spacer);
    _searchType = new QComboBox;
    _searchType->addItem(qkey("word_search_by_file_name"));
    _searchType->addItem(qkey("word_search_by_author"));
    _searchType->setCurrentIndex(0);
    // Off until selectSideEntry opens the shared area, the one root where the choice of file name
    // or author is offered.
    _searchType->setEnabled(false);
    _actionToolbar->addWidget(_searchType);
    // Where the search looks: the folder on show, or the whole storage of the side list's root.
    _searchScope = new QComboBox;
    _searchScope->addItem(qkey("word_search_this_folder"));
    _searchScope->addItem(qkey("word_search_everywhere"));
    _actionToolbar->addWidget(_searchScope);
    _searchField = new QLineEdit;
    _searchField->setPlaceholderText(qkey("word_search"));
    _searchField->setClearButtonEnabled(true);
    _searchField->setMaximumWidth(220);
    _actionToolbar->addWidget(_searchField);
    // This signal comes from typing alone, so text set by the program starts no search.
    QObject::connect(_searchField, &QLineEdit::textEdited, window_, [this] { searchFieldDidChanged(); });
    // The clear button empties the field without an edit signal.
    QObject::connect(_searchField, &QLineEdit::textChanged, window_, [this](const QString& text) {
        if (text.isEmpty() && !_searchField->signalsBlocked())
            searchFieldDidChanged();
    });
}

// Lists the groups of data_ as header rows with their roots below. An entry stores its root type,
// and that number, not the title, is what a selection passes on.
void FileWindowController::buildSideList()
{
    _sideView = new QTreeWidget;
    _sideView->setHeaderHidden(true);
    _sideView->setRootIsDecorated(true);
    for (const SiderGroup& group : data_.siderNodes()) {
        // The stored titles are keys: the user reads them in the language of the strings table.
        auto* header = new QTreeWidgetItem(QStringList(QString::fromStdString(L(group.title)).toUpper()));
        // Enabled but not selectable, so a click on a group title leaves the chosen root alone.
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font(0);
        bold.setBold(true);
        header->setFont(0, bold);
        for (const auto& [title, type] : group.entries) {
            auto* entry = new QTreeWidgetItem(QStringList(QString::fromStdString(L(title))));
            entry->setData(0, kSideTypeRole, type);
            if (type == RootNodeType::MyFolder)
                entry->setIcon(0, IconLibrary::named("folder_gray_closed.png"));
            else if (type == RootNodeType::ShareFolder)
                entry->setIcon(0, IconLibrary::named("folder_green_closed.png"));
            else
                entry->setIcon(0, IconLibrary::folder());
            header->addChild(entry);
        }
        _sideView->addTopLevelItem(header);
    }
    _sideView->expandAll();
    QObject::connect(_sideView, &QTreeWidget::itemSelectionChanged, _sideView, [this] {
        const QList<QTreeWidgetItem*> selected = _sideView->selectedItems();
        // The selection can also be empty, and an item without a parent is a header that carries
        // no root type.
        if (selected.size() != 1 || !selected.front()->parent())
            return; // a group row
        selectSideEntry(selected.front()->data(0, kSideTypeRole).toInt());
    });
}

// Runs whenever the window becomes the main one. The title and name are refreshed each time, while
// the folders are loaded just once per showing, as visible records.
void FileWindowController::windowDidBecomeMain()
{
    std::string fullName;
    {
        // The name is copied inside this block so that the lock is released before any widget is
        // touched.
        ConfigInfo& c = *data_.configDefine();
        auto lock = c.lock();
        fullName = c.fullName.value_or("");
    }
    const QString name = QString::fromStdString(fullName);
    window_->setWindowTitle(QStringLiteral("%1 - %2").arg(name, QApplication::applicationName()));
    _kigyoIDLabel->setText(name);
    if (!visible) {
        // When there is no stored root to return to, the current root is listed instead.
        if (!restoreLastFolder())
            _browser->loadColumnZero();
        visible = 1;
    }
    markSideEntry(data_.rootNodeType());
}

// The signals must stay blocked here: setCurrentItem would otherwise report a new selection, which
// calls selectSideEntry, which calls this method again.
void FileWindowController::markSideEntry(std::int32_t rootType)
{
    // Shows which root the browser holds, without listing it again.
    const QSignalBlocker blocker(_sideView);
    for (int group = 0; group < _sideView->topLevelItemCount(); ++group)
        for (int entry = 0; entry < _sideView->topLevelItem(group)->childCount(); ++entry) {
            QTreeWidgetItem* item = _sideView->topLevelItem(group)->child(entry);
            if (item->data(0, kSideTypeRole).toInt() == rootType)
                _sideView->setCurrentItem(item);
        }
}

// Stores the window's layout together with the root type and the path of the folder in view, which
// restoreLastFolder uses at the next start.
void FileWindowController::saveWindowState()
{
    FileInfoPtr folder = _browser->parentForItemsInColumn(_browser->lastColumn());
    // When the last column belongs to a file, it shows that file's preview, so the folder in view
    // is one column to the left.
    if (folder && folder->isFile())
        folder = _browser->parentForItemsInColumn(_browser->lastColumn() - 1);
    // The root itself is stored as an empty path; its type is enough to find it again.
    stateStore_.save(*window_, *_splitView, _browser->userColumnWidths(), data_.rootNodeType(),
                     folder && folder != data_.rootNode() ? folder->fullPath.value_or("") : std::string());
}

bool FileWindowController::restoreLastFolder()
{
    // Only a root the side list offers; once restored the run goes on from wherever the user goes.
    const std::int32_t root = stateStore_.rootType();
    // The stored type counts only if some group still lists it, and false tells the caller to load
    // the default view.
    bool offered = false;
    for (const SiderGroup& group : data_.siderNodes())
        for (const auto& entry : group.entries)
            offered = offered || entry.second == root;
    if (!offered)
        return false;
    // The order matters: the root is switched, then its column is loaded, and then the stored
    // names are followed from column 0.
    data_.setRootNodeType(root);
    _browser->loadColumnZero();
    selectFolder(data_.rootNode(), stateStore_.folderNames(), 0, false);
    return true;
}

void FileWindowController::startWaiting() { _waittingIndicator->show(); }

void FileWindowController::stopWaiting()
{
    _waittingIndicator->hide();
    // Listings end here, so the count follows what arrived.
    updateSummary();
}

// Read from the stack itself, so there is no separate flag that could disagree with what is shown.
bool FileWindowController::listMode() const { return _viewStack->currentWidget() == _listView; }

// Switches between columns and list. Going to the list carries the folder in view across and
// rebuilds the trail above it; going back shows the columns as they were left.
void FileWindowController::setListMode(bool on)
{
    // Setting the same mode again would needlessly rebuild the trail and list the folder once
    // more.
    if (on == listMode())
        return;
    // The item names the mode a click would lead to, not the current one.
    _viewModeItem->setText(qkey(on ? "menu_view_columns" : "menu_view_list"));
    if (!on) {
        _viewStack->setCurrentWidget(_browser);
        updateSummary();
        return;
    }
    // The list starts at the browser's folder in view, with the folders on the way above it.
    listTrail_.clear();
    FileInfoPtr folder = data_.rootNode();
    // Follows the open columns from the root and stops at a file's preview. With columns for root,
    // A and B the trail becomes root, A and the list opens at B.
    for (int column = 1; column <= _browser->lastColumn(); ++column) {
        const FileInfoPtr next = _browser->parentForItemsInColumn(column);
        if (!next || !next->isFolder())
            break;
        listTrail_.push_back(folder);
        folder = next;
    }
    _viewStack->setCurrentWidget(_listView);
    showListFolder(folder);
}

// Shows the folder twice: at once with the children already known, then again when the server has
// answered, so the window does not stay blank meanwhile.
void FileWindowController::showListFolder(const FileInfoPtr& folder)
{
    _listView->showFolder(folder, listTrail_.empty() ? nullptr : listTrail_.back());
    startWaiting();
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, guard_.wrap([this, folder](int) {
        // The user may have moved on during the request; the answer must not pull the list back to
        // this folder.
        if (_listView->folder() == folder)
            _listView->showFolder(folder, listTrail_.empty() ? nullptr : listTrail_.back());
        stopWaiting();
    }));
}

// Lists the current folder again without changing the trail, and selects the row whose name is
// selectName. An empty name selects nothing.
void FileWindowController::refreshList(const std::string& selectName)
{
    const FileInfoPtr folder = _listView->folder();
    if (!folder)
        return;
    startWaiting();
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, guard_.wrap([this, folder, selectName](int) {
        // Both the mode and the folder can change while the request runs, and either makes the
        // answer useless for the list.
        if (listMode() && _listView->folder() == folder) {
            _listView->showFolder(folder, listTrail_.empty() ? nullptr : listTrail_.back());
            // A renamed item has a new key: its row is found by its new name.
            for (int row = 0; !selectName.empty() && row < _listView->rowCount(); ++row)
                if (const FileInfoPtr item = _listView->itemAt(row); item && item->displayName == selectName) {
                    _listView->setCurrentIndex(_listView->model()->index(row, 0));
                    // The first match is enough, and a name that is no longer there leaves no row
                    // chosen.
                    break;
                }
        }
        stopWaiting();
    }));
}

// Collects the entries in view and the selected ones from whichever view is in front, and lets
// SelectionSummary put them into words.
void FileWindowController::updateSummary()
{
    FileInfoList shown;
    FileInfoList selected;
    if (listMode()) {
        if (_listView->folder())
            shown = _listView->folder()->childrensSnapshot();
        selected = _listView->selectedNodes();
    } else {
        int column = _browser->lastColumn();
        FileInfoPtr folder = _browser->parentForItemsInColumn(column);
        // A file's column shows its preview. Stepping column back as well makes the selection
        // below come from the same folder as the entries.
        if (folder && folder->isFile())
            folder = _browser->parentForItemsInColumn(--column);
        if (folder)
            shown = folder->childrensSnapshot();
        selected = nodeAtRows(_browser->selectedRowsInColumn(column), column);
        // Opening a folder adds a column in which nothing is selected yet; the selection is then
        // the folder itself, one column to the left.
        if (selected.empty() && column > 0)
            selected = nodeAtRows(_browser->selectedRowsInColumn(column - 1), column - 1);
    }
    _summaryLabel->setText(QString::fromStdString(SelectionSummary::text(shown, selected)));
}

// Resolves a position in the columns to a record. Row -1 means the folder whose entries the column
// shows, and a negative column gives null.
FileInfoPtr FileWindowController::nodeAtRow(int row, int column) const
{
    if (column < 0)
        return nullptr;
    if (row == -1)
        return column == 0 ? data_.rootNode() : _browser->parentForItemsInColumn(column);
    return _browser->itemAtRow(row, column);
}

// Rows without a record are skipped, so the result can be shorter than rows.
FileInfoList FileWindowController::nodeAtRows(const std::vector<int>& rows, int column) const
{
    FileInfoList nodes;
    for (int row : rows)
        if (FileInfoPtr node = _browser->itemAtRow(row, column))
            nodes.push_back(node);
    return nodes;
}

FileInfoPtr FileWindowController::clickedNode() const
{
    // In the list the commands act on its current row; ".." is no record to act on.
    if (listMode())
        return _listView->currentNode();
    // A click on the empty area of a column has row -1 and so yields that column's folder.
    return nodeAtRow(_browser->clickedRow(), _browser->clickedColumn());
}

// Cuts the endings of favourites entries off the shown name; the record keeps its full name.
std::string FileWindowController::displayTitle(const std::string& name)
{
    // The longer ending is tested first because it also ends in .fvrt. Its 12 characters go at
    // once, so Plans.folder.fvrt becomes Plans; the shorter test alone would leave Plans.folder.
    if (endsWith(name, ".folder.fvrt"))
        return name.substr(0, name.size() - 12);
    if (endsWith(name, ".fvrt"))
        return name.substr(0, name.size() - 5);
    return name;
}

// Sets the icon, tooltip, colour and text of one cell. The title is written last because the steps
// in between add to it, and the lock badge comes after the icon it is drawn on.
void FileWindowController::dressCell(BrowserCell& cell, const FileInfoPtr& item, int row, int column)
{
    QString title = QString::fromStdString(displayTitle(item->displayName.value_or("")));
    const std::string uk = item->uk.value_or("");
    // Photos show a thumbnail: one already on the record is used at once, otherwise the file
    // type's icon fills in until the download ends.
    if (item->fileExt == FileKind::Photo && item->isFile()) {
        if (item->thumb) {
            cell.setIcon(IconLibrary::fromThumb(item->thumb));
        } else {
            // The icon stands in as the thumb, so the picture is asked for once per record.
            const QIcon icon = IconLibrary::forFileName(item->displayName.value_or(""));
            item->thumb = IconLibrary::asThumb(icon);
            cell.setIcon(icon);
            StorageServiceLogic::downloadThumbnailImageWithQueue(
                item, 30, guard_.wrap([this, item, row, column](int result, ThumbnailImagePtr image) {
                    if (result != 1)
                        return;
                    const QIcon picture = IconLibrary::fromThumbnail(image);
                    if (picture.isNull())
                        return;
                    // Kept on the record even if the cell has gone, so the picture is ready when
                    // the item is next drawn.
                    item->thumb = IconLibrary::asThumb(picture);
                    // Row and column were noted when the request began, and by now that place may
                    // show another item.
                    if (_browser->itemAtRow(row, column) == item)
                        _browser->reloadRow(row, column);
                }));
        }
    } else if (item->isFolder()) {
        // Special folders are recognised by key before the general tests; the red icon marks
        // read-only shared folders whose path has exactly two components.
        if (uk == "/FOLDER/BackupFolder")
            cell.setIcon(IconLibrary::named("folder_blue_closed.png"));
        else if (uk == Path::kFavoriteFolder)
            cell.setIcon(IconLibrary::named("folder_favorite_closed.png"));
        else if (item->isReadOnly && AppDataManager::isShareFile(*item) &&
                 ItemRules::pathComponentCount(item->fullPath.value_or("")) == 2)
            cell.setIcon(IconLibrary::named("folder_red_closed.png"));
        else
            cell.setIcon(IconLibrary::folder());
    } else {
        cell.setIcon(IconLibrary::forFileName(item->displayName.value_or("")));
    }

    const std::string holder = item->lockUserId.value_or("");
    // Search results come from several folders: their path tells them apart. Results from every
    // storage also name the storage and show the folder beside the name.
    if (_searchUK && column == 0 && searchEverywhere_) {
        const std::string where = L(AppDataManager::isShareFile(*item) ? "folder_name_sharefolder2"
                                                                       : "folder_name_myfolder2");
        const std::string path = item->fullPath.value_or("");
        // Drops the file name and keeps the folder: /Plans/a.txt gives /Plans, which is shown
        // right after the storage's name. A path without a slash gives an empty folder.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        cell.setToolTip(QString::fromStdString(where + path));
        title += QString::fromStdString("  \u2014  " + where + folder);
    } else {
        cell.setToolTip(_searchUK && column == 0 ? QString::fromStdString(item->fullPath.value_or("")) : title);
    }
    // One state wins, in this order: a lock, a running copy, read-only. A locked item that is also
    // read-only therefore shows the lock's colour.
    if (!holder.empty()) {
        // A lock shows as a padlock on the icon and in words, the user's own apart from a colleague's.
        const std::string user = PreviewController::signedInUser(data_);
        const bool own = holder == user;
        cell.setIcon(IconLibrary::withLockBadge(cell.icon(), own));
        cell.setForeground(own ? QColor(0x1a, 0x5f, 0xb4) : QColor(Qt::red));
        // Replaces the tooltip set above, so the title is repeated here with the lock text on a
        // second line.
        cell.setToolTip(title + "\n" + QString::fromStdString(PreviewController::lockText(*item, user)));
    } else if (item->actionType == "COPY" && item->actionFileType == "1") {
        cell.setForeground(QColor(Qt::gray));
        // Adds the progress to the name: with a progress of 40 the entry a.txt reads a.txt(40%).
        title += QStringLiteral("(%1%)").arg(QString::fromStdString(item->actionProgress.value_or("")));
    } else if (data_.isFileReadOnly(*item)) {
        cell.setForeground(QColor(0xff, 0x80, 0x00));
    } else {
        // Resets the colour in case the cell still has one from an earlier state of the item.
        cell.clearForeground();
    }
    cell.setText(title);
}

// Updates the summary on every change of selection, and lists the folder again when a single one
// was chosen, so that its column follows the server.
void FileWindowController::proposedSelection(int column, const std::vector<int>& rows)
{
    updateSummary();
    // Several rows open no folder. While walkingPath_ is set the selection changes without
    // starting a listing here.
    if (rows.size() != 1 || walkingPath_)
        return;
    FileInfoPtr folder = _browser->itemAtRow(rows.front(), column);
    if (!folder || !folder->isFolder())
        return;
    startWaiting();
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, guard_.wrap([this, folder](int) {
        // Reload the column that shows this folder, if it is still open.
        for (int c = _browser->lastColumn(); c >= 0; --c)
            if (_browser->parentForItemsInColumn(c) == folder) {
                _browser->reloadColumn(c);
                break;
            }
        stopWaiting();
    }));
}

// Opens another root: empties the search field, switches data_ to the root, marks it in the side
// list and lists it. The browser is reloaded when the answer is there.
void FileWindowController::selectSideEntry(std::int32_t rootType)
{
    {
        // Blocked because emptying the field would otherwise run searchFieldDidChanged, which
        // starts a listing of its own.
        const QSignalBlocker blocker(_searchField);
        _searchField->clear();
    }
    data_.setRootNodeType(rootType);
    // A drag hovering an entry opens its root too: the list must show that root as chosen.
    markSideEntry(rootType);
    if (rootType == RootNodeType::ShareFolder) {
        _searchType->setEnabled(true);
    } else {
        // Goes back to searching by file name before the box is disabled, or a choice of author
        // would stay in force with no way to change it.
        _searchType->setCurrentIndex(0);
        _searchType->setEnabled(false);
    }
    startWaiting();
    StorageServiceLogic::getFolderInfo(data_.rootNode(), true, nullptr, guard_.wrap([this](int) {
        _browser->loadColumnZero();
        stopWaiting();
    }));
}

// Starts or continues a search while the field holds text, and returns to the folders once it is
// empty. Hits replace the children of the root's record, so the first column shows them like an
// ordinary folder.
void FileWindowController::searchFieldDidChanged()
{
    const std::string text = _searchField->text().toStdString();
    if (!text.empty()) {
        // The scope is settled by the first text of a search and kept for the following letters,
        // because by then the columns may show hits instead of the folder the user started from.
        if (!_searchUK) {
            FileInfoPtr folder = _browser->parentForItemsInColumn(_browser->lastColumn());
            if (folder && folder->isFile())
                folder = _browser->parentForItemsInColumn(_browser->lastColumn() - 1);
            // Where the user was, so that emptying the field brings the columns back.
            searchReturnPath_.clear();
            for (int column = 0; column < _browser->lastColumn(); ++column) {
                const int row = _browser->selectedRowInColumn(column);
                // A column without a selected row ends the path, as nothing further right can be
                // reached by name.
                if (row < 0)
                    break;
                searchReturnPath_.push_back(_browser->itemAtRow(row, column)->displayName.value_or(""));
            }
            searchEverywhere_ = _searchScope->currentIndex() == 1;
            // Without a folder in view, or when searching everywhere, the root takes its place, so
            // _searchUK is set in each case.
            if (!folder || searchEverywhere_)
                folder = data_.rootNode();
            _searchUK = folder->uk.value_or("");
            // The name that the status text puts beside the number of hits: the storage for a
            // root, the folder's own name otherwise.
            searchScopeName_ = folder == data_.rootNode()
                                   ? L(data_.rootNodeType() == RootNodeType::ShareFolder ? "folder_name_sharefolder2"
                                                                                         : "folder_name_myfolder2")
                                   : folder->displayName.value_or("");
        }
        startWaiting();
        if (searchEverywhere_) {
            EverywhereSearch::run(EverywhereSearch::roots(data_.siderNodes()), text, _searchType->currentIndex() == 0,
                                  guard_.wrap([this](EverywhereSearch::Outcome outcome) {
                                      stopWaiting();
                                      // The field may have been emptied while the storages were
                                      // being searched; late hits must not replace the listing
                                      // that followed.
                                      if (!_searchUK || !searchEverywhere_)
                                          return;
                                      // One storage failing still shows what the others found.
                                      if (!outcome.searched.empty()) {
                                          data_.rootNode()->replaceChildrens(outcome.files);
                                          _browser->loadColumnZero();
                                      }
                                      _statusBar->showMessage(
                                          QString::fromStdString(EverywhereSearch::summary(outcome)));
                                  }));
            return;
        }
        StorageServiceLogic::searchFolder(
            *_searchUK, text, _searchType->currentIndex() == 0, guard_.wrap([this](int result, FileInfoListPtr files) {
                stopWaiting();
                // A failed search keeps what is on show, and an answer that comes after the field
                // was emptied is dropped.
                if (result != 1 || !files || !_searchUK)
                    return;
                // Changes the record in memory alone; the listing made when the field is emptied
                // brings the real children back.
                data_.rootNode()->replaceChildrens(*files);
                _browser->loadColumnZero();
                // The scope and the count stay in sight while the results show.
                _statusBar->showMessage(QString::fromStdString(
                    LocalizedFormat::fill(L(files->empty() ? "custom_search_no_results" : "custom_search_results"),
                                          {std::to_string(files->size()), searchScopeName_})));
            }));
        return;
    }
    startWaiting();
    // Cleared before the listing is requested, so that hits still on their way find no search and
    // are dropped.
    _searchUK.reset();
    searchEverywhere_ = false;
    _statusBar->clearMessage();
    // Moved into a local because the walk back happens later, in the callback, when a new search
    // may already have filled the member.
    const std::vector<std::string> back = std::move(searchReturnPath_);
    searchReturnPath_.clear();
    StorageServiceLogic::getFolderInfo(data_.rootNode(), true, nullptr, guard_.wrap([this, back](int) {
        _browser->loadColumnZero();
        stopWaiting();
        // The names can be followed only after the root has its real children again and column 0
        // shows them.
        if (!back.empty())
            selectFolder(data_.rootNode(), back, 0);
    }));
}

// Takes a text of the form used/total, stores both parts in the configuration and updates the
// meter. The text 300/1000 gives a level of 0.3.
void FileWindowController::changedStorageSize(const std::optional<std::string>& storage)
{
    if (!storage)
        return;
    const std::size_t slash = storage->find('/');
    // Exactly one slash is accepted; a text with none or with two leaves the last known sizes in
    // place.
    if (slash == std::string::npos || storage->find('/', slash + 1) != std::string::npos)
        return;
    const std::string usedText = storage->substr(0, slash);
    const std::string totalText = storage->substr(slash + 1);
    // Text that does not begin with a number reads as 0 here, without an error.
    const std::int64_t used = std::strtoll(usedText.c_str(), nullptr, 10);
    const std::int64_t total = std::strtoll(totalText.c_str(), nullptr, 10);
    {
        ConfigInfo& c = *data_.configDefine();
        auto lock = c.lock();
        // The configuration keeps the parts as text, just as they came, and is unlocked again
        // before the status bar is drawn.
        c.spaceSize = totalText;
        c.usedSpaceSize = usedText;
    }
    // An account without a quota reports 0 as its total: show an empty level rather than divide by it.
    const double level = total > 0 ? static_cast<double>(used) / static_cast<double>(total) : 0.0;
    _statusBar->setStorage(L("word_space_status") + AppDataManager::formatFileSize(used) + "/" +
                               AppDataManager::formatFileSize(total),
                           level);
}

// Builds the path by which a watched upload names its file, so the two can be compared. A key that
// begins with /FILE and a full path /a/b.txt give /FILE/a/b.txt; any other key gives
// /SHAREFILE/a/b.txt.
std::string FileWindowController::watchServerPath(const fileInformation& node)
{
    const std::string prefix = node.uk.value_or("").rfind("/FILE", 0) == 0 ? "/FILE" : "/SHAREFILE";
    return prefix + node.fullPath.value_or("");
}

// Looks through the open columns for the uploaded file and lists its folder again, so that its new
// state shows. A file that is in no open column needs no refresh.
void FileWindowController::watchFileUploaded(const std::string& serverPath)
{
    for (int column = _browser->lastColumn(); column >= 0; --column) {
        const FileInfoPtr parent = _browser->parentForItemsInColumn(column);
        if (!parent)
            continue;
        for (const FileInfoPtr& child : parent->childrensSnapshot()) {
            if (watchServerPath(*child) != serverPath)
                continue;
            // The first match ends the search, which goes from the last column to the left, so one
            // upload causes at most one listing.
            if (parent->isFolder())
                refreshColumn(column);
            return;
        }
    }
}

// Lists the folder of a column again and, given a name, selects that entry afterwards. In list
// mode the column number is ignored and the list's own folder is refreshed.
void FileWindowController::refreshColumn(int column, const std::string& selectName)
{
    if (listMode()) {
        refreshList(selectName);
        return;
    }
    // Row -1 asks for the column's folder; there is none if the column has closed, and then
    // nothing is requested.
    const FileInfoPtr folder = nodeAtRow(-1, column);
    if (!folder)
        return;
    startWaiting();
    StorageServiceLogic::getFolderInfo(folder, true, nullptr, guard_.wrap([this, column, folder, selectName](int) {
        // The column may show another folder by the time the answer comes, and the name would then
        // be looked for in the wrong place.
        if (_browser->parentForItemsInColumn(column) == folder) {
            _browser->reloadColumn(column);
            // A renamed item has a new key: select it by its new name, so the preview shows it.
            for (int row = 0; !selectName.empty() && row < _browser->rowCountInColumn(column); ++row)
                if (_browser->itemAtRow(row, column)->displayName == selectName) {
                    _browser->selectRow(row, column);
                    // Makes the entry the clicked one as well, so that the next menu command acts
                    // on it and not on the position clicked before.
                    _browser->setClicked(row, column);
                    break;
                }
        }
        stopWaiting();
    }));
}

void FileWindowController::doLogout()
{
    // Saved before the request, while the browser still shows the user's folder; the callback
    // below empties the columns.
    saveWindowState();
    startWaiting();
    // The result is ignored: the window is closed and the login shown even if the server reports a
    // failure.
    StorageServiceLogic::commonLogoutWithComple(guard_.wrap([this](int) {
        stopWaiting();
        // Empties the root before the reload, so the columns no longer show the entries of the
        // account that signed out.
        data_.rootNode()->replaceChildrens({});
        _browser->loadColumnZero();
        app_.closeAllWindows();
        app_.loginWindow().window()->showFrontCentered();
        // Comes last, after the steps above have finished with the root's record and the windows
        // that show it are closed.
        data_.clearCache();
    }));
}

} // namespace stowra
