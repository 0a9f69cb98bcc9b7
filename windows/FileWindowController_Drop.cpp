// FileWindowController: drag and drop. Entries dragged inside the browser travel as texts under
// the window's own MIME type; files and folders from the desktop arrive as local URLs.
#include "windows/FileWindowController.h"

#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "CloudService/records/Path.h"
#include "app/AppDataManager.h"
#include "app/ItemRules.h"
#include "operations/StorageServiceLogic.h"
#include "operations/UploadNameConflicts.h"
#include "operations/UploadPlanner.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileDragOut.h"
#include "windows/LocalizedFormat.h"
#include "windows/TransfersPanel.h"

namespace stowra {
namespace {

// Stands between the six fields of a drag text. dragEntryText writes it and parseDragEntries
// splits on it, so both have to use the same value.
const std::string kSeparator = "#ABBA#";

// Empty pieces are kept, so fields stay at their positions: "a#ABBA##ABBA#b" gives "a", "" and
// "b". A text without the separator comes back whole as the single part, and an empty text gives
// one empty part.
std::vector<std::string> split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(separator, at)) != std::string::npos; at = found + separator.size())
        parts.push_back(text.substr(at, found - at));
    parts.push_back(text.substr(at));
    return parts;
}

// Data that is absent or is not a JSON array gives an empty list. An array value that is not a
// string becomes "", which parseDragEntries then skips because it does not have six fields.
std::vector<std::string> internalTexts(const QMimeData* data)
{
    std::vector<std::string> texts;
    const QJsonArray array = QJsonDocument::fromJson(data->data(FileWindowController::kInternalDragType)).array();
    for (const QJsonValue& value : array)
        texts.push_back(value.toString().toStdString());
    return texts;
}

// A missing key reads as "", so callers need no check of their own.
std::string textOf(const OptionDictionary& entry, const char* key)
{
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second.toText();
}

// A missing key reads as 0. For "canmove" that means the entry may not be moved.
std::int64_t numberOf(const OptionDictionary& entry, const char* key)
{
    auto it = entry.find(key);
    return it == entry.end() ? 0 : it->second.toInteger();
}

// Item data role under which a side list entry carries the root type that is handed to
// sideEntryHovered.
constexpr int kSideTypeRole = Qt::UserRole + 1;

// Hovering a drag over the side list opens the entry under it; a drop there does nothing.
class SideListDragFilter : public QObject {
public:
    // The list is also the QObject parent, so Qt deletes the filter together with the list and
    // nobody else has to keep it.
    SideListDragFilter(QTreeWidget* list, FileWindowController& owner) : QObject(list), list_(list), owner_(owner) {}

protected:
    // Returning true keeps the event from the tree widget, whose own drag handling would otherwise
    // answer it as well. Other event types pass on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The
            // filter sits on the viewport, and itemAt expects exactly those viewport coordinates.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            QTreeWidgetItem* item = list_->itemAt(drag->position().toPoint());
            // Empty space and top-level items are refused; only entries below a top-level item can
            // be opened by hovering.
            if (!item || !item->parent()) {
                drag->ignore();
                return true;
            }
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
            owner_.sideEntryHovered(item->data(0, kSideTypeRole).toInt());
            return true;
        }
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    QTreeWidget* list_;
    FileWindowController& owner_;
};

} // namespace

// The order of the fields is a contract with parseDragEntries, which reads them by position: key,
// name, source column, file type, path, movable. A movable file "a.txt" with key "k1" in column 2
// and file type 0 gives "k1#ABBA#a.txt#ABBA#2#ABBA#0#ABBA#/Docs/a.txt#ABBA#1" when its path is
// "/Docs/a.txt". Absent values are written as empty fields, so the count stays at six.
std::string FileWindowController::dragEntryText(const fileInformation& record, int column, bool canMove)
{
    return record.uk.value_or("") + kSeparator + record.displayName.value_or("") + kSeparator + std::to_string(column) +
           kSeparator + std::to_string(record.fileType) + kSeparator + record.fullPath.value_or("") + kSeparator +
           (canMove ? "1" : "0");
}

