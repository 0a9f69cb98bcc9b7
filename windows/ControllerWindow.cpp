/*
 * Offers two ways to close: close() and the close button pass through closeEvent, where
 * shouldClose can refuse, while closeWindow hides the window directly and skips the question. Both
 * end in willClose.
 */
#include "windows/ControllerWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace stowra {

ControllerWindow::ControllerWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void ControllerWindow::showFront()
{
    show();
    raise();
    activateWindow();
}

void ControllerWindow::showFrontCentered()
{
    // Shown first, because the window frame's size is reliable only once the window is on screen;
    // frameGeometry includes the title bar.
    showFront();
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void ControllerWindow::closeWindow()
{
    // A window already hidden returns here, so a second call does not run willClose again.
    if (!isVisible())
        return;
    hide();
    if (willClose)
        willClose();
}

void ControllerWindow::closeEvent(QCloseEvent* event)
{
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (willClose)
        willClose();
}

bool ControllerWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // An activation queued before the window was hidden again must not fill a hidden window.
    if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && didBecomeMain && isVisible())
        didBecomeMain();
    return handled;
}

void ControllerWindow::keyPressEvent(QKeyEvent* event)
{
    if (closesOnEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // close() goes through closeEvent, so shouldClose can refuse Escape too.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace stowra
