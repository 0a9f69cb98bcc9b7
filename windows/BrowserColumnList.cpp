#include "windows/BrowserColumnList.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

namespace stowra {

BrowserColumnList::BrowserColumnList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setUniformItemSizes(true);
}

int BrowserColumnList::rowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void BrowserColumnList::mousePressEvent(QMouseEvent* event)
{
    if (pressed)
        pressed(rowAt(event->position().toPoint()));
    QListWidget::mousePressEvent(event);
}

void BrowserColumnList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    QListWidget::mouseDoubleClickEvent(event);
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
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() || !dragData)
        return;
    QMimeData* data = dragData(rows);
    if (!data)
        return;
    if (dragStarted)
        dragStarted(rows);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QListWidgetItem* first = item(rows.front()))
        drag->setPixmap(first->icon().pixmap(32, 32));
    drag->exec(supportedActions | Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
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
    const Qt::DropAction action =
        validateDrop ? validateDrop(event->mimeData(), rowAt(event->position().toPoint()), event->possibleActions())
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
    const Qt::DropAction action =
        validateDrop ? validateDrop(event->mimeData(), row, event->possibleActions()) : Qt::IgnoreAction;
    if (action != Qt::IgnoreAction && acceptDrop && acceptDrop(event->mimeData(), row, action)) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace stowra