// Reverses dragEntryText. The result can be shorter than the input, even empty, so callers check
// for that before they use the first entry.
std::vector<OptionDictionary> FileWindowController::parseDragEntries(const std::vector<std::string>& texts)
{
    std::vector<OptionDictionary> entries;
    for (const std::string& text : texts) {
        const std::vector<std::string> fields = split(text, kSeparator);
        // Field 3 is the file type, and only "0" passes. A text that splits into more or fewer
        // than six fields is skipped, so the indexes below are always in range.
        if (fields.size() != 6 || fields[3] != "0")
            continue; // local paths and folders never become entries
        entries.push_back({{"uk", fields[0]},
                           {"displayname", fields[1]},
                           {"source", static_cast<std::int64_t>(std::strtoll(fields[2].c_str(), nullptr, 10))},
                           {"fullpath", fields[4]},
                           {"canmove", static_cast<std::int64_t>(std::strtoll(fields[5].c_str(), nullptr, 10))}});
    }
    return entries;
}

// Translates Qt's modifiers into the masks ItemRules uses, which needCopyBySrc takes into account.
// Qt reports the Command key of a Mac as ControlModifier, so that one maps to the command mask.
// Both keys held together set both bits.
std::uint64_t FileWindowController::keyFlagsOf(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t flags = 0;
    if (modifiers & Qt::AltModifier)
        flags |= ItemRules::kOptionKeyMask;
    if (modifiers & Qt::ControlModifier)
        flags |= ItemRules::kCommandKeyMask;
    return flags;
}

// Builds one object with two offers: the internal texts for drops in the browser and the files
// themselves for other programs. Rows without an item are skipped. When no row has one, null is
// returned and the dragged column stays as it was. Otherwise the caller takes over the new object.
QMimeData* FileWindowController::dragData(int column, const std::vector<int>& rows)
{
    QJsonArray texts;
    FileInfoList items;
    for (int row : rows)
        if (FileInfoPtr item = _browser->itemAtRow(row, column)) {
            texts.append(QString::fromStdString(dragEntryText(*item, column, data_.canMove(*item))));
            items.push_back(item);
        }
    if (texts.isEmpty())
        return nullptr;
    // Outside the window the files themselves are offered, downloaded when dropped.
    auto* mime = new FileDragOut(items);
    mime->setData(kInternalDragType, QJsonDocument(texts).toJson(QJsonDocument::Compact));
    // Remembered because validateDrop and acceptDrop treat the column the drag started in
    // differently from the others.
    _draggedColumnIndex = column;
    return mime;
}

// Used while hovering, so that the pointer already shows the refusal. dropEntries and
// dropLocalPaths make their own checks when the drop is carried out.
bool FileWindowController::refusesDrops(const fileInformation& target)
{
    const std::string uk = target.uk.value_or("");
    return target.isReadOnly || uk == Path::kFavoriteFolder || uk == Path::kShareFolderRoot ||
           Path::isBackupFolder(target);
}

// Row -1 means the column as a whole and gives the folder whose contents it lists. A row number
// counts only if a folder is on it; a file row gives null, so callers first turn it into -1 where
// the column's folder should take the drop.
FileInfoPtr FileWindowController::dropTarget(int row, int column) const
{
    if (column < 0)
        return nullptr;
    if (row == -1)
        return _browser->parentForItemsInColumn(column);
    FileInfoPtr item = _browser->itemAtRow(row, column);
    return item && item->isFolder() ? item : nullptr;
}

