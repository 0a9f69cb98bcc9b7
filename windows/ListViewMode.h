// The second view mode of the file window: the folder in view as one list with name, size,
// modification date and owner columns, sortable by each. Double-clicking a folder enters it;
// the first row, "..", leads back to the folder above.
//
// Thread: GUI thread.
#pragma once

#include <functional>

#include "CloudService/records/fileInformation.h"

#include <QTreeWidget>

namespace stowra {

class ListViewMode : public QTreeWidget {
public:
    explicit ListViewMode(QWidget* parent = nullptr);

    // Shows the folder's children; parent (may be null) is where ".." leads.
    void showFolder(const FileInfoPtr& folder, const FileInfoPtr& parent);
    FileInfoPtr folder() const { return folder_; }
    FileInfoPtr itemAt(int row) const;
    FileInfoList selectedNodes() const;

    // A double-clicked row: a folder to enter (or ".."'s folder), or a file to open.
    std::function<void(const FileInfoPtr& node)> activated;

private:
    FileInfoPtr folder_;
    FileInfoPtr parent_;
    FileInfoList nodes_; // the rows' records, by the index each row keeps
};

} // namespace stowra
