// A controller of a window opened on demand (settings, web link). The application delegate keeps
// such controllers alive in its windowControllers list until their window closes.
//
// Thread: GUI thread only.
#pragma once

namespace stowra {

class ControllerWindow;

class WindowController {
public:
    virtual ~WindowController() = default;
    virtual ControllerWindow* window() = 0;
};

} // namespace stowra
