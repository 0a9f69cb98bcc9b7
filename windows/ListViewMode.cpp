#include "windows/ListViewMode.h"

#include <QHeaderView>

#include "app/AppDataManager.h"
#include "app/NaturalOrder.h"
#include "platform/LocalizedStrings.h"
#include "windows/FileWindowController.h"
#include "windows/IconLibrary.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

constexpr int kNodeRole = Qt::UserRole + 7;
constexpr int kSortRole = Qt::UserRole + 8;

enum Column { NameColumn, SizeColumn, DateColumn, OwnerColumn };

// Folders first, then by the column's own key: names naturally, sizes by value.
class ListRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const bool up = treeWidget() && treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        // ".." and folders stay on top whichever way the list is sorted.
        const int rank = data(0, kSortRole).toInt(), otherRank = other.data(0, kSortRole).toInt();
        if (rank != otherRank)
            return up ? rank < otherRank : rank > otherRank;
        if (column == SizeColumn)
            return data(SizeColumn, kSortRole).toULongLong() < other.data(SizeColumn, kSortRole).toULongLong();
        return NaturalOrder::less(text(column).toStdString(), other.text(column).toStdString());
    }
};

} // namespace

ListViewMode::ListViewMode(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderLabels(
        {qkey("word_column_name"), qkey("word_column_size"), qkey("word_column_date"), qkey("word_column_owner")});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    sortByColumn(NameColumn, Qt::AscendingOrder);
    setColumnWidth(NameColumn, 320);
    setColumnWidth(SizeColumn, 100);
    setColumnWidth(DateColumn, 200);
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row, int) {
        if (!activated)
            return;
        // A copy: showing the next folder replaces parent_.
        if (row->data(0, kSortRole).toInt() == 0)
            activated(FileInfoPtr(parent_));
        else if (FileInfoPtr node = itemAt(indexOfTopLevelItem(row)))
            activated(node);
    });
}

void ListViewMode::showFolder(const FileInfoPtr& folder, const FileInfoPtr& parent)
{
    folder_ = folder;
    parent_ = parent;
    nodes_.clear();
    clear();
    if (!folder)
        return;
    setSortingEnabled(false);
    if (parent) {
        auto* up = new ListRow(this, QStringList{QStringLiteral("..")});
        up->setIcon(NameColumn, IconLibrary::named("folder_yellow_closed.png"));
        up->setData(0, kSortRole, 0);
    }
    for (const FileInfoPtr& child : folder->childrensSnapshot()) {
        const QString size = child->isFile() ? QString::fromStdString(AppDataManager::formatFileSize(
                                                   static_cast<std::int64_t>(child->fileSize)))
                                             : QString();
        const std::string owner = child->ownername.value_or(child->authorname.value_or(child->owner.value_or("")));
        auto* row = new ListRow(
            this, QStringList{
                      QString::fromStdString(FileWindowController::displayTitle(child->displayName.value_or(""))), size,
                      QString::fromStdString(child->lastModifiedTime.value_or("")), QString::fromStdString(owner)});
        row->setIcon(NameColumn, child->isFolder() ? IconLibrary::named("folder_yellow_closed.png")
                                                   : IconLibrary::forFileName(child->displayName.value_or("")));
        row->setData(0, kSortRole, child->isFolder() ? 1 : 2);
        row->setData(SizeColumn, kSortRole, QVariant::fromValue<qulonglong>(child->fileSize));
        row->setData(0, kNodeRole, static_cast<qulonglong>(nodes_.size()));
        nodes_.push_back(child);
    }
    setSortingEnabled(true);
}

FileInfoPtr ListViewMode::itemAt(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || item->data(0, kSortRole).toInt() == 0)
        return nullptr;
    const auto index = item->data(0, kNodeRole).toULongLong();
    return index < nodes_.size() ? nodes_[index] : nullptr;
}

FileInfoList ListViewMode::selectedNodes() const
{
    FileInfoList nodes;
    for (QTreeWidgetItem* item : selectedItems())
        if (FileInfoPtr node = itemAt(indexOfTopLevelItem(item)))
            nodes.push_back(node);
    return nodes;
}

} // namespace stowra
