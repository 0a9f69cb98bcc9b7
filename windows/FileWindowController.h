// The main window of a signed-in session: the side list of roots, the column browser over the
// remote tree with its preview, search, storage usage and sign-out, the commands of the context
// menu and the toolbar (open, download, rename, delete, web link, new folder, lock, unlock, copy
// path and name, edit permission, print registration), the path jump, the transfers panel and drag and
// drop. Remote work goes through StorageServiceLogic; the window only shows the shared tree of
// AppDataManager and reloads columns when an operation has finished.
//
// Thread: GUI thread only. Completions arrive there; progress reports and notifications come on
// background threads and are moved to the main queue here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/records/fileInformation.h"
#include "operations/TransferCommandList.h"
#include "operations/UploadPlan.h"
#include "platform/NotificationCenter.h"
#include "platform/OptionValue.h"
#include "windows/LifetimeGuard.h"
#include "windows/WindowStateStore.h"

#include <QKeySequence>
#include <qnamespace.h>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeWidget;

namespace stowra {

class AppDataManager;
class BrowserCell;
class CloudServiceCommand;
class ColumnBrowser;
class ControllerWindow;
class GuiAppDelegate;
class FileWindowStatusBar;
class PreviewController;
class ListViewMode;
class TransfersPanel;

class FileWindowController {
public:
    // The drag format of items dragged inside the window: their keys, one a line.
    static constexpr const char* kInternalDragType = "application/x-stowra-items";

    explicit FileWindowController(GuiAppDelegate& app);
    ~FileWindowController();
    FileWindowController(const FileWindowController&) = delete;
    FileWindowController& operator=(const FileWindowController&) = delete;

    ControllerWindow* window() { return window_; }
    ColumnBrowser* browser() { return _browser; }

    // Node lookup: row -1 is the folder the column shows (column 0: the root).
    FileInfoPtr nodeAtRow(int row, int column) const;
    FileInfoList nodeAtRows(const std::vector<int>& rows, int column) const;
    // The node of the browser's clicked row and column.
    FileInfoPtr clickedNode() const;
    // The nodes a command acts on: the selection of the clicked column when the clicked row is
    // part of it, else the clicked node alone.
    FileInfoList clickedNodes() const;

    // Side list and browser.
    void selectSideEntry(std::int32_t rootType);
    void searchFieldDidChanged();
    void changedStorageSize(const std::optional<std::string>& storage);
    void watchFileUploaded(const std::string& serverPath);
    void doLogout();
    void windowDidBecomeMain();

    // Commands.
    void doMenuOpen();
    void openFileInformation(const FileInfoPtr& node);
    void doMenuDownload();
    void doMenuRename();
    void doMenuMakeFolder();
    // Upload of chosen local files or a chosen folder, through the drop's path and questions.
    void doMenuUpload();
    void doMenuUploadFolder();
    void doChangePath();
    void doMenuDelete();
    void doMenuLock();
    void doMenuUnLock();
    void doMenuMakeEditpermissionOn();
    void doMenuMakeEditpermissionOff();
    void doMenuCopyPath();
    void doMenuCopyFileName();
    void doMenuWebShare();
    // The print registration window for the clicked file, unless 50 registrations exist already.
    void doMenuNetPrint();
    // Fetches the registrations and shows the list window.
    void goNetPrintList();
    void doMakeDeviceId();
    void showSetting();
    void stopProgress();
    // Shows and enables the context menu's items for the clicked node.
    void validateMenuItems();

    // A command on the keyboard: its title, its keys, the context-menu item whose rules decide
    // whether it applies (0: none, -1: not a browser command) and what it does.
    struct KeyCommand {
        const char* titleKey;
        std::vector<QKeySequence> keys;
        int menuTag;
        void (FileWindowController::*action)();
    };
    static const std::vector<KeyCommand>& keyCommands();
    // The keyboard commands, for the application's menu bar.
    const std::vector<QAction*>& keyActions() const { return keyActions_; }
    // Return: open a file, go into a folder. Backspace, Alt+Up, Left: the column before; Right:
    // the column after. Ctrl+F: the search field.
    void doKeyOpen();
    void goToParentColumn();
    void goToChildColumn();
    void focusSearchField();
    // The walk of a path jump: lists the node, then selects the next name in that column.
    // A restored walk (openFile false) stops at a name that is no longer a folder.
    void selectFolder(const FileInfoPtr& node, std::vector<std::string> path, int column, bool openFile = true);
    // The window's size, split, root and open folder, for the next start.
    void saveWindowState();
    // Shows the root and folder saved by an earlier run; false when none was saved.
    bool restoreLastFolder();

