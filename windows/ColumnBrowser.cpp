/*
 * Shows a path through the tree as a strip of lists, where each selection decides what stands to
 * its right. A selection change reaches selectionChanged, which closes the later columns and the
 * preview, opens a folder's column or a file's preview, and then tells the owner through
 * selectionDidChange. The splitter's order is fixed as the columns, then the preview if there is
 * one, then the filler, and layOutStrip and the insert positions depend on it. filling_ mutes the
 * selection signals while the code itself changes rows or selection.
 */
#include "windows/ColumnBrowser.h"

#include <QSplitter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "windows/BrowserColumnList.h"
#include "windows/BrowserColumnModel.h"
#include "windows/FileDataBrowserCell.h"

namespace stowra {
namespace {
// The least room the preview takes.
constexpr int kPreviewWidth = 260;
} // namespace

ColumnBrowser::ColumnBrowser(QWidget* parent) : QScrollArea(parent)
{
    // A splitter, so that the user can drag the border between two columns; the strip is at
    // least as wide as its columns want, and the scroll area scrolls when the window is narrower.
    strip_ = new QSplitter(Qt::Horizontal);
    strip_->setChildrenCollapsible(false);
    strip_->setHandleWidth(3);
    // Takes the room right of the last column while no preview does.
    filler_ = new QWidget;
    strip_->addWidget(filler_);
    setWidget(strip_);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(strip_, &QSplitter::splitterMoved, this, [this] {
        // Remember what the user chose for the columns that are open; new columns take it too.
        const QList<int> sizes = strip_->sizes();
        // Sizes come in splitter order, so the first columnCount() entries are the columns. With
        // two columns open, sizes of 300, 180 and 500 store 300 and 180 and leave out the filler's
        // 500.
        for (int column = 0; column < columnCount() && column < sizes.size(); ++column) {
            if (static_cast<int>(userWidths_.size()) <= column)
                userWidths_.resize(column + 1, 0);
            userWidths_[column] = sizes[column];
        }
        layOutStrip();
    });
}

void ColumnBrowser::setUserColumnWidths(std::vector<int> widths)
{
    userWidths_ = std::move(widths);
    layOutStrip();
}

// Two columns of 220 with handles of 3 want 446. In a viewport of 1000 without a preview, the
// filler gets the remaining 554. A preview whose hint is below 260 raises the wanted width to 706;
// in a viewport of 600 the preview then gets 706 - 446 = 260, and the area scrolls.
void ColumnBrowser::layOutStrip()
{
    QList<int> sizes;
    int wanted = 0;
    for (int column = 0; column < columnCount(); ++column) {
        sizes.push_back(currentWidthOf(column));
        wanted += sizes.back() + strip_->handleWidth();
    }
    int previewWidth = 0;
    if (preview_) {
        previewWidth = std::max(preview_->minimumSizeHint().width(), kPreviewWidth);
        wanted += previewWidth;
    }
    strip_->setMinimumWidth(wanted);
    // The preview takes whatever room is left, so that long details are not cut; without one the
    // room stays empty.
    const int rest = std::max(viewport()->width(), wanted) - (wanted - previewWidth);
    if (preview_)
        sizes.push_back(rest);
    filler_->setVisible(!preview_);
    // The hidden filler still has its place in the splitter, so it needs an entry. Without one,
    // the list would not match the widgets that setSizes assigns it to.
    sizes.push_back(preview_ ? 0 : rest);
    // Columns get stretch 0, so extra room goes to the preview or the filler and leaves the column
    // widths alone.
    for (int i = 0; i < strip_->count(); ++i)
        strip_->setStretchFactor(i, i >= columnCount() ? 1 : 0);
    strip_->setSizes(sizes);
}

int ColumnBrowser::currentWidthOf(int column) const
{
    if (column < static_cast<int>(userWidths_.size()) && userWidths_[column] > 0)
        return userWidths_[column];
    return widthOf(column);
}

void ColumnBrowser::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layOutStrip();
}

// Starts over from the root without calling selectionDidChange. A missing rootItem hook or a null
// root gives one empty column.
void ColumnBrowser::loadColumnZero()
{
    truncateAfter(-1);
    hidePreview();
    clickedRow_ = -1;
    clickedColumn_ = -1;
    addColumn(rootItem ? rootItem() : nullptr);
}