// Runs again and again while the drag moves, so it must stay cheap and repeatable. It settles the
// target first, then whether that target takes drops, and last whether this is a copy or a move.
// With a drag from column 2, a file row in column 1 stands for the folder of column 1, while a
// file row in column 2 itself is refused.
Qt::DropAction FileWindowController::validateDrop(const QMimeData* data, int row, int column, Qt::DropActions)
{
    const bool internal = data->hasFormat(kInternalDragType);
    if ((!internal && !data->hasUrls()) || column < 0)
        return Qt::IgnoreAction;
    const bool sameColumn = internal && column == _draggedColumnIndex;
    if (row >= 0) {
        const FileInfoPtr item = _browser->itemAtRow(row, column);
        if (item && item->isFolder()) {
            // Hovering a folder lists it once, so its contents are there when the drop opens it.
            const std::string key = item->uk.value_or("");
            // The key is stored before the request goes out, so further moves over the same folder
            // do not list it again while the answer is pending. Going to another folder and back
            // does list it again.
            if (key != hoveredFolderKey_) {
                hoveredFolderKey_ = key;
                startWaiting();
                StorageServiceLogic::getFolderInfo(item, true, nullptr, guard_.wrap([this](int) {
                    _browser->reloadColumn(_browser->lastColumn());
                    stopWaiting();
                }));
            }
        } else if (!sameColumn) {
            row = -1; // a file row stands for its column's folder
        }
    }
    // Within the dragged column only a folder of that column takes the drop.
    if (sameColumn && row == -1)
        return Qt::IgnoreAction;
    const FileInfoPtr target = dropTarget(row, column);
    if (!target || refusesDrops(*target))
        return Qt::IgnoreAction;
    // Desktop files are uploaded and stay where they are, hence a copy whatever keys are held.
    if (!internal)
        return Qt::CopyAction;
    const std::vector<OptionDictionary> entries = parseDragEntries(internalTexts(data));
    // Folders are filtered out by the parser, so a drag of folders alone ends here. The check also
    // protects the calls to front() below.
    if (entries.empty())
        return Qt::IgnoreAction;
    for (const OptionDictionary& entry : entries)
        if (textOf(entry, "uk") == Path::kFavoriteFolder)
            return Qt::IgnoreAction;
    // The first entry decides for the whole drag, as it does again in dropEntries. The keys are
    // read at this moment, so pressing or releasing one during the drag can change the answer.
    if (AppDataManager::needCopyBySrc(entries.front(), *target, keyFlagsOf(QGuiApplication::keyboardModifiers())))
        return Qt::CopyAction;
    // Several entries are offered as a move without looking at each one, because dropEntries
    // leaves out those that may not be moved. A single entry has to be movable itself.
    if (entries.size() > 1)
        return Qt::MoveAction;
    return numberOf(entries.front(), "canmove") != 0 ? Qt::MoveAction : Qt::IgnoreAction;
}

// Works out the row again by the rules of validateDrop, since the view passes the raw position.
// The result says whether an operation was started, not whether it succeeded: the work goes on in
// callbacks.
bool FileWindowController::acceptDrop(const QMimeData* data, int row, int column, Qt::DropAction)
{
    if (column < 0)
        return false;
    const bool internal = data->hasFormat(kInternalDragType);
    if (row >= 0) {
        const FileInfoPtr item = _browser->itemAtRow(row, column);
        // A file row turns into its column's folder, except for an internal drag within its own
        // column. There the row stays, dropTarget finds no folder and the drop is refused.
        if (!(item && item->isFolder()) && !(internal && column == _draggedColumnIndex))
            row = -1;
    }
    const FileInfoPtr target = dropTarget(row, column);
    if (!target)
        return false;
    if (internal)
        return dropEntries(parseDragEntries(internalTexts(data)), target, column,
                           keyFlagsOf(QGuiApplication::keyboardModifiers()));
    std::vector<std::string> paths;
    // Web links and other addresses that are not local files are left out. The list may end up
    // empty, which dropLocalPaths handles.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return dropLocalPaths(paths, target, column);
}

