/*
 * Owns the windows and the menu of the application and takes them from launch to quit. The fixed
 * windows are created at launch and live as long as the delegate, while further controllers join a
 * list and leave it when they are removed. Other code reaches the delegate through shared(), which
 * is null before one exists and after it is gone.
 */
#include "windows/GuiAppDelegate.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMetaObject>

#include "operations/StorageServiceLogic.h"
#include "windows/ApplicationMenu.h"
#include "windows/ControllerWindow.h"
#include "windows/DesktopOpener.h"
#include "windows/DeviceIDWindowController.h"
#include "windows/FileWindowController.h"
#include "windows/LoginWindowController.h"
#include "windows/NetPrintListWindowController.h"
#include "windows/TransferCountSetting.h"

namespace stowra {
namespace {
GuiAppDelegate* current = nullptr;
}

GuiAppDelegate::GuiAppDelegate(AppDataManager& data) : data_(data), core_(data) { current = this; }

GuiAppDelegate::~GuiAppDelegate()
{
    // Further windows go first and the menu last, after the file window that shows its bar. core_
    // is a member and so outlives them all.
    windowControllers_.clear();
    loginWindow_.reset();
    deviceWindow_.reset();
    printWindow_.reset();
    fileWindow_.reset();
    menu_.reset();
    // Another delegate may have registered itself since, and its entry must survive.
    if (current == this)
        current = nullptr;
}

GuiAppDelegate* GuiAppDelegate::shared() { return current; }

void GuiAppDelegate::applicationDidFinishLaunching()
{
    core_.applicationDidFinishLaunching();
    TransferCountSetting().apply();
    fileWindow_ = std::make_unique<FileWindowController>(*this);
    printWindow_ = std::make_unique<NetPrintListWindowController>(data_);
    deviceWindow_ = std::make_unique<DeviceIDWindowController>(*this);
    menu_ = std::make_unique<ApplicationMenu>(*this);
    // Needs both the file window and the menu, so it comes after their creation.
    fileWindow_->window()->layout()->setMenuBar(menu_->bar());
    ApplicationMenu::replaceProductWord(*menu_->bar(), QApplication::applicationName());
    loginWindow_ = std::make_unique<LoginWindowController>(*this);
    loginWindow_->awakeFromNib();
}

void GuiAppDelegate::applicationWillTerminate() { core_.applicationWillTerminate(); }

void GuiAppDelegate::showHelp() { DesktopOpener::open(AppDelegate::helpPageAddress()); }

// The list owns the controller. The returned pointer is valid until removeWindowController is
// called for it.
WindowController* GuiAppDelegate::addWindowController(std::unique_ptr<WindowController> controller)
{
    windowControllers_.push_back(std::move(controller));
    return windowControllers_.back().get();
}

void GuiAppDelegate::removeWindowController(WindowController* controller)
{
    for (auto it = windowControllers_.begin(); it != windowControllers_.end(); ++it) {
        if (it->get() != controller)
            continue;
        // Released before the erase so that the entry's removal does not delete the controller.
        // The deletion is queued because the call may come from the controller's own window while
        // it closes. An unknown pointer changes nothing.
        WindowController* leaving = it->release();
        windowControllers_.erase(it);
        QMetaObject::invokeMethod(
            qApp, [leaving] { delete leaving; }, Qt::QueuedConnection);
        return;
    }
}

// The file window is preferred while it is visible, otherwise the login window is used. Before
// launch neither exists and nothing happens.
void GuiAppDelegate::raiseFrontWindow()
{
    ControllerWindow* window = fileWindow_ && fileWindow_->window() && fileWindow_->window()->isVisible()
                                   ? fileWindow_->window()
                               : loginWindow_ ? loginWindow_->window()
                                              : nullptr;
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->showFront();
}

void GuiAppDelegate::closeAllWindows()
{
    // Copies: closing a window removes its controller from the list.
    std::vector<WindowController*> opened;
    for (const auto& controller : windowControllers_)
        opened.push_back(controller.get());
    for (WindowController* controller : opened)
        if (ControllerWindow* window = controller->window())
            window->closeWindow();
    if (loginWindow_)
        loginWindow_->closeAllWindows();
    if (fileWindow_)
        fileWindow_->window()->closeWindow();
    if (deviceWindow_)
        deviceWindow_->window()->closeWindow();
    if (printWindow_)
        printWindow_->window()->closeWindow();
}

// An installed handler replaces the quit entirely. Otherwise the quit is queued, so the event
// being handled finishes first.
void GuiAppDelegate::terminate()
{
    if (terminateHandler_) {
        terminateHandler_();
        return;
    }
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace stowra
