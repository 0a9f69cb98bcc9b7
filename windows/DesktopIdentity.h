// How the desktop knows the windowed client: the desktop file name (which ties the windows to the
// installed desktop entry and its icon, as Wayland compositors and task bars match them) and the
// window icon, taken from the icon theme and else from the icons among the resources.
//
// Thread: main thread, once the QApplication exists.
#pragma once

#include <QIcon>

namespace stowra {

class DesktopIdentity {
public:
    static void apply();
    static QIcon applicationIcon();
};

} // namespace stowra
