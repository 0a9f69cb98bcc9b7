/*
 * Turns the mouse, context-menu and drag events of one list into calls of its function members,
 * passing row numbers instead of model indexes. The decisions lie with those functions: without
 * them, presses and double-clicks get just QListView's handling, and no drag starts or is
 * accepted. An outgoing drag passes through dragData, dragStarted and dragImage in that order. An
 * incoming one asks validateDrop on entry, on each move and again at the drop, before acceptDrop
 * does the work.
 */
#include "windows/BrowserColumnList.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "windows/BrowserColumnModel.h"

namespace stowra {

BrowserColumnList::BrowserColumnList(QWidget* parent) : QListView(parent), rows_(new BrowserColumnModel(this))
{
    setModel(rows_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Lets the view measure one row and use that size for the others, so all rows must have the
    // same height.
    setUniformItemSizes(true);
}

int BrowserColumnList::count() const { return rows_->rowCount(); }

int BrowserColumnList::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void BrowserColumnList::setCurrentRow(int row, QItemSelectionModel::SelectionFlags command)
{
    selectionModel()->setCurrentIndex(rows_->index(row, 0), command);
}

void BrowserColumnList::selectRows(const std::vector<int>& rows, bool clear)
{
    std::vector<int> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    QItemSelection selection;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t end = i;
        // Extends the run over neighbours and duplicates alike: 5, 3, 4, 4, 8 sorts to 3, 4, 4, 5,
        // 8 and makes two ranges, 3 to 5 and 8 alone.
        while (end + 1 < sorted.size() && sorted[end + 1] <= sorted[end] + 1)
            ++end;
        // The run is sorted, so checking its two ends covers the rows between. A run with an end
        // outside the list is left out whole.
        if (sorted[i] >= 0 && sorted[end] < count())
            selection.select(rows_->index(sorted[i], 0), rows_->index(sorted[end], 0));
        i = end + 1;
    }
    // One call for all ranges keeps this to a single selection change. With clear set and no rows,
    // it empties the selection.
    selectionModel()->select(selection, clear ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
}

QVariant BrowserColumnList::rowData(int row, int role) const { return rows_->index(row, 0).data(role); }

int BrowserColumnList::rowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void BrowserColumnList::mousePressEvent(QMouseEvent* event)
{
    // Called before QListView handles the press, so the callback still finds the selection as it
    // was.
    if (pressed)
        pressed(rowAt(event->position().toPoint()));
    QListView::mousePressEvent(event);
}

void BrowserColumnList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Taken before the base call, whose signals may reach code that changes the list.
    const int row = rowAt(event->position().toPoint());
    QListView::mouseDoubleClickEvent(event);
    if (doubleClicked)
        doubleClicked(row);
}

void BrowserColumnList::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu)
        contextMenu(rowAt(viewport()->mapFrom(this, event->pos())), event->globalPos());
}

void BrowserColumnList::startDrag(Qt::DropActions supportedActions)
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows follows the order of the selection, not of the list; the callbacks get the rows
    // in ascending order.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() || !dragData)
        return;
    QMimeData* data = dragData(rows);
    // No data means no drag, and dragStarted is not told of it.
    if (!data)
        return;
    if (dragStarted)
        dragStarted(rows);
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt deletes the drag object itself, so neither is
    // deleted here.
    drag->setMimeData(data);
    drag->setPixmap(dragImage(rows));
    drag->exec(supportedActions | Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

QPixmap BrowserColumnList::dragImage(const QList<int>& rows) const
{
    // The standard image: the rows' icons and names as they are drawn in the list.
    QRect bounds;
    for (int row : rows)
        bounds |= visualRect(model()->index(row, 0));
    QPixmap standard = bounds.isValid() ? viewport()->grab(bounds) : QPixmap();
    if (rows.size() < 2 || standard.isNull())
        return standard;
    // Several rows: the count above the standard image, white with a soft black shadow.
    const QString text = QStringLiteral("%1 items being dragged").arg(rows.size());
    QFont font = this->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height() + 4;
    // The 3 extra pixels hold the 1 pixel inset and the shadow's offset. A 100 by 40 image with
    // text 150 wide and 20 high gives 153 by 64.
    QPixmap composed(std::max(standard.width(), metrics.horizontalAdvance(text) + 3), standard.height() + textHeight);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.drawPixmap(0, textHeight, standard);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 160));
    // Three translucent passes at slightly different offsets overlap into a soft edge; the white
    // text must come last to lie on top.
    for (const QPointF offset : {QPointF(0.5, 0.5), QPointF(1.5, 1.5), QPointF(-0.5, 0.5)})
        painter.drawText(QPointF(1, metrics.ascent() + 2) + offset, text);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(1, metrics.ascent() + 2), text);
    return composed;
}

void BrowserColumnList::dragEnterEvent(QDragEnterEvent* event)
{
    if (validateDrop && validateDrop(event->mimeData(), rowAt(event->position().toPoint()), event->possibleActions()) !=
                            Qt::IgnoreAction)
        event->acceptProposedAction();
    else
        event->ignore();
}

void BrowserColumnList::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked on each move, because the answer may change with the row. Ignoring one move does not
    // end the drag.
    const Qt::DropAction action = validateDrop ? validateDrop(event->mimeData(), rowAt(event->position().toPoint()),
                                                              event->possibleActions())
                                               : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void BrowserColumnList::dropEvent(QDropEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    const Qt::DropAction action = validateDrop ? validateDrop(event->mimeData(), row, event->possibleActions())
                                               : Qt::IgnoreAction;
    // Validated afresh for the row under the drop. The event is accepted only if acceptDrop also
    // returns true.
    if (action != Qt::IgnoreAction && acceptDrop && acceptDrop(event->mimeData(), row, action)) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace stowra