// Starts the copy or move of entries that are already on the server. Each path that calls
// startWaiting has a callback that calls stopWaiting, and every refusal returns false before the
// waiting starts.
bool FileWindowController::dropEntries(const std::vector<OptionDictionary>& entries, const FileInfoPtr& target,
                                       int column, std::uint64_t keyFlags)
{
    if (!target || target->isReadOnly || target->uk == Path::kFavoriteFolder)
        return false;
    const std::string targetKey = target->uk.value_or("");
    std::int32_t accessFlag = 1;
    // rfind with position 0 only tests the beginning of the key, so this holds for the share root
    // and for every key that starts with it.
    if (targetKey.rfind(Path::kShareFolderRoot, 0) == 0) {
        const int answer = askOtherMayEdit();
        // Answer 2 gives up the drop. Answer 0 leaves the flag at 1, and any other answer makes it
        // 0.
        if (answer == 2)
            return false;
        accessFlag = answer == 0 ? 1 : 0;
    }
    if (entries.empty())
        return false;
    const bool copy = AppDataManager::needCopyBySrc(entries.front(), *target, keyFlags);
    auto item = [](const OptionDictionary& entry) {
        auto moved = std::make_shared<CopyMoveItem>();
        moved->uk = textOf(entry, "uk");
        moved->displayname = textOf(entry, "displayname");
        return moved;
    };
    if (copy) {
        startWaiting();
        if (entries.size() == 1) {
            StorageServiceLogic::copyFile(targetKey, textOf(entries.front(), "uk"),
                                          textOf(entries.front(), "displayname"), accessFlag,
                                          guard_.wrap([this, column](int result) {
                                              stopWaiting();
                                              if (result == 1)
                                                  refreshColumn(column);
                                          }));
        } else {
            CopyMoveItemList items;
            for (const OptionDictionary& entry : entries)
                items.push_back(item(entry));
            // The column is refreshed whatever the result, unlike after a single copy, because a
            // failed batch may still have copied some of its files.
            StorageServiceLogic::copyFiles(targetKey, items, accessFlag, guard_.wrap([this, column](int) {
                stopWaiting();
                refreshColumn(column);
            }));
        }
        return true;
    }
    if (entries.size() == 1) {
        const OptionDictionary& entry = entries.front();
        if (numberOf(entry, "canmove") != 1)
            return false;
        // A move changes both the source column and the target column, so the refresh goes to the
        // one further left: from column 1 to column 3 it is column 1.
        const int refresh = std::min<int>(column, static_cast<int>(numberOf(entry, "source")));
        startWaiting();
        StorageServiceLogic::moveFile(targetKey, textOf(entry, "uk"), textOf(entry, "displayname"), accessFlag,
                                      guard_.wrap([this, refresh](int result) {
                                          stopWaiting();
                                          if (result == 1)
                                              refreshColumn(refresh);
                                      }));
        return true;
    }
    CopyMoveItemList items;
    int refresh = column;
    for (const OptionDictionary& entry : entries) {
        // Entries that may not be moved are skipped and the rest still go. They do not influence
        // which column is refreshed either.
        if (numberOf(entry, "canmove") != 1)
            continue;
        items.push_back(item(entry));
        refresh = std::min<int>(refresh, static_cast<int>(numberOf(entry, "source")));
    }
    if (items.empty())
        return false;
    startWaiting();
    StorageServiceLogic::moveFiles(targetKey, items, accessFlag, guard_.wrap([this, refresh](int) {
        stopWaiting();
        refreshColumn(refresh);
    }));
    return true;
}

// Starts an upload in two steps: the plan is made from the local paths at once, then the target is
// listed and uploadDropped continues with the names found there. A return of true means only that
// the listing was started; the upload can still come to nothing.
bool FileWindowController::dropLocalPaths(const std::vector<std::string>& paths, const FileInfoPtr& target, int column)
{
    if (!target || target->isReadOnly || target->uk == Path::kFavoriteFolder)
        return false;
    const std::string targetKey = target->uk.value_or("");
    if (!Path::fileAreaKey(targetKey))
        return false;
    // Stays unset outside the share area and when others may not edit. Only answer 0 in the share
    // area sets it to "1".
    std::optional<std::string> editpermission;
    if (Path::isInArea(targetKey, Path::kShareFolderRoot)) {
        const int answer = askOtherMayEdit();
        if (answer == 2)
            return false;
        if (answer == 0)
            editpermission = "1";
    }
    // Items that vanished before the drop are skipped without a message; a drop of nothing but
    // links or unreadable items says why nothing goes.
    UploadPlan plan = UploadPlanner::plan(paths, targetKey);
    if (plan.sources().empty()) {
        if (const MissingItems left = plan.leftOut(); !left.empty())
            AlertView::alertWithTitle(L("download_file_failed"),
                                      L("message_upload_items_missing") + "\n" + MissingItem::summary(left));
        return false;
    }
    // The names in the target decide the question, so they are read from the server rather than
    // taken from a column that may not have been listed yet; the column's own are the fallback.
    auto listed = std::make_shared<fileInformation>();
    listed->uk = targetKey;
    listed->fileType = FileType::Folder;
    startWaiting();
    StorageServiceLogic::getFolderInfo(
        listed, true, nullptr,
        guard_.wrap([this, listed, plan = std::move(plan), editpermission, target, column](int result) mutable {
            stopWaiting();
            uploadDropped(std::move(plan), result == 1 ? listed->childrensSnapshot() : target->childrensSnapshot(),
                          editpermission, target, column);
        }));
    return true;
}

