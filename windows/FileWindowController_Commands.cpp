// FileWindowController: the context menu and toolbar commands, the input and progress sheets.
#include "windows/FileWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/Path.h"
#include "app/AppDataManager.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "platform/MainQueue.h"
#include "platform/QuestionView.h"
#include "platform/RequestCancelFlag.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/DeviceIDWindowController.h"
#include "windows/FileMenuRules.h"
#include "windows/FileWindowStatusBar.h"
#include "windows/GuiAppDelegate.h"
#include "windows/ListViewMode.h"
#include "windows/LocalizedFormat.h"
#include "windows/RunnableFileKinds.h"
#include "windows/SettingWindowController.h"
#include "windows/TransfersPanel.h"
#include "windows/WebShareWindowController.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

// The size test comes first because the subtraction after it is unsigned and would wrap for a text
// shorter than the tail. For "a.fvrt" and ".fvrt" the comparison starts at 6 - 5 = 1. Case counts,
// so "a.FVRT" does not match.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The user's write permission stands for the append-only flag: a viewed copy cannot be saved.
void setWritable(const std::string& path, bool writable)
{
    // The error_code overload keeps a failed permission change from throwing. The error is not
    // looked at, so a file whose mode cannot be changed is still opened or watched afterwards.
    std::error_code error;
    // Just the owner's write bit is added or removed; the other permission bits of the file stay
    // as they are.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove,
                                 error);
}

// Kinds whose downloaded copy openDownloaded makes unwritable and does not watch for changes,
// whatever the record's edit permission says.
bool isViewOnlyKind(std::int64_t kind)
{
    return kind == FileKind::Photo || kind == FileKind::Pdf || kind == FileKind::Video;
}

// Path without its last component ("/FOLDER/a/b" -> "/FOLDER/a").
std::string parentPath(const std::string& path)
{
    // Both "name" and "/name" give an empty parent. doMenuRename adds "/" and the new name to the
    // result, so an empty parent still produces a path that starts at the root.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The extension of a name ("" when none): the text after the last dot of the last component,
// unless that dot starts the name.
std::string extensionOf(const std::string& name)
{
    // "a.tar.gz" gives "gz", while ".profile" and "name." both give "". The result carries no dot,
    // so code that cuts the extension off has to remove one character more than its length.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string();
    return name.substr(dot + 1);
}

// The size a download of these records will have, as listed: the files' sizes, or 0 (unknown)
// when a folder is among them, since a folder's size is not listed.
std::uint64_t listedFilesSize(const FileInfoList& nodes)
{
    // Files of 10, 20 and 30 bytes give 60. One folder among them makes the whole answer 0, even
    // when files before it were already added up. An empty list gives 0 too.
    std::uint64_t total = 0;
    for (const FileInfoPtr& node : nodes) {
        if (!node->isFile())
            return 0;
        total += node->fileSize;
    }
    return total;
}

} // namespace

// Builds the context menu from one table. Each action carries its FileMenuRules tag as its data,
// and validateMenuItems reads that tag back to decide the action's state, so a new entry needs a
// tag the rules know.
void FileWindowController::buildMenu()
{
    _fileMenu = new QMenu(window_);
    struct Item {
        int tag;
        const char* key;
        void (FileWindowController::*action)();
    };
    // The two upload entries share the Upload tag, so the rules enable or hide them together
    // although they run different methods.
    const Item items[] = {
        {FileMenuRules::Open, "menu_file_open", &FileWindowController::doMenuOpen},
        {FileMenuRules::Download, "menu_file_download", &FileWindowController::doMenuDownload},
        {FileMenuRules::Rename, "menu_file_rename", &FileWindowController::doMenuRename},
        {FileMenuRules::Delete, "menu_file_delete", &FileWindowController::doMenuDelete},
        {FileMenuRules::WebShare, "menu_web_share", &FileWindowController::doMenuWebShare},
        {FileMenuRules::NetPrint, "menu_file_netprint", &FileWindowController::doMenuNetPrint},
        {FileMenuRules::MakeFolder, "menu_new_folder", &FileWindowController::doMenuMakeFolder},
        {FileMenuRules::Upload, "menu_file_upload", &FileWindowController::doMenuUpload},
        {FileMenuRules::Upload, "menu_file_upload_folder", &FileWindowController::doMenuUploadFolder},
        {FileMenuRules::Lock, "menu_file_lock", &FileWindowController::doMenuLock},
        {FileMenuRules::UnLock, "menu_file_unlock", &FileWindowController::doMenuUnLock},
        {FileMenuRules::CopyPath, "menu_copy_path", &FileWindowController::doMenuCopyPath},
        {FileMenuRules::CopyFileName, "menu_copy_file_name", &FileWindowController::doMenuCopyFileName},
        {FileMenuRules::EditPermissionOn, "menu_edit_permission_on", &FileWindowController::doMenuMakeEditpermissionOn},
        {FileMenuRules::EditPermissionOff, "menu_edit_permission_off",
         &FileWindowController::doMenuMakeEditpermissionOff},
    };
    for (const Item& item : items) {
        QAction* action = _fileMenu->addAction(qkey(item.key));
        action->setData(item.tag);
        // The member pointer is copied into the lambda because the table is local and gone by the
        // time an action fires. With window_ as the context object, Qt drops the connection when
        // the window is destroyed.
        QObject::connect(action, &QAction::triggered, window_, [this, method = item.action] { (this->*method)(); });
    }
}

