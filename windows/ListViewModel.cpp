#include "windows/ListViewModel.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <string_view>

#include "CloudService/formats/HttpDate.h"
#include "app/AppDataManager.h"
#include "app/NaturalOrder.h"
#include "platform/LocalizedStrings.h"
#include "windows/FileWindowController.h"
#include "windows/IconLibrary.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

std::string_view ownerOf(const fileInformation& item)
{
    if (item.ownername)
        return *item.ownername;
    if (item.authorname)
        return *item.authorname;
    return item.owner ? std::string_view(*item.owner) : std::string_view();
}

// The shown title without a copy: a bookmark's name without its suffix.
std::string_view titleOf(const fileInformation& item)
{
    if (!item.displayName)
        return {};
    std::string_view name = *item.displayName;
    for (std::string_view suffix : {std::string_view(".folder.fvrt"), std::string_view(".fvrt")})
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return name.substr(0, name.size() - suffix.size());
    return name;
}

// Negative, zero or positive as a sorts before, with or after b in the column's key, ascending.
int compareIn(int column, const fileInformation& a, const fileInformation& b)
{
    switch (column) {
    case ListViewModel::SizeColumn:
        return a.fileSize < b.fileSize ? -1 : a.fileSize > b.fileSize ? 1 : 0;
    case ListViewModel::OwnerColumn:
        return NaturalOrder::compareLoosely(ownerOf(a), ownerOf(b));
    default:
        return NaturalOrder::compareLoosely(titleOf(a), titleOf(b));
    }
}

// Between records whose keys are equal: the same whichever way the column is sorted, so that
// "A.txt" and "a.txt" do not swap places when the order is turned round. Sizes and dates leave
// ties in the listing's order, which is by name.
int breakTieIn(int column, const fileInformation& a, const fileInformation& b)
{
    switch (column) {
    case ListViewModel::OwnerColumn:
        return NaturalOrder::breakTie(ownerOf(a), ownerOf(b));
    case ListViewModel::NameColumn:
        return NaturalOrder::breakTie(titleOf(a), titleOf(b));
    default:
        return 0;
    }
}

} // namespace

ListViewModel::ListViewModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListViewModel::setRows(FileInfoList rows, bool withUp)
{
    beginResetModel();
    records_ = std::move(rows);
    hasUp_ = withUp;
    order();
    endResetModel();
}

void ListViewModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> recordAt; // what each persistent index pointed at: -1 for "..", -2 for nothing
    recordAt.reserve(before.size());
    for (const QModelIndex& index : before) {
        const int row = index.row() - (hasUp_ ? 1 : 0);
        recordAt.push_back(row < 0 ? -1 : row < static_cast<int>(order_.size()) ? order_[row] : -2);
    }
    sortColumn_ = column;
    sortOrder_ = order;
    this->order();
    // Selections and the current row follow their records to where the sort put them.
    std::vector<int> rowOf(records_.size());
    for (std::size_t row = 0; row < order_.size(); ++row)
        rowOf[order_[row]] = static_cast<int>(row) + (hasUp_ ? 1 : 0);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int record = recordAt[i];
        after.push_back(record == -2   ? QModelIndex()
                        : record == -1 ? index(0, before[i].column())
                                       : index(rowOf[record], before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ListViewModel::order()
{
    order_.resize(records_.size());
    std::iota(order_.begin(), order_.end(), 0);
    const int column = sortColumn_;
    const bool up = sortOrder_ == Qt::AscendingOrder;
    // Dates sort by the time they name, read once per record rather than once per comparison;
    // one that does not read sorts first.
    std::vector<std::int64_t> when;
    if (column == DateColumn) {
        when.reserve(records_.size());
        for (const FileInfoPtr& record : records_) {
            const auto time = HttpDate::parse(record->lastModifiedTime.value_or(""));
            when.push_back(time ? std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count()
                                : std::numeric_limits<std::int64_t>::min());
        }
    }
    const auto sortsBefore = [&](int a, int b, bool ascending) {
        const fileInformation& x = *records_[a];
        const fileInformation& y = *records_[b];
        // Folders on top either way.
        if (x.isFolder() != y.isFolder())
            return x.isFolder();
        const int c = column == DateColumn ? (when[a] < when[b]   ? -1
                                              : when[a] > when[b] ? 1
                                                                  : 0)
                                           : compareIn(column, x, y);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return breakTieIn(column, x, y) < 0;
    };
    const auto before = [&](int a, int b) { return sortsBefore(a, b, up); };
    // A listing arrives folders first and by name: then there is nothing to move.
    if (std::is_sorted(order_.begin(), order_.end(), before))
        return;
    // Names the other way round: the folders and the files are each reversed, which is the order
    // asked for unless names tied (differing in case alone, say), whose tie-break does not turn.
    if (column == NameColumn &&
        std::is_sorted(order_.begin(), order_.end(), [&](int a, int b) { return sortsBefore(a, b, !up); })) {
        const auto files = std::find_if(order_.begin(), order_.end(), [&](int i) { return !records_[i]->isFolder(); });
        std::reverse(order_.begin(), files);
        std::reverse(files, order_.end());
        if (std::is_sorted(order_.begin(), order_.end(), before))
            return;
        std::iota(order_.begin(), order_.end(), 0);
    }
    std::stable_sort(order_.begin(), order_.end(), before);
}

FileInfoPtr ListViewModel::itemAt(int row) const
{
    const int at = row - (hasUp_ ? 1 : 0);
    return at >= 0 && at < static_cast<int>(order_.size()) ? records_[order_[at]] : nullptr;
}

int ListViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(order_.size()) + (hasUp_ ? 1 : 0);
}

int ListViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ListViewModel::text(const fileInformation& item, int column) const
{
    switch (column) {
    case NameColumn:
        return QString::fromStdString(FileWindowController::displayTitle(item.displayName.value_or("")));
    case SizeColumn:
        // A folder's size is not listed.
        return item.isFile()
                   ? QString::fromStdString(AppDataManager::formatFileSize(static_cast<std::int64_t>(item.fileSize)))
                   : QString();
    case DateColumn:
        return QString::fromStdString(item.lastModifiedTime.value_or(""));
    case OwnerColumn: {
        const std::string_view owner = ownerOf(item);
        return QString::fromUtf8(owner.data(), static_cast<qsizetype>(owner.size()));
    }
    }
    return {};
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool nameColumn = index.column() == NameColumn;
    if (isUpRow(index.row())) {
        if (role == Qt::DisplayRole && nameColumn)
            return QStringLiteral("..");
        if (role == Qt::DecorationRole && nameColumn)
            return IconLibrary::folder();
        return {};
    }
    const FileInfoPtr item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(*item, index.column());
    case Qt::DecorationRole:
        if (!nameColumn)
            return {};
        return item->isFolder() ? IconLibrary::folder() : IconLibrary::forFileName(item->displayName.value_or(""));
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const keys[] = {"word_column_name", "word_column_size", "word_column_date", "word_column_owner"};
    return section >= 0 && section < ColumnCount ? qkey(keys[section]) : QVariant();
}

} // namespace stowra