void FileWindowController::uploadDropped(UploadPlan plan, const FileInfoList& existing,
                                         const std::optional<std::string>& editpermission, const FileInfoPtr& target,
                                         int column)
{
    // Settling the conflicts marks sources as left out instead of removing them, so the loop below
    // has to filter. If none remain, no transfer is added to the panel.
    UploadNameConflicts::settle(plan, existing, false);
    // These pointers refer into the plan and hold only while this method runs. The start callback
    // below therefore captures a copy of the plan and not this list.
    std::vector<const UploadSource*> kept;
    for (const UploadSource& source : plan.sources())
        if (!source.leftOut)
            kept.push_back(&source);
    if (kept.empty())
        return;

    const std::string name = kept.size() == 1
                                 ? std::filesystem::path(kept.front()->localPath).filename().string()
                                 : LocalizedFormat::fill(L("word_items_count"), {std::to_string(kept.size())});
    // The files' sizes on disk, shown until the commands know theirs; a folder's is not known yet.
    std::uint64_t listedSize = 0;
    for (const UploadSource* source : kept) {
        std::error_code error;
        const auto size = source->isFolder ? 0 : std::filesystem::file_size(source->localPath, error);
        // One unknown size makes the whole sum unknown, which 0 stands for. Files of 100 and 250
        // bytes give 350, but a folder among them gives 0 rather than a misleading part of the
        // total.
        if (source->isFolder || error) {
            listedSize = 0;
            break;
        }
        listedSize += size;
    }
    _transfersPanel->add(
        name,
        [this, plan, editpermission, target, column](const TransferCommandListPtr& commands,
                                                     const TransferProgressObserver& observer,
                                                     TransfersPanel::Ended ended) {
            const StorageServiceLogic::TransferCallback finished = guard_.wrap(
                [this, target, column, ended](int result, const MissingItems& missing) {
                    // Whatever arrived is shown, also after a failure.
                    StorageServiceLogic::getFolderInfo(target, true, nullptr, guard_.wrap([this, target, column](int) {
                        // The user may have gone elsewhere during the upload. The column is
                        // reloaded only if it still lists the target folder.
                        if (_browser->parentForItemsInColumn(column) == target)
                            _browser->reloadColumn(column);
                    }));
                    // Results 1 and 4 end without an alert. For other results the items that were
                    // missing are named, if there were some.
                    if (result != 1 && result != 4)
                        AlertView::alertWithTitle(
                            L("download_file_failed"),
                            missing.empty() ? std::nullopt
                                            : std::optional<std::string>(L("message_upload_items_missing") + "\n" +
                                                                         MissingItem::summary(missing)));
                    // Hands the result to the panel after the listing was requested, without
                    // waiting for that listing.
                    ended(result, std::string());
                });
            for (const auto& command : StorageServiceLogic::uploadPlan(plan, editpermission, finished))
                commands->add(command, observer);
        },
        listedSize, kept.size() > 1 || kept.front()->isFolder);
}

// Qt delivers the drag events of an item view to its viewport, so the filter goes there and not on
// the view. Each call adds another filter, so one call per side list is enough.
void FileWindowController::installDragTargets()
{
    _sideView->setAcceptDrops(true);
    _sideView->viewport()->setAcceptDrops(true);
    _sideView->viewport()->installEventFilter(new SideListDragFilter(_sideView, *this));
}

void FileWindowController::sideEntryHovered(std::int32_t rootType)
{
    // Every small movement of the drag reports its entry again. Without this check the same entry
    // would be selected anew each time.
    if (rootType == hoveredSideEntry_)
        return;
    hoveredSideEntry_ = rootType;
    selectSideEntry(rootType);
}

} // namespace stowra
