// A top-level window that reports to its controller the way the controllers expect: the user's
// close button asks shouldClose (true lets it close) and then willClose; the program's own
// closeWindow() closes without asking; didBecomeMain runs each time the window is shown or
// activated.
//
// Thread: GUI thread only; the hooks run there.
#pragma once

#include <functional>

#include <QWidget>

namespace stowra {

class ControllerWindow : public QWidget {
public:
    explicit ControllerWindow(QWidget* parent = nullptr);

    std::function<bool()> shouldClose;
    std::function<void()> willClose;
    std::function<void()> didBecomeMain;
    // Escape closes the window as its close button would (secondary windows; the main and the
    // login window quit when closed, so they leave it off).
    bool closesOnEscape = false;

    // Order front, make key and centre on the screen.
    void showFrontCentered();
    // Order front and make key where it is.
    void showFront();
    // Closes without asking; willClose runs when the window was on screen.
    void closeWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace stowra
