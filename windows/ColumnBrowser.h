// The column browser over the remote tree: column 0 shows the root item's children, and selecting
// one folder opens a column with its children to the right; selecting one file shows the preview
// view after the last column. The browser only shows what the records' child lists hold; its
// owner fills them (listing) and calls reloadColumn. Rows map to the child list as it was when the
// column was last loaded; a row is dressed (willDisplayCell) only when it is first drawn or asked
// for, so the size of a folder costs little more than its records.
//
// Thread: GUI thread only; every hook runs there.
#pragma once

#include <functional>
#include <vector>

#include <QScrollArea>

#include "CloudService/records/fileInformation.h"

class QSplitter;
class QMimeData;

namespace stowra {

class BrowserCell;
class BrowserColumnList;

class ColumnBrowser : public QScrollArea {
    Q_OBJECT

public:
    // A column's width unless columnWidth or the user says otherwise, and the narrowest a user may
    // drag one.
    static constexpr int kColumnWidth = 220;
    static constexpr int kMinimumColumnWidth = 100;

    explicit ColumnBrowser(QWidget* parent = nullptr);

    // Data source and delegate.
    std::function<FileInfoPtr()> rootItem;
    std::function<void(BrowserCell& cell, const FileInfoPtr& item, int row, int column)> willDisplayCell;
    // After the user (or selectRow) changed the selection of a column; the column for a single
    // selected folder is already open.
    std::function<void(int column, const std::vector<int>& rows)> selectionDidChange;
    // The view shown beside a single selected file; the browser takes it into its strip.
    std::function<QWidget*(const FileInfoPtr& item)> previewViewForLeafItem;
    std::function<void()> doubleAction;
    // The initial width of a column; unset: 220 points. The user may drag it wider or narrower.
    std::function<int(int column)> columnWidth;
    std::function<void(const QPoint& globalPos)> contextMenu;
    // Drag and drop, per column.
    std::function<QMimeData*(int column, const std::vector<int>& rows)> dragData;
    std::function<Qt::DropAction(const QMimeData* data, int row, int column, Qt::DropActions possible)> validateDrop;
    std::function<bool(const QMimeData* data, int row, int column, Qt::DropAction action)> acceptDrop;

    // Invokable: a preview view asks its browser by name to reload.
    Q_INVOKABLE void loadColumnZero();
    // The widths the user dragged columns to, by column index (0: not dragged), kept across the
    // columns that open and close; set them back at the next start.
    const std::vector<int>& userColumnWidths() const { return userWidths_; }
    void setUserColumnWidths(std::vector<int> widths);
    // Reads the column's child list again and keeps the selection of rows whose key is still
    // there; the columns after it close and a single selected folder opens again.
    void reloadColumn(int column);
    // Dresses one row again (a thumbnail arrived).
    void reloadRow(int row, int column);

    int columnCount() const { return static_cast<int>(columns_.size()); }
    // -1 when nothing is loaded.
    int lastColumn() const { return columnCount() - 1; }
    FileInfoPtr parentForItemsInColumn(int column) const;
    FileInfoPtr itemAtRow(int row, int column) const;
    int rowCountInColumn(int column) const;
    std::vector<int> selectedRowsInColumn(int column) const;
    // -1 when none or several.
    int selectedRowInColumn(int column) const;
    // Selects one row as a click would, opening a folder's column.
    void selectRow(int row, int column);
    // The row and column of the last press, double click or context menu; row -1 for the empty
    // area of a column, column -1 when nothing was clicked.
    int clickedRow() const { return clickedRow_; }
    int clickedColumn() const { return clickedColumn_; }
    void setClicked(int row, int column);
    BrowserColumnList* columnView(int column) const;

private:
    struct Column {
        FileInfoPtr parent;
        BrowserColumnList* view = nullptr;
    };

    void addColumn(const FileInfoPtr& parent);
    void truncateAfter(int column);
    void fillColumn(int column);
    void selectionChanged(int column);
    void hidePreview();
    int columnOf(const BrowserColumnList* view) const;
    int widthOf(int column) const;

    // Sizes the columns (as the user dragged them, else their width) and gives the rest of the
    // room to the preview or the last column.
    void layOutStrip();
    int currentWidthOf(int column) const;
    void resizeEvent(QResizeEvent* event) override;

    std::vector<Column> columns_;
    QSplitter* strip_;
    QWidget* filler_;
    // Widths the user dragged columns to, by column index; 0: not dragged.
    std::vector<int> userWidths_;
    QWidget* preview_ = nullptr;
    int clickedRow_ = -1;
    int clickedColumn_ = -1;
    bool filling_ = false;
};

} // namespace stowra
