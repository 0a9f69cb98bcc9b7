// One column of the ColumnBrowser: a list over its own BrowserColumnModel that tells its browser
// which row (or the empty area, row -1) the user pressed, double-clicked or asked a context menu
// for, and takes part in drags.
//
// Thread: GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QItemSelectionModel>
#include <QListView>
#include <QPixmap>

namespace stowra {

class BrowserColumnModel;

class BrowserColumnList : public QListView {
public:
    explicit BrowserColumnList(QWidget* parent = nullptr);

    BrowserColumnModel& rows() const { return *rows_; }
    int count() const;
    // The keyboard's row; -1 when none.
    int currentRow() const;
    void setCurrentRow(int row, QItemSelectionModel::SelectionFlags command);
    // Adds the rows to the selection (replaces it when clear is true), in as few ranges as they make.
    void selectRows(const std::vector<int>& rows, bool clear);
    // The value a row shows for an item role (its title, tooltip, colour).
    QVariant rowData(int row, int role) const;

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

    BrowserColumnModel* rows_;
};

} // namespace stowra
