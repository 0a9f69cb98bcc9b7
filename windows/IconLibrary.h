// Images of the windows: the folder pictures shipped in resources/images (drawn here when a file
// is missing), the system icon for a file name's extension (the MIME database and the icon
// theme, else the platform's file icons) and pictures made from downloaded thumbnail bytes.
//
// Thread: GUI thread only (QIcon and QPixmap).
#pragma once

#include <memory>
#include <string>

#include <QIcon>

#include "operations/ThumbnailImage.h"

namespace stowra {

class IconLibrary {
public:
    // A picture of resources/images by file name, e.g. "folder_yellow_closed.png".
    static QIcon named(const std::string& fileName);
    static QIcon forFileName(const std::string& fileName);
    // The plain folder wherever one is shown (browser rows, list rows, transfers, preview): the
    // shipped yellow picture, never the icon theme's folder, which looks like another kind.
    static QIcon folder();
    // Null when the bytes do not decode.
    static QIcon fromThumbnail(const ThumbnailImagePtr& image);
    // A drawn padlock (no font or theme needed): blue for the user's own lock, red for another's.
    static QPixmap lock(bool own, int size);
    // The icon with a small padlock in its lower right corner.
    static QIcon withLockBadge(const QIcon& icon, bool own);

    // A record's thumb holds one of these (fileInformation keeps an opaque shared pointer).
    static std::shared_ptr<void> asThumb(const QIcon& icon);
    static QIcon fromThumb(const std::shared_ptr<void>& thumb);
};

} // namespace stowra
