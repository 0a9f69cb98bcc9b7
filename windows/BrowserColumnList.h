// One column of the ColumnBrowser: a list that tells its browser which row (or the empty area,
// row -1) the user pressed, double-clicked or asked a context menu for, and takes part in drags.
//
// Thread: GUI thread only.
#pragma once

#include <functional>

#include <QListWidget>
#include <QPixmap>

namespace stowra {

class BrowserColumnList : public QListWidget {
public:
    explicit BrowserColumnList(QWidget* parent = nullptr);

    std::function<void(int row)> pressed;
    std::function<void(int row)> doubleClicked;
    std::function<void(int row, const QPoint& globalPos)> contextMenu;
    // Drags: the rows leaving (start), and drops onto a row (-1 for the empty area).
    std::function<void(const QList<int>& rows)> dragStarted;
    std::function<Qt::DropAction(const QMimeData* data, int row, Qt::DropActions possible)> validateDrop;
    std::function<bool(const QMimeData* data, int row, Qt::DropAction action)> acceptDrop;
    std::function<QMimeData*(const QList<int>& rows)> dragData;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // What the pointer carries: the rows as drawn, with "n items being dragged" above when several.
    QPixmap dragImage(const QList<int>& rows) const;

private:
    int rowAt(const QPoint& pos) const;
};

} // namespace stowra