    // Drops into a target folder shown in (or as) the given column: local files and folders
    // upload, entries dragged inside the window are copied or moved (needCopyBySrc decides, with
    // the keyboard modifiers). False when the drop is refused.
    bool dropLocalPaths(const std::vector<std::string>& paths, const FileInfoPtr& target, int column);
    bool dropEntries(const std::vector<OptionDictionary>& entries, const FileInfoPtr& target, int column,
                     std::uint64_t keyFlags);
    // The upload of a drop, once the names in the target are known: the names that exist are
    // settled with the user, then the plan's files and folders upload under one progress sheet.
    void uploadDropped(UploadPlan plan, const FileInfoList& existing, const std::optional<std::string>& editpermission,
                       const FileInfoPtr& target, int column);
    // The text of one dragged entry: uk, name, column, fileType, fullPath and whether it may move,
    // joined by "#ABBA#".
    static std::string dragEntryText(const fileInformation& record, int column, bool canMove);
    // The entries of dragged texts: files only ("uk", "displayname", "source", "fullpath", "canmove").
    static std::vector<OptionDictionary> parseDragEntries(const std::vector<std::string>& texts);
    // Alt and Ctrl as the copy and move modifiers of needCopyBySrc.
    static std::uint64_t keyFlagsOf(Qt::KeyboardModifiers modifiers);
    // The side list under a drag: hovering an entry opens that root (once per entry).
    void sideEntryHovered(std::int32_t rootType);

    // Choosers of the download command; tests replace them. Empty: cancelled.
    std::function<std::string()> chooseDirectory;
    std::function<std::string(const std::string& proposedName)> chooseSaveFile;
    // Chooser of the upload commands: local files, or one folder. Empty: cancelled.
    std::function<std::vector<std::string>(bool folder)> chooseUploadPaths;
    // Opens a local copy with its default application; tests replace it.
    // False when the desktop has no application for the copy's type.
    std::function<bool(const std::string& localPath)> openWithDefaultApplication;
    // Shows the folder that holds a local copy (in the desktop's file manager); tests replace it.
    std::function<void(const std::string& localPath)> showInFolder;
    // The delete confirmation, naming the items one a line: true deletes. Cancel is the default and the Escape answer.
    std::function<bool(const std::string& name)> confirmDelete;
    // The question whether others may edit items put into the shared area: 0 yes, 1 no, 2 cancel.
    std::function<int()> askOtherMayEdit;

    // The one-line input sheet ends with 1 (OK) or 0 (Cancel); tests answer it with these.
    void doRenameOK();
    void doRenameCancel();
    bool inputSheetShown() const;
    // The problem the sheet shows with the typed text ("" when none).
    std::string inputSheetProblem() const;
    // True while a transfer of the panel runs or waits.
    bool transfersRunning() const;

    // The new name of a renamed file: the old extension is added back when the typed one differs
    // (a folder keeps the typed name).
    static std::string renamedName(const std::string& typed, const std::string& oldName, bool isFolder);
    // The root type and remaining names of a typed jump path; none when the first component is no
    // root's name.
    static std::optional<std::pair<std::int32_t, std::vector<std::string>>> parseJumpPath(const std::string& text);
    // The server path under which an opened copy is watched: "/FILE" or "/SHAREFILE" + fullPath.
    static std::string watchServerPath(const fileInformation& node);
    // The name a cell shows: favourite shortcuts without their suffix.
    static std::string displayTitle(const std::string& name);

    // The second view mode: the folder in view as a list with size, date and owner columns.
    void setListMode(bool on);
    bool listMode() const;
    // The status bar's item count and selection size for the folder in view.
    void updateSummary();

