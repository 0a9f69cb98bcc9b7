// The settings window of a signed-in user: network, device identifier, password change and other
// options (file locks, how many transfers run at once), each on its own page. In device-only mode (the server rejected this computer at
// sign-in) only the device identifier page remains. Storing network settings or a device
// identifier signs the user out. Kept in the application delegate's windowControllers while open.
//
// Thread: GUI thread only; the password change completes there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "windows/WindowController.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace stowra {

class ConfigInfo;
class GuiAppDelegate;
class NetworkSettingsForm;

class SettingWindowController : public WindowController {
public:
    explicit SettingWindowController(GuiAppDelegate& app);
    ~SettingWindowController() override;

    ControllerWindow* window() override { return window_; }

    bool deviceOnly() const { return deviceOnly_; }
    void setDeviceOnly(bool deviceOnly) { deviceOnly_ = deviceOnly; }

    // Actions.
    void changeProxySetting();
    void netSettingCommit();
    void createDeviceID();
    void doSave();
    void changeAutoLock();
    // Stores the transfers-at-once count and lets the transfers panel fill the slots it gained.
    void changeTransfersAtOnce();
    void changePassword();

    // The message key of the first failing check of a password change, none when all pass.
    static std::optional<std::string> passwordProblem(const std::string& oldPassword, const std::string& newPassword,
                                                      const std::string& confirmation,
                                                      const std::optional<std::string>& storedPassword);

    NetworkSettingsForm* _netSettings;
    QLineEdit* _deviceId;
    QLineEdit* _oldPassword;
    QLineEdit* _newPassword;
    QLineEdit* _newConfPassword;
    QPushButton* _doChangePassword;
    QCheckBox* _autoLock;
    QCheckBox* _autoLogout;
    QSpinBox* _transfersAtOnce;
    QTabWidget* _tabs;
    QWidget* _network;
    QWidget* _deviceID;
    QWidget* _changePassword;
    QWidget* _other;
    std::uint8_t visible = 0;

private:
    void windowDidBecomeMain();
    void removePage(QWidget* page);
    ConfigInfo& config();

    GuiAppDelegate& app_;
    ControllerWindow* window_;
    bool deviceOnly_ = false;
};

} // namespace stowra
