// The rows of the list view mode over the records of the folder in view: a row's texts and icon
// are made only when asked for (mostly by the paint of the rows in sight), so a folder of a
// hundred thousand entries shows in the time of a few dozen rows. Sorting reorders a table of
// indexes; ".." and then the folders stay on top whichever way a column is sorted.
//
// Thread: GUI thread only.
#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "CloudService/records/fileInformation.h"

namespace stowra {

class ListViewModel : public QAbstractTableModel {
public:
    enum Column { NameColumn, SizeColumn, DateColumn, OwnerColumn, ColumnCount };

    explicit ListViewModel(QObject* parent = nullptr);

    // Shows these records, with a ".." row first when withUp, in the order last asked for.
    void setRows(FileInfoList rows, bool withUp);
    // The record of a row; null for ".." and past the end.
    FileInfoPtr itemAt(int row) const;
    bool isUpRow(int row) const { return hasUp_ && row == 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void order();
    QVariant text(const fileInformation& item, int column) const;

    FileInfoList records_;
    std::vector<int> order_; // row (after "..") to index in records_
    bool hasUp_ = false;
    int sortColumn_ = NameColumn;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace stowra