    // Outlets.
    QTreeWidget* _sideView;
    ColumnBrowser* _browser;
    QSplitter* _splitView;
    std::unique_ptr<PreviewController> _previewController;
    // Name, notices, activity and storage; the labels and meters below are its parts.
    FileWindowStatusBar* _statusBar;
    TransfersPanel* _transfersPanel;
    ListViewMode* _listView;
    QStackedWidget* _viewStack;
    QLabel* _summaryLabel;
    QAction* _viewModeItem = nullptr;
    QLabel* _kigyoIDLabel;
    QLabel* _spaceSizeLabel;
    QProgressBar* _spaceIndicator;
    QProgressBar* _waittingIndicator;
    QMenu* _fileMenu;
    QDialog* _renamePanel;
    QLineEdit* _renameField;
    QLabel* _renameLabel;
    QLabel* _renameProblem;
    QLineEdit* _searchField;
    std::optional<std::string> _searchUK;
    QComboBox* _searchType;
    // 0: the folder on show, 1: the whole root.
    QComboBox* _searchScope;
    std::uint8_t visible = 0;
    QToolBar* _actionToolbar;
    QAction* _netprintItem = nullptr;
    std::int64_t _draggedColumnIndex = -1;

private:
    // Hands a downloaded copy to its default application; asks first when the copy can run code.
    void openDownloadedCopy(const std::string& localPath);

    void buildWindow();
    void buildSideList();
    // Highlights the side-list entry of a root without sending the selection signal.
    void markSideEntry(std::int32_t rootType);
    void buildMenu();
    void buildToolbar();
    void buildSheets();
    void installKeys();
    static QString qkeyText(const char* key);
    // Makes the keyboard's row the clicked one; false when no column is in use.
    bool clickFocusedRow();
    void runKeyCommand(const KeyCommand& command);
    void focusColumn(int column);
    void installDragTargets();
    void dressCell(BrowserCell& cell, const FileInfoPtr& item, int row, int column);
    void proposedSelection(int column, const std::vector<int>& rows);
    void startWaiting();
    void stopWaiting();
    // Lists the folder of a column silently and reloads that column, then selects the row named
    // selectName if one is given.
    // In the list view mode, the list's folder instead (refreshList).
    void refreshColumn(int column, const std::string& selectName = {});
    void refreshList(const std::string& selectName);
    // A check of the sheet's text before OK closes it: the message key of the problem, or none.
    using InputCheck = std::function<std::optional<std::string>(const std::string&)>;
    void showInputSheet(const std::string& promptKey, const std::string& text, std::function<void(int)> ended,
                        InputCheck check = nullptr);
    // Asks whether a renamed file keeps its extension (kept) or takes the typed name; false: cancel.
    bool confirmKeptExtension(const std::string& typed, const std::string& kept, std::string& chosen);
    void openDownloaded(const FileInfoPtr& node, int column, int result, const std::string& localPath, bool pathJump);
    // Deletes nodes[next..] one after another, then lists the column again if any went.
    void deleteNodes(const FileInfoList& nodes, std::size_t next, int column, bool anyDeleted);
    void uploadChosen(bool folder);
    void lockClicked(bool lock);
    void chmodClicked(std::int64_t flag);
    std::string rootName() const;
    QMimeData* dragData(int column, const std::vector<int>& rows);
    Qt::DropAction validateDrop(const QMimeData* data, int row, int column, Qt::DropActions possible);
    FileInfoPtr dropTarget(int row, int column) const;
    static bool refusesDrops(const fileInformation& target);
    bool acceptDrop(const QMimeData* data, int row, int column, Qt::DropAction action);

    GuiAppDelegate& app_;
    AppDataManager& data_;
    ControllerWindow* window_;
    std::function<void(int)> inputSheetEnded_;
    InputCheck inputCheck_;
    std::vector<QAction*> keyActions_;
    std::vector<NotificationCenter::ObserverId> observers_;
    // The last side-list entry and browser folder hovered by a drag, so hovering lists them once.
    std::int32_t hoveredSideEntry_ = 0;
    std::string hoveredFolderKey_;
    // A path jump is selecting the folders of its path (and lists each one itself).
    bool walkingPath_ = false;
    // The folder names selected when a search began (columns come back when it ends), and the
    // name of the folder it searches.
    std::vector<std::string> searchReturnPath_;
    std::string searchScopeName_;
    // The search runs over every storage of the side list, not the folder of _searchUK.
    bool searchEverywhere_ = false;
    // The folders above the one the list shows, outermost first.
    FileInfoList listTrail_;
    void showListFolder(const FileInfoPtr& folder);
    WindowStateStore stateStore_;
    LifetimeGuard guard_;
};

} // namespace stowra