void ColumnBrowser::addColumn(const FileInfoPtr& parent)
{
    Column column;
    column.parent = parent;
    column.view = new BrowserColumnList;
    column.view->setItemDelegate(new FileDataBrowserCell(column.view));
    column.view->setMinimumWidth(kMinimumColumnWidth);
    column.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BrowserColumnList* view = column.view;
    columns_.push_back(std::move(column));
    // columns_ already counts the new column, so this index lies right after the older columns.
    // The third column goes in at 2 and pushes the filler to 3.
    strip_->insertWidget(columnCount() - 1, view);

    // The hooks look up the column when they run. A view already taken out of columns_ but still
    // waiting for deletion yields -1, which selectionChanged ignores.
    view->pressed = [this, view](int row) { setClicked(row, columnOf(view)); };
    view->doubleClicked = [this, view](int row) {
        setClicked(row, columnOf(view));
        if (doubleAction)
            doubleAction();
    };
    view->contextMenu = [this, view](int row, const QPoint& global) {
        setClicked(row, columnOf(view));
        if (contextMenu)
            contextMenu(global);
    };
    view->dragData = [this, view](const QList<int>& rows) -> QMimeData* {
        if (!dragData)
            return nullptr;
        return dragData(columnOf(view), std::vector<int>(rows.begin(), rows.end()));
    };
    view->validateDrop = [this, view](const QMimeData* data, int row, Qt::DropActions possible) {
        return validateDrop ? validateDrop(data, row, columnOf(view), possible) : Qt::IgnoreAction;
    };
    view->acceptDrop = [this, view](const QMimeData* data, int row, Qt::DropAction action) {
        return acceptDrop && acceptDrop(data, row, columnOf(view), action);
    };
    view->rows().setDresser([this, view](BrowserCell& cell, const FileInfoPtr& item, int row) {
        if (willDisplayCell)
            willDisplayCell(cell, item, row, columnOf(view));
    });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [this, view] {
        if (!filling_)
            selectionChanged(columnOf(view));
    });
    fillColumn(lastColumn());
    // The scroll bar's maximum follows the new strip width only once the layout has been applied,
    // so the scrolling below waits for the next turn of the event loop.
    layOutStrip();
    // Keep the newest column in sight.
    QTimer::singleShot(0, this, [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); });
}

// Keeps columns 0 to column and removes the rest from the right; -1 removes them all. The preview
// is left to hidePreview.
void ColumnBrowser::truncateAfter(int column)
{
    while (columnCount() > column + 1) {
        BrowserColumnList* view = columns_.back().view;
        columns_.pop_back();
        view->hide();
        view->setParent(nullptr); // out of the splitter now, so its sizes match the columns
        // Deletion is put off because the call can come from a hook of this very view, for example
        // a doubleAction that leads to loadColumnZero.
        view->deleteLater();
    }
    layOutStrip();
    if (clickedColumn_ > column) {
        clickedColumn_ = -1;
        clickedRow_ = -1;
    }
}

void ColumnBrowser::fillColumn(int column)
{
    Column& c = columns_[column];
    // The model reset drops the selection; the flag keeps that from being taken for a choice by
    // the user, which would close the columns to the right.
    filling_ = true;
    // Each row takes its cell (the name as title and, for a long name cut in its cell, as
    // tooltip) when it is first drawn.
    c.view->rows().setRows(c.parent ? c.parent->childrensSnapshot() : FileInfoList{});
    filling_ = false;
}

// Rows are found again by key because their indexes may shift. If the selected record was at row 4
// and a new one now sorts before it, the record is selected at row 5 and its folder column opens
// again.
void ColumnBrowser::reloadColumn(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    BrowserColumnModel& model = columns_[column].view->rows();
    std::unordered_set<std::string> selectedKeys;
    // The keys must be read before fillColumn, which replaces the records that these row numbers
    // refer to.
    for (int row : selectedRowsInColumn(column))
        selectedKeys.insert(model.itemAt(row)->uk.value_or(""));
    // If nothing was open to the right, there is nothing to rebuild, and a selection that survives
    // is restored without telling the owner.
    const bool hadFollowers = column < lastColumn() || preview_;
    fillColumn(column);
    std::vector<int> reselected;
    if (!selectedKeys.empty())
        for (int row = 0; row < model.rowCount(); ++row)
            if (selectedKeys.count(model.itemAt(row)->uk.value_or("")))
                reselected.push_back(row);
    // Restored silently, so that selectionChanged runs at most once, from the explicit call below.
    filling_ = true;
    columns_[column].view->selectRows(reselected, false);
    filling_ = false;
    if (!reselected.empty() && hadFollowers)
        selectionChanged(column);
    else if (reselected.empty()) {
        // The selected item went (deleted, renamed): nothing it opened may stay on show.
        truncateAfter(column);
        hidePreview();
    }
}

