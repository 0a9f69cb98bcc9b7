// The windowed application around the shared start and quit steps: creates the file window, the
// print registration list, the device identifier window, the menu bar and the login window at start, keeps the windows opened on demand,
// closes every window on sign-out and quits. One instance runs at a time; the controllers reach
// it through shared().
//
// Thread: GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/AppDataManager.h"
#include "app/AppDelegate.h"
#include "windows/WindowController.h"

namespace stowra {

class ApplicationMenu;
class DeviceIDWindowController;
class FileWindowController;
class LoginWindowController;
class NetPrintListWindowController;

class GuiAppDelegate {
public:
    explicit GuiAppDelegate(AppDataManager& data = AppDataManager::shardAppDataManager());
    ~GuiAppDelegate();
    GuiAppDelegate(const GuiAppDelegate&) = delete;
    GuiAppDelegate& operator=(const GuiAppDelegate&) = delete;

    // The instance alive now, or null.
    static GuiAppDelegate* shared();

    // The shared start (configuration, watcher of opened files), the windows, then the login
    // window on screen.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    LoginWindowController& loginWindow() { return *loginWindow_; }
    FileWindowController& fileWindow() { return *fileWindow_; }
    DeviceIDWindowController& deviceWindow() { return *deviceWindow_; }
    NetPrintListWindowController& printWindow() { return *printWindow_; }
    ApplicationMenu& menu() { return *menu_; }
    AppDataManager& data() { return data_; }

    // Windows opened on demand, oldest first.
    const std::vector<std::unique_ptr<WindowController>>& windowControllers() const { return windowControllers_; }
    WindowController* addWindowController(std::unique_ptr<WindowController> controller);
    // Takes the controller out of the list; it is deleted once the current event has been handled,
    // so a controller may remove itself from its own handler.
    void removeWindowController(WindowController* controller);
    // The last controller of the given class in the list, or null.
    template <class Controller>
    Controller* lastWindowController() const
    {
        for (auto it = windowControllers_.rbegin(); it != windowControllers_.rend(); ++it)
            if (auto* found = dynamic_cast<Controller*>(it->get()))
                return found;
        return nullptr;
    }

    // Brings the application's main window to the front: the file window when it is on screen,
    // else the login window (a later start asked for it).
    void raiseFrontWindow();
    // Opens the help page with the desktop's opener.
    void showHelp();

    // Closes every window of the application without asking.
    void closeAllWindows();
    // Quits the application (the handler replaces QApplication::quit, for tests).
    void terminate();
    void setTerminateHandler(std::function<void()> handler) { terminateHandler_ = std::move(handler); }

private:
    AppDataManager& data_;
    AppDelegate core_;
    std::unique_ptr<FileWindowController> fileWindow_;
    std::unique_ptr<NetPrintListWindowController> printWindow_;
    std::unique_ptr<DeviceIDWindowController> deviceWindow_;
    std::unique_ptr<ApplicationMenu> menu_;
    std::unique_ptr<LoginWindowController> loginWindow_;
    std::vector<std::unique_ptr<WindowController>> windowControllers_;
    std::function<void()> terminateHandler_;
};

} // namespace stowra
