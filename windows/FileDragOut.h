// The data of a drag that starts in the browser. Inside the window it carries the entries' keys
// under the window's own type; a file manager or the desktop asks for text/uri-list instead, and
// only then are the dragged files downloaded, each into a folder of its own under the
// application's tmp/drag-out, and offered as those copies' URLs. Folders are not offered outside.
//
// Thread: GUI thread. The download waits in a local event loop, as a drop's data is asked for
// synchronously.
#pragma once

#include <QList>
#include <QMimeData>
#include <QUrl>

#include "CloudService/records/fileInformation.h"

namespace stowra {

class FileDragOut : public QMimeData {
public:
    explicit FileDragOut(FileInfoList files);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // Downloads the files once; later asks get the same copies.
    const QList<QUrl>& localCopies() const;

    FileInfoList files_;
    mutable bool downloaded_ = false;
    mutable QList<QUrl> copies_;
};

} // namespace stowra