void ColumnBrowser::reloadRow(int row, int column)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[column].view->rows().redress(row);
}

FileInfoPtr ColumnBrowser::parentForItemsInColumn(int column) const
{
    if (column < 0 || column >= columnCount())
        return nullptr;
    return columns_[column].parent;
}

FileInfoPtr ColumnBrowser::itemAtRow(int row, int column) const
{
    if (column < 0 || column >= columnCount())
        return nullptr;
    return columns_[column].view->rows().itemAt(row);
}

int ColumnBrowser::rowCountInColumn(int column) const
{
    return column >= 0 && column < columnCount() ? columns_[column].view->count() : 0;
}

std::vector<int> ColumnBrowser::selectedRowsInColumn(int column) const
{
    std::vector<int> rows;
    if (column < 0 || column >= columnCount())
        return rows;
    // Ranges come in the order they were selected, hence the sort: 7 to 8 followed by 2 is
    // returned as 2, 7, 8.
    for (const QItemSelectionRange& range : columns_[column].view->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ColumnBrowser::selectedRowInColumn(int column) const
{
    const std::vector<int> rows = selectedRowsInColumn(column);
    return rows.size() == 1 ? rows.front() : -1;
}

void ColumnBrowser::selectRow(int row, int column)
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= columns_[column].view->count())
        return;
    BrowserColumnList* view = columns_[column].view;
    // The signal is muted and selectionChanged called directly, so the folder opens even when the
    // row was already selected and no signal would come.
    filling_ = true;
    view->selectRows({row}, true);
    // NoUpdate moves the current row, from which the keyboard continues, without touching the
    // selection just made.
    view->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    filling_ = false;
    selectionChanged(column);
}

void ColumnBrowser::setClicked(int row, int column)
{
    clickedRow_ = row;
    clickedColumn_ = column;
}

BrowserColumnList* ColumnBrowser::columnView(int column) const
{
    return column >= 0 && column < columnCount() ? columns_[column].view : nullptr;
}

int ColumnBrowser::widthOf(int column) const { return columnWidth ? columnWidth(column) : kColumnWidth; }

int ColumnBrowser::columnOf(const BrowserColumnList* view) const
{
    for (int column = 0; column < columnCount(); ++column)
        if (columns_[column].view == view)
            return column;
    return -1;
}

// The view is detached and not deleted, so its provider can hand it out again. While it is shown,
// it is a child of the strip and would be destroyed with it.
void ColumnBrowser::hidePreview()
{
    if (!preview_)
        return;
    preview_->hide();
    preview_->setParent(nullptr);
    preview_ = nullptr;
    layOutStrip();
}

// An empty or multiple selection only closes what stood to the right. The owner is told in each
// case, once the strip has its new columns.
void ColumnBrowser::selectionChanged(int column)
{
    if (column < 0)
        return;
    const std::vector<int> rows = selectedRowsInColumn(column);
    truncateAfter(column);
    hidePreview();
    if (rows.size() == 1) {
        const FileInfoPtr item = itemAtRow(rows.front(), column); // addColumn grows columns_
        if (item->isFolder()) {
            addColumn(item);
        } else if (previewViewForLeafItem) {
            if (QWidget* view = previewViewForLeafItem(item)) {
                preview_ = view;
                // This index lies after the last column and before the filler, where layOutStrip
                // expects the preview.
                strip_->insertWidget(columnCount(), view);
                // A view that hidePreview hid earlier stays hidden when it is inserted again, so
                // it has to be shown explicitly.
                view->show();
                layOutStrip();
            }
        }
    }
    if (selectionDidChange)
        selectionDidChange(column, rows);
}

} // namespace stowra
