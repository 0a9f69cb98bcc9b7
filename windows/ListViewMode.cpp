/*
 * Shows a folder's records as a sortable tree view without branches and reports double clicks and
 * selection changes through two callbacks. Rows are translated to records by the ListViewModel, so
 * row numbers hold only until the next sort or showFolder().
 */
#include "windows/ListViewMode.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "windows/ListViewModel.h"

namespace stowra {

ListViewMode::ListViewMode(QWidget* parent) : QTreeView(parent), rows_(new ListViewModel(this))
{
    setModel(rows_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row has the same height, so the view lays out a long list without asking each row.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(true);
    sortByColumn(ListViewModel::NameColumn, Qt::AscendingOrder);
    setColumnWidth(ListViewModel::NameColumn, 320);
    setColumnWidth(ListViewModel::SizeColumn, 100);
    setColumnWidth(ListViewModel::DateColumn, 240);
    QObject::connect(this, &QAbstractItemView::doubleClicked, this,
                     [this](const QModelIndex& index) { activateRow(index.row()); });
    // Connected after setModel(), which gives the view a new selection model; an earlier
    // connection would stay on the old one.
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (selectionChanged)
            selectionChanged();
    });
}

void ListViewMode::showFolder(const FileInfoPtr& folder, const FileInfoPtr& parent)
{
    folder_ = folder;
    parent_ = parent;
    // The ".." row needs both a folder and a parent; a null folder shows an empty list.
    rows_->setRows(folder ? folder->childrensSnapshot() : FileInfoList{}, folder && parent);
}

FileInfoPtr ListViewMode::itemAt(int row) const { return rows_->itemAt(row); }

int ListViewMode::rowCount() const { return rows_->rowCount(); }

int ListViewMode::rowOf(const FileInfoPtr& node) const
{
    for (int row = 0; row < rows_->rowCount(); ++row)
        if (node && rows_->itemAt(row) == node)
            return row;
    return -1;
}

FileInfoList ListViewMode::selectedNodes() const
{
    FileInfoList nodes;
    // A selected ".." row has no record and is left out.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (FileInfoPtr node = itemAt(index.row()))
            nodes.push_back(node);
    return nodes;
}

// Without a current row the index gives -1, for which the model returns null.
FileInfoPtr ListViewMode::currentNode() const { return itemAt(currentIndex().row()); }

void ListViewMode::activateRow(int row)
{
    // An unset callback or a row outside the list is ignored.
    if (!activated || row < 0 || row >= rows_->rowCount())
        return;
    // A copy: showing the next folder replaces parent_.
    if (rows_->isUpRow(row))
        activated(FileInfoPtr(parent_));
    else if (FileInfoPtr node = itemAt(row))
        activated(node);
}

} // namespace stowra
