// The windows before a session: the login window (company code, user name, password, remember
// check box), the network settings panel and the loading window shown while the sign-in runs.
// Writes what was typed into the configuration record, signs in through StorageServiceLogic and
// answers each completion code: the file window, an alert, or the settings window showing only
// the device identifier page.
//
// Thread: GUI thread only; the sign-in and listing completions arrive there.
#pragma once

#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;
class QLabel;

namespace stowra {

class ConfigInfo;
class ControllerWindow;
class GuiAppDelegate;
class NetworkSettingsForm;

class LoginWindowController {
public:
    // Host names written as the endpoints when none is configured; both on port 443.
    static constexpr const char* kDefaultStorageHost = "storage.stowra.invalid";
    static constexpr const char* kDefaultLoginHost = "login.stowra.invalid";

    explicit LoginWindowController(GuiAppDelegate& app);
    ~LoginWindowController();
    LoginWindowController(const LoginWindowController&) = delete;
    LoginWindowController& operator=(const LoginWindowController&) = delete;

    // Shows the login window (front, key, centred).
    void awakeFromNib();

    // Actions.
    void doLogin();
    void doSetting();
    void changeProxySetting();
    void changeAutoLogin();
    void netSettingCommit();
    void netSettingCancel();

    void doLoading();
    void doLoadingFaild();
    void moveToFileWindow();
    // The sign-in's completion code, answered as the table of codes says.
    void loginFinished(int code);
    // " (cause)" of the last failed request in words, with advice when a certificate was refused.
    static std::string failureCause();

    // Closes the three windows without asking (sign-out closes everything).
    void closeAllWindows();

    ControllerWindow* window() { return window_; }
    ControllerWindow* _netSettingWindow;
    ControllerWindow* _loadingWindow;
    QLineEdit* _companyCode;
    QLineEdit* _userName;
    QLineEdit* _userPass;
    QCheckBox* _autoLogin;
    NetworkSettingsForm* _netSettings;

    std::uint8_t loginVisible = 0;
    std::uint8_t netSettingVisible = 0;

private:
    void buildLoginWindow();
    void buildNetSettingWindow();
    void buildLoadingWindow();
    void fillLoginWindow();
    void fillNetSettingWindow();
    void showDeviceOnlySettings();
    void focusFirstEmptyField();
    // The server could not be reached at its address: say so and let the panel show the address.
    void serverUnreachable();
    // The last failed request got no answer (as opposed to an answer refusing it).
    static bool noAnswerFromServer();
    ConfigInfo& config();

    GuiAppDelegate& app_;
    ControllerWindow* window_;
    // A sign-in found no server at the configured address: the panel then shows the address
    // fields whatever the build switch says.
    bool serverAddressFailed_ = false;
};

} // namespace stowra
