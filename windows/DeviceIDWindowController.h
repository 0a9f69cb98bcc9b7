// The stand-alone window that creates and stores this computer's device identifier, which an
// administrator registers on the server. Storing it copies it to the clipboard and signs out.
// Created at start and alive for the application.
//
// Thread: GUI thread only.
#pragma once

class QLineEdit;

namespace stowra {

class ControllerWindow;
class GuiAppDelegate;

class DeviceIDWindowController {
public:
    explicit DeviceIDWindowController(GuiAppDelegate& app);
    ~DeviceIDWindowController();
    DeviceIDWindowController(const DeviceIDWindowController&) = delete;
    DeviceIDWindowController& operator=(const DeviceIDWindowController&) = delete;

    ControllerWindow* window() { return window_; }

    // Shows a new identifier; nothing is stored yet.
    void createDeviceID();
    // Stores the shown identifier, copies it, tells the user to pass it on, signs out and closes.
    void doSave();

    QLineEdit* _deviceId;

private:
    GuiAppDelegate& app_;
    ControllerWindow* window_;
};

} // namespace stowra