// Brings the menu's actions in line with the clicked item and the app's state. It has to run
// before the menu is shown, since the actions keep whatever state the last run gave them.
void FileWindowController::validateMenuItems()
{
    // This may be null, as on a click in an empty area; the rules then get a null record along
    // with the flag that says whether a row was clicked.
    const FileInfoPtr node = clickedNode();
    const FileMenuRules::Context context = FileMenuRules::Context::fromApp(data_, _browser->clickedRow() != -1);
    const bool several = clickedNodes().size() > 1;
    for (QAction* action : _fileMenu->actions()) {
        const int tag = action->data().toInt();
        const FileMenuRules::State state = FileMenuRules::validate(tag, node.get(), context);
        // Renaming names one item: several selected rows leave nothing to name.
        action->setEnabled(state.enabled && !(tag == FileMenuRules::Rename && several));
        // The hidden state is optional: when the rules give none, the action keeps its present
        // visibility.
        if (state.hidden)
            action->setVisible(!*state.hidden);
    }
}

// Builds the one dialog that rename, new folder and path jump share. It must have run before
// showInputSheet or any query about the sheet, as those use its widgets without a null check.
void FileWindowController::buildSheets()
{
    _renamePanel = new QDialog(window_);
    _renamePanel->setWindowModality(Qt::WindowModal);
    auto* input = new QVBoxLayout(_renamePanel);
    _renameLabel = new QLabel;
    _renameField = new QLineEdit;
    _renameField->setMinimumWidth(320);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(qkey("alert_ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(qkey("alert_cancel"));
    // Why the typed name cannot be taken; the sheet stays open with the text so it can be mended.
    _renameProblem = new QLabel;
    _renameProblem->setWordWrap(true);
    _renameProblem->setStyleSheet(QStringLiteral("color: #b00020;"));
    _renameProblem->hide();
    input->addWidget(_renameLabel);
    input->addWidget(_renameField);
    input->addWidget(_renameProblem);
    input->addWidget(buttons);
    // textEdited fires for the user's typing but not for setText, so the problem text disappears
    // on the first correction, while showInputSheet has to hide it by itself.
    QObject::connect(_renameField, &QLineEdit::textEdited, _renamePanel, [this] { _renameProblem->hide(); });
    // OK goes through doRenameOK instead of straight to accept, which lets a failed check keep the
    // sheet open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, _renamePanel, [this] { doRenameOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, _renamePanel, [this] { doRenameCancel(); });
    // OK, Cancel and Escape all end up here, because each of them finishes the dialog. The code is
    // reduced to 1 for accepted and 0 for anything else.
    QObject::connect(_renamePanel, &QDialog::finished, _renamePanel, [this](int code) {
        // The callback is taken out of the member before it runs. A callback that opens the sheet
        // again stores a new one there, and clearing the member after the call would lose it.
        auto ended = std::move(inputSheetEnded_);
        // A moved-from std::function has an unspecified content, so it is emptied explicitly.
        inputSheetEnded_ = nullptr;
        if (ended)
            ended(code == 1 ? 1 : 0);
    });
}

// Shows the shared sheet and returns at once; the answer arrives later through ended, as 1 or 0.
// Callers rely on the early return to set the text selection after this call. The callback reads
// the typed text from _renameField, so the field is left untouched when the sheet closes.
void FileWindowController::showInputSheet(const std::string& promptKey, const std::string& text,
                                          std::function<void(int)> ended, InputCheck check)
{
    // Replaces the check of the previous use. A caller that passes an empty one, as a path jump
    // needs no file name rule, gets its text accepted as typed.
    inputCheck_ = std::move(check);
    _renameProblem->hide();
    _renameLabel->setText(QString::fromStdString(L(promptKey)));
    _renameField->setText(QString::fromStdString(text));
    inputSheetEnded_ = std::move(ended);
    // open() does not block, unlike exec(), so the event loop and running transfers carry on
    // behind the sheet.
    _renamePanel->open();
    _renameField->setFocus();
}

void FileWindowController::doRenameOK()
{
    // The check returns nothing for a good name, or the localization key of the problem. With a
    // problem the method returns before done(), so the ended callback does not run and the user
    // can correct the text.
    if (inputCheck_) {
        if (const auto problem = inputCheck_(_renameField->text().toStdString())) {
            _renameProblem->setText(QString::fromStdString(L(*problem)));
            _renameProblem->show();
            _renameField->setFocus();
            return;
        }
    }
    _renamePanel->done(1);
}

std::string FileWindowController::inputSheetProblem() const
{
    // A label counts as visible in Qt only while its window is shown, so a closed sheet reports no
    // problem even if the label was never hidden.
    return _renameProblem->isVisible() ? _renameProblem->text().toStdString() : std::string();
}

void FileWindowController::doRenameCancel() { _renamePanel->done(0); }

bool FileWindowController::inputSheetShown() const { return _renamePanel->isVisible(); }

bool FileWindowController::transfersRunning() const { return _transfersPanel->busy(); }

// ---- Transfers ------------------------------------------------------------------------------------

void FileWindowController::stopProgress() { _transfersPanel->cancelRunning(); }

// ---- Opening and downloading --------------------------------------------------------------------

void FileWindowController::doMenuOpen() { openFileInformation(clickedNode()); }

// Downloads a file to a local copy as a transfer in the panel and hands the result to
// openDownloaded. Folders, a null record and names ending in ".fvrt" are ignored without a
// message.
void FileWindowController::openFileInformation(const FileInfoPtr& node)
{
    if (!node || !node->isFile() || endsWith(node->displayName.value_or(""), ".fvrt"))
        return;
    // The column is read now and carried along, because the user may click elsewhere before the
    // download ends.
    const int column = _browser->clickedColumn();
    startWaiting();
    // The old watch entry goes before a new copy is fetched. openDownloaded registers a new one,
    // and just for a copy that may be edited.
    data_.removeWatchFile(node->uk.value_or(""));
    _transfersPanel->add(
        node->displayName.value_or(""),
        [this, node, column](const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                             TransfersPanel::Ended ended) {
            // The command can come back empty, so it is tested before it is added to the list the
            // panel uses to follow the transfer.
            auto command = StorageServiceLogic::downloadFileToFile(
                node, guard_.wrap([this, node, column, ended](int result, const std::string& localPath) {
                    stopWaiting();
                    ended(result, localPath);
                    openDownloaded(node, column, result, localPath, false);
                }));
            if (command)
                commands->add(command, observer);
        },
        node->fileSize);
}

// Second half of opening a file: sets the copy's write permission, registers an editable copy for
// watching, may lock the file on the server, and opens the copy. Any result other than 1 ends it
// here with nothing opened.
void FileWindowController::openDownloaded(const FileInfoPtr& node, int column, int result, const std::string& localPath,
                                          bool pathJump)
{
    if (result != 1)
        return;
    // For a path jump the copy is opened before its permission is set; in the other case the call
    // at the end opens it once the permission and the watch are in place. Exactly one of the two
    // calls runs.
    if (pathJump)
        openDownloadedCopy(localPath);
    const bool viewOnly = isViewOnlyKind(node->fileExt) || (!pathJump && data_.isFileReadOnly(*node));
    if (viewOnly) {
        setWritable(localPath, false);
    } else {
        // The permission is set in both directions, because a copy from an earlier download may
        // still be unwritable at the same path.
        setWritable(localPath, true);
        // The watch entry ties the server item to the local copy, together with the timestamp and
        // edit permission it had when downloaded.
        data_.addWatchFile(node->uk.value_or(""), watchServerPath(*node), localPath, node->timestamp,
                           std::to_string(node->editpermission));
        bool autoLock = false;
        {
            // The configuration lock is held just long enough to copy one flag. The block ends
            // before lockFile is called, so no server request starts under that lock.
            ConfigInfo& c = *data_.configDefine();
            auto lock = c.lock();
            autoLock = c.autoFileLockOn != 0;
        }
        // Locking runs on its own and does not hold back the opening below. When it succeeds the
        // column is refreshed to show the lock; a failure leaves the list as it is.
        if (!pathJump && autoLock && AppDataManager::isShareFile(*node))
            StorageServiceLogic::lockFile(node, true,
                                          guard_.wrap([this, column](int code, std::shared_ptr<FileLockError>) {
                                              if (code == 1)
                                                  refreshColumn(column);
                                          }));
    }
    if (!pathJump)
        openDownloadedCopy(localPath);
}

void FileWindowController::openDownloadedCopy(const std::string& localPath)
{
    // A copy that can run code (a desktop entry, a script, a program) is opened only when the user says
    // so: the desktop's opener would run it. Otherwise it stays downloaded and its folder is shown.
    if (const auto kind = RunnableFileKinds::kindOf(localPath)) {
        const std::string name = std::filesystem::path(localPath).filename().string();
        QuestionContent question;
        question.messageText = LocalizedFormat::fill(L("message_question_open_runnable_file"), {name, *kind});
        question.informativeText = localPath;
        // The last button is the answer of Escape and of a window without a presenter: not opening.
        question.buttonTitles = {L("menu_file_open"), L("word_show_in_folder")};
        // 0 is the index of the open button. Every other answer leaves the file unopened and shows
        // its folder, so the order of the titles above must not change without this test.
        if (QuestionView::ask(question) != 0) {
            showInFolder(localPath);
            return;
        }
    }
    if (!openWithDefaultApplication(localPath))
        AlertView::alertWithTitle(L("message_no_application_for_file"), localPath);
}

// Three cases, tested in this order: a selection of several rows goes into a chosen directory, a
// single folder goes into a chosen directory under its own name, and a single file goes to a
// chosen file path. A cancelled chooser returns an empty path, and each case leaves before
// startWaiting.
void FileWindowController::doMenuDownload()
{
    const int column = _browser->clickedColumn();
    const int row = _browser->clickedRow();
    const FileInfoPtr node = clickedNode();
    if (!node)
        return;
    const std::vector<int> selected = _browser->selectedRowsInColumn(column);
    // The operations name what was left out in their own alert.
    auto finished = [this](const TransfersPanel::Ended& ended, const std::string& localPath) {
        // Adapts the panel's callback, which wants a result and a path, to operations that report
        // just a result. The path is fixed here; it is captured by value since the transfer ends
        // long after this method has returned.
        return StorageServiceLogic::ResultCallback(guard_.wrap([this, ended, localPath](int result) {
            ended(result, localPath);
            stopWaiting();
        }));
    };
    // The selection counts only if the clicked row belongs to it. With rows 2, 3 and 5 selected, a
    // click on 3 downloads all three, and a click on 7 downloads row 7 alone.
    if (selected.size() > 1 && std::find(selected.begin(), selected.end(), row) != selected.end()) {
        const std::string directory = chooseDirectory();
        if (directory.empty())
            return;
        startWaiting();
        const FileInfoList nodes = nodeAtRows(selected, column);
        _transfersPanel->add(
            LocalizedFormat::fill(L("word_items_count"), {std::to_string(nodes.size())}),
            [nodes, directory, finished](const TransferCommandListPtr& commands,
                                         const TransferProgressObserver& observer, TransfersPanel::Ended ended) {
                // Several items have no single resulting file, so the path reported to the panel
                // is the chosen directory followed by "/.".
                StorageServiceLogic::downloadItemsToPath(nodes, directory, commands, observer,
                                                         finished(ended, directory + "/."));
            },
            listedFilesSize(nodes), true);
        return;
    }
    if (node->isFolder()) {
        const std::string directory = chooseDirectory();
        if (directory.empty())
            return;
        // The folder's name comes from the server: it must stay a plain name inside the chosen folder.
        const std::optional<std::string> target = Path::safeLocalPath(directory, node->displayName.value_or(""));
        // No target means the name cannot be used as a plain local name. The user is told which
        // item was left out, and nothing is added to the panel.
        if (!target) {
            AlertView::alertWithTitle(L("message_download_items_skipped"), node->displayName.value_or(""));
            return;
        }
        startWaiting();
        _transfersPanel->add(
            node->displayName.value_or(""),
            [node, target, finished](const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                                     TransfersPanel::Ended ended) {
                StorageServiceLogic::downloadFolderToPath(*target, node->uk.value_or(""), commands, observer,
                                                          finished(ended, *target));
            },
            0, true);
        return;
    }
    const std::string path = chooseSaveFile(node->displayName.value_or(""));
    if (path.empty())
        return;
    startWaiting();
    _transfersPanel->add(
        node->displayName.value_or(""),
        [node, path, finished](const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                               TransfersPanel::Ended ended) {
            commands->add(StorageServiceLogic::downloadFile(std::make_shared<Bytes>(), node->uk.value_or(""),
                                                            node->fileSize, node->timestamp, path,
                                                            finished(ended, path)),
                          observer);
        },
        node->fileSize);
}

void FileWindowController::doMenuUpload() { uploadChosen(false); }

void FileWindowController::doMenuUploadFolder() { uploadChosen(true); }

// Finds the folder an upload goes to and the column that shows its contents, then takes the same
// path as files dropped on the window, so both follow the same rules.
void FileWindowController::uploadChosen(bool folder)
{
    // The clicked folder takes the upload; a clicked file or the empty area stands for the column's folder.
    int column = _browser->clickedColumn();
    // With a folder clicked in column 1, the upload goes into that folder and column 2 is the one
    // to refresh. With a file clicked there, the target is the folder column 1 lists, and the
    // column stays 1.
    FileInfoPtr target = clickedNode();
    if (target && target->isFolder() && _browser->clickedRow() != -1)
        ++column; // its contents show in the next column
    else
        target = nodeAtRow(-1, column);
    // Checked before the chooser opens, so the user is not asked to pick files for a folder that
    // refuses them.
    if (!target || !target->isFolder() || refusesDrops(*target))
        return;
    const std::vector<std::string> paths = chooseUploadPaths(folder);
    if (!paths.empty())
        dropLocalPaths(paths, target, column);
}

// ---- Input-sheet commands -----------------------------------------------------------------------

std::string FileWindowController::renamedName(const std::string& typed, const std::string& oldName, bool isFolder)
{
    // A dot in a folder's name does not mark a type, so the typed name is taken as it is.
    if (isFolder)
        return typed;
    const std::string oldExtension = extensionOf(oldName);
    // A name without an extension has nothing to keep.
    if (oldExtension.empty() || extensionOf(typed) == oldExtension)
        return typed;
    // For "report.docx", typing "final" gives "final.docx" and "final.docx" stays unchanged.
    // Typing "final.txt" gives "final.txt.docx", which doMenuRename then puts to the user as a
    // choice.
    return typed + "." + oldExtension;
}

// Asks for a new name and sends the rename to the server. What the callback needs is captured by
// value when the sheet opens, so a later click cannot redirect the rename to another item.
void FileWindowController::doMenuRename()
{
    const FileInfoPtr node = clickedNode();
    if (!node || clickedNodes().size() > 1)
        return;
    const int column = _browser->clickedColumn();
    const std::string oldName = node->displayName.value_or("");
    const bool folder = node->fileExt == FileKind::Folder || node->isFolder();
    showInputSheet("input_new_name_please", oldName, guard_.wrap([this, node, column, oldName, folder](int code) {
        if (code != 1)
            return;
        const std::string typed = _renameField->text().toStdString();
        // Asking is needed only if the name was changed and the typed text had an extension of its
        // own. The same string is passed as the kept name and as the place for the answer, so it
        // holds the user's choice afterwards.
        std::string newName = renamedName(typed, oldName, folder);
        // Typed without an extension, the name gets the old one back as the selection promised;
        // typed with another one, the user decides which name the file gets.
        if (newName != typed && !extensionOf(typed).empty() && !confirmKeptExtension(typed, newName, newName))
            return;
        const FileInfoPtr columnFolder = listMode() ? _listView->folder() : nodeAtRow(-1, column);
        // A folder's parent is cut from its own uk, which works as a path: "/FOLDER/a/b" renamed
        // to "c" becomes "/FOLDER/a/c". A file's parent is the uk of the folder listed in its
        // column, or in the list view.
        const std::string parent = folder ? parentPath(node->uk.value_or(""))
                                          : (columnFolder ? columnFolder->uk.value_or("") : std::string());
        StorageServiceLogic::renameFile(parent + "/" + newName, node->uk.value_or(""), folder,
                                        guard_.wrap([this, column, newName](int result) {
                                            if (result == 1)
                                                refreshColumn(column, newName);
                                        }));
    }),
                   &Path::fileNameProblem);
    // The selection covers the name without its extension, ready to be typed over.
    const std::string extension = node->isFolder() ? std::string() : extensionOf(oldName);
    // setSelection counts UTF-16 units while std::string counts bytes, so the base name is cut in
    // bytes and measured after conversion. "報告.pdf" has 10 bytes; 10 - 3 - 1 leaves 6, which
    // convert to a length of 2.
    const int baseLength = QString::fromStdString(
                               extension.empty() ? oldName : oldName.substr(0, oldName.size() - extension.size() - 1))
                               .size();
    // This has to follow showInputSheet, since setting the text there would clear the selection.
    _renameField->setSelection(0, baseLength);
}

bool FileWindowController::confirmKeptExtension(const std::string& typed, const std::string& kept, std::string& chosen)
{
    // A typed name that drops the file's extension would leave it without its type: say what
    // name the file gets and let the user take the typed one instead.
    QuestionContent question;
    // The question's texts are complete before chosen is written. That order matters because the
    // caller may pass one string as both kept and chosen.
    question.messageText = LocalizedFormat::fill(L("message_rename_keeps_extension"), {kept});
    question.informativeText = typed;
    question.buttonTitles = {LocalizedFormat::fill(L("word_rename_to"), {kept}),
                             LocalizedFormat::fill(L("word_rename_to"), {typed}), L("alert_cancel")};
    question.noButton = 2;
    // The cases are positions in buttonTitles: 0 keeps the extension, 1 takes the typed name, and
    // 2 cancels. Cancelling leaves chosen untouched and returns false, which drops the rename.
    switch (QuestionView::ask(question)) {
    case 0:
        chosen = kept;
        return true;
    case 1:
        chosen = typed;
        return true;
    default:
        return false;
    }
}

// Creates a folder inside the clicked one, which must be a folder. The name is checked in the
// sheet, so the callback builds the path from text that has already passed Path::fileNameProblem.
void FileWindowController::doMenuMakeFolder()
{
    const FileInfoPtr folder = clickedNode();
    if (!folder || !folder->isFolder())
        return;
    const int column = _browser->clickedColumn();
    showInputSheet("message_please_input_folder_name", "NewFolder", guard_.wrap([this, folder, column](int code) {
        if (code != 1)
            return;
        const std::string name = _renameField->text().toStdString();
        const auto path = Path::urlPathFromPath(folder->uk.value_or("") + "/" + name);
        StorageServiceLogic::makeFolder(path.value_or(""), guard_.wrap([this, folder, column](int result) {
            if (result != 1)
                return;
            startWaiting();
            // The parent is listed again before the column is reloaded, so that the new folder is
            // among its records. The listing's result is ignored: the reload and the end of
            // waiting happen in either case.
            StorageServiceLogic::getFolderInfo(folder, true, nullptr, guard_.wrap([this, column](int) {
                _browser->reloadColumn(column);
                stopWaiting();
            }));
        }));
    }),
                   &Path::fileNameProblem);
    _renameField->selectAll();
}

std::string FileWindowController::rootName() const
{
    // The name is localized for display. It opens the path put on the clipboard and the text
    // doChangePath offers for editing.
    return L(data_.rootNodeType() == RootNodeType::ShareFolder ? "folder_name_sharefolder2" : "folder_name_myfolder2");
}

// Splits a typed path into the root it names and the folder names below it. "Shared Folder/a//b/"
// gives ShareFolder with {"a", "b"}. Both the Japanese and the English root names are accepted,
// whatever language the app runs in. Text that does not begin with one of them gives nullopt.
std::optional<std::pair<std::int32_t, std::vector<std::string>>> FileWindowController::parseJumpPath(
    const std::string& text)
{
    std::vector<std::string> components;
    // A leading slash becomes a component of its own. Since it then stands where the root name is
    // expected, such a text yields nullopt.
    if (!text.empty() && text.front() == '/')
        components.push_back("/");
    std::size_t at = 0;
    // The bound includes the text's length: after a trailing slash the search starts at the very
    // end, finds an empty part, skips it and leaves the loop. Doubled slashes are skipped the same
    // way.
    while (at <= text.size()) {
        const std::size_t slash = text.find('/', at);
        const std::string part = text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty())
            components.push_back(part);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (components.empty())
        return std::nullopt;
    std::int32_t type = 0;
    if (components.front() == "共有フォルダ" || components.front() == "Shared Folder")
        type = RootNodeType::ShareFolder;
    else if (components.front() == "マイフォルダ" || components.front() == "My Folder")
        type = RootNodeType::MyFolder;
    else
        return std::nullopt;
    // The root name is dropped so that just the names to walk remain. "My Folder" alone leaves an
    // empty list, and selectFolder then lists the root and stops.
    components.erase(components.begin());
    return std::make_pair(type, std::move(components));
}

void FileWindowController::doChangePath()
{
    // The last column may belong to a selected file. The column before it is used then, so that
    // the offered path names a folder.
    FileInfoPtr folder = _browser->parentForItemsInColumn(_browser->lastColumn());
    if (folder && folder->isFile())
        folder = _browser->parentForItemsInColumn(_browser->lastColumn() - 1);
    const std::string current = rootName() + (folder ? folder->fullPath.value_or("") : std::string());
    showInputSheet("input_jump_path_please", current, guard_.wrap([this](int code) {
        if (code != 1)
            return;
        const auto jump = parseJumpPath(_renameField->text().toStdString());
        if (!jump)
            return;
        // The root type is set first, since column zero is loaded and rootNode() is read for the
        // walk right after it. Text that names no root has already returned, leaving the browser
        // as it was.
        data_.setRootNodeType(jump->first);
        _browser->loadColumnZero();
        selectFolder(data_.rootNode(), jump->second, 0);
    }));
}

// Walks down a path one level per call: it lists the node, finds the first name among its rows,
// selects it and calls itself for the next column. For {"a", "b"} from column 0 it selects "a"
// there, then looks for "b" in column 1. Each step waits for the server, so the method returns
// long before the walk ends.
void FileWindowController::selectFolder(const FileInfoPtr& node, std::vector<std::string> path, int column,
                                        bool openFile)
{
    startWaiting();
    StorageServiceLogic::getFolderInfo(
        node, true, nullptr, guard_.wrap([this, node, path, column, openFile](int) mutable {
            if (_browser->parentForItemsInColumn(column) != node) {
                stopWaiting();
                return; // the user went elsewhere meanwhile
            }
            // The rows searched below come from the fresh listing, so the column must be reloaded
            // before the loop.
            _browser->reloadColumn(column);
            if (path.empty()) {
                stopWaiting();
                return;
            }
            int found = -1;
            // The loop runs through to the end, so with equal names the last row wins.
            for (int row = 0; row < _browser->rowCountInColumn(column); ++row)
                if (_browser->itemAtRow(row, column)->displayName == path.front())
                    found = row;
            // An unknown name ends the walk quietly, with the folders found so far still selected.
            if (found < 0) {
                stopWaiting();
                return;
            }
            // Possible because the lambda is mutable and owns its copy of the path; the shortened
            // list is what the next level receives.
            path.erase(path.begin());
            const FileInfoPtr child = _browser->itemAtRow(found, column);
            if (child->isFolder()) {
                // The walk lists the folder itself; a second listing from the selection would
                // replace the records under the walk and stop it one level short.
                walkingPath_ = true;
                _browser->selectRow(found, column);
                walkingPath_ = false;
                selectFolder(child, std::move(path), column + 1, openFile);
                return;
            }
            // A file ends the walk, even if names are left in the path. It is downloaded and
            // opened just when the caller asked for that.
            stopWaiting();
            if (!openFile)
                return;
            startWaiting();
            data_.removeWatchFile(child->uk.value_or(""));
            _transfersPanel->add(
                child->displayName.value_or(""),
                [this, child, column](const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                                      TransfersPanel::Ended ended) {
                    auto command = StorageServiceLogic::downloadFileToFile(
                        child, guard_.wrap([this, child, column, ended](int result, const std::string& localPath) {
                            stopWaiting();
                            ended(result, localPath);
                            // The last argument marks the opening as a path jump, for which
                            // openDownloaded opens the copy first and does not take the automatic
                            // lock.
                            openDownloaded(child, column, result, localPath, true);
                        }));
                    if (command)
                        commands->add(command, observer);
                },
                child->fileSize);
        }));
}

// ---- Other commands ------------------------------------------------------------------------------

FileInfoList FileWindowController::clickedNodes() const
{
    // The list view has its own selection, so the browser's clicked row and column are not
    // consulted in this mode. Either mode returns an empty list when nothing is clicked, which
    // callers must allow for.
    if (listMode()) {
        // As in the browser: the current row of a selection stands for the whole selection.
        const FileInfoList selected = _listView->selectedNodes();
        const FileInfoPtr current = _listView->currentNode();
        if (current && std::find(selected.begin(), selected.end(), current) != selected.end())
            return selected;
        return current ? FileInfoList{current} : FileInfoList{};
    }
    const int column = _browser->clickedColumn();
    const int row = _browser->clickedRow();
    const std::vector<int> selected = _browser->selectedRowsInColumn(column);
    // A click on a row of the selection acts on the whole selection; elsewhere on that row alone.
    if (row >= 0 && selected.size() > 1 && std::find(selected.begin(), selected.end(), row) != selected.end())
        return nodeAtRows(selected, column);
    const FileInfoPtr node = clickedNode();
    return node ? FileInfoList{node} : FileInfoList{};
}

void FileWindowController::doMenuDelete()
{
    const FileInfoList nodes = clickedNodes();
    if (nodes.empty())
        return;
    const int column = _browser->clickedColumn();
    // One name per line for the question; the line break goes before each name but the first.
    std::string names;
    for (const FileInfoPtr& node : nodes)
        names += (names.empty() ? "" : "\n") + node->displayName.value_or("");
    if (!confirmDelete(names))
        return;
    startWaiting();
    // The chain starts at index 0 with nothing deleted yet. The list was fixed before the
    // question, so the items deleted are the ones whose names were confirmed.
    deleteNodes(nodes, 0, column, false);
}

// Deletes the item at next and calls itself for the following one when the server has answered.
// With three items of which the second fails, anyDeleted is false, true, true and true over the
// four calls, and the last call refreshes the column once.
void FileWindowController::deleteNodes(const FileInfoList& nodes, std::size_t next, int column, bool anyDeleted)
{
    // End of the chain. Without a single success nothing has changed in the column, so the refresh
    // is left out.
    if (next == nodes.size()) {
        stopWaiting();
        if (anyDeleted)
            refreshColumn(column);
        return;
    }
    // One after another: each operation reports its own failure, and the rest still go.
    auto done = guard_.wrap([this, nodes, next, column, anyDeleted](int result) {
        // The lambda holds its own copy of the list, which keeps the records alive between the
        // answers.
        deleteNodes(nodes, next + 1, column, anyDeleted || result == 1);
    });
    const FileInfoPtr& node = nodes[next];
    if (node->isFolder())
        StorageServiceLogic::deleteFolder(node, done);
    else
        StorageServiceLogic::deleteFile(node->uk.value_or(""), done);
}

// Shared by the lock and unlock commands. The column is captured at the click, and it is refreshed
// only after the server reports success; a failure ends the waiting and shows no notice here.
void FileWindowController::lockClicked(bool lock)
{
    const FileInfoPtr node = clickedNode();
    if (!node)
        return;
    const int column = _browser->clickedColumn();
    startWaiting();
    StorageServiceLogic::lockFile(node, lock,
                                  guard_.wrap([this, column, lock](int result, std::shared_ptr<FileLockError>) {
                                      stopWaiting();
                                      if (result != 1)
                                          return;
                                      refreshColumn(column);
                                      // A passing notice: the changed row says the rest.
                                      _statusBar->showNotice(L(lock ? "message_have_locked" : "message_have_unlocked"));
                                  }));
}

void FileWindowController::doMenuLock() { lockClicked(true); }

void FileWindowController::doMenuUnLock() { lockClicked(false); }

// Sets the edit permission of the clicked item: 1 turns it on and 0 turns it off. The list changes
// after the server has accepted it, through the refresh, not in advance.
void FileWindowController::chmodClicked(std::int64_t flag)
{
    const FileInfoPtr node = clickedNode();
    if (!node)
        return;
    const int column = _browser->clickedColumn();
    startWaiting();
    StorageServiceLogic::chmodFile(node->uk.value_or(""), flag, guard_.wrap([this, column](int result) {
        stopWaiting();
        if (result == 1)
            refreshColumn(column);
    }));
}

void FileWindowController::doMenuMakeEditpermissionOn() { chmodClicked(1); }

void FileWindowController::doMenuMakeEditpermissionOff() { chmodClicked(0); }

void FileWindowController::doMenuCopyPath()
{
    // Gives the same form of path that doChangePath offers in its sheet: the root's name followed
    // by the full path.
    if (const FileInfoPtr node = clickedNode())
        QApplication::clipboard()->setText(QString::fromStdString(rootName() + node->fullPath.value_or("")));
}

void FileWindowController::doMenuCopyFileName()
{
    if (const FileInfoPtr node = clickedNode())
        QApplication::clipboard()->setText(QString::fromStdString(node->displayName.value_or("")));
}

void FileWindowController::doMenuWebShare()
{
    const FileInfoPtr node = clickedNode();
    if (!node)
        return;
    std::int64_t limit = 0;
    {
        // The limit is copied under the configuration lock, which is released before the alert or
        // the new window appears.
        ConfigInfo& c = *data_.configDefine();
        auto lock = c.lock();
        limit = c.webPublishMaxFileSize;
    }
    // The limit counts units of 1048576 bytes: with 100, a file of 104857600 bytes still passes
    // and one byte more is refused. Working in double avoids an integer overflow for a large limit
    // and a comparison of signed with unsigned values.
    if (static_cast<double>(node->fileSize) > static_cast<double>(limit) * 1048576.0) {
        AlertView::alertWithMessage(
            LocalizedFormat::fill(L("custom_more_size_can_not_link_create"), {std::to_string(limit)}));
        return;
    }
    // Ownership of the controller passes to the app; the pointer returned is used just to show its
    // window.
    auto* controller = app_.addWindowController(std::make_unique<WebShareWindowController>(app_, node));
    controller->window()->showFrontCentered();
}

void FileWindowController::doMakeDeviceId() { app_.deviceWindow().window()->showFrontCentered(); }

void FileWindowController::showSetting()
{
    // An open settings window is reused, so a second call does not create another one. The cast
    // below is sound because the controller added there was just created with that type.
    auto* settings = app_.lastWindowController<SettingWindowController>();
    if (!settings)
        settings = static_cast<SettingWindowController*>(
            app_.addWindowController(std::make_unique<SettingWindowController>(app_)));
    // Applied to a reused window as well, since it may have been left in its device-only form.
    settings->setDeviceOnly(false);
    settings->window()->showFrontCentered();
}

} // namespace stowra
