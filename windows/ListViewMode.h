// The second view mode of the file window: the folder in view as one list with name, size,
// modification date and owner columns, sortable by each. Double-clicking a folder enters it;
// the first row, "..", leads back to the folder above. The rows come from a model over the
// folder's records, so a large folder opens without making a row per entry.
//
// Thread: GUI thread.
#pragma once

#include <functional>

#include "CloudService/records/fileInformation.h"

#include <QTreeView>

namespace stowra {

class ListViewModel;

class ListViewMode : public QTreeView {
public:
    explicit ListViewMode(QWidget* parent = nullptr);

    // Shows the folder's children; parent (may be null) is where ".." leads.
    void showFolder(const FileInfoPtr& folder, const FileInfoPtr& parent);
    FileInfoPtr folder() const { return folder_; }
    // The record of a row as shown now; null for ".." and past the end.
    FileInfoPtr itemAt(int row) const;
    int rowCount() const;
    // The row showing the record, or -1.
    int rowOf(const FileInfoPtr& node) const;
    FileInfoList selectedNodes() const;
    // The record of the current row: the one clicked last or moved to with the keys.
    FileInfoPtr currentNode() const;
    // Acts on a row as a double click does.
    void activateRow(int row);

    // A double-clicked row: a folder to enter (or ".."'s folder), or a file to open.
    std::function<void(const FileInfoPtr& node)> activated;
    // The selection changed.
    std::function<void()> selectionChanged;

private:
    ListViewModel* rows_;
    FileInfoPtr folder_;
    FileInfoPtr parent_;
};

} // namespace stowra
