// The network settings shared by the login window's network panel and the settings window:
// storage and login server endpoints, the proxy mode (row 0 none, 1 entered by hand, 2 detected
// from the system) and the proxy fields. Fills itself from the configuration record and stores
// what was typed back into it, without any check on the values.
//
// Thread: GUI thread only.
#pragma once

#include <functional>

#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLineEdit;

namespace stowra {

class ConfigInfo;

class NetworkSettingsForm : public QWidget {
public:
    explicit NetworkSettingsForm(QWidget* parent = nullptr);

    // Hides the two server boxes unless the build switch shows them or the configured address
    // could not be reached (the user must then be able to correct it).
    void applyServerSettingSwitch(bool addressFailed = false);
    // Server fields, proxy mode and proxy fields from the record.
    void fill(const ConfigInfo& config);
    // The proxy mode changed: row 1 enables the proxy fields, any other row empties and disables them.
    void changeProxySetting();
    // Endpoints, proxy mode and proxy values into the record (the caller saves it). Row 2 asks the
    // system for its HTTPS proxy, else its HTTP proxy, and keeps each value it does not find.
    void commit(ConfigInfo& config) const;

    // Return or Enter in any field.
    std::function<void()> onReturn;

    QLineEdit* _serverAddress;
    QLineEdit* _serverPort;
    QLineEdit* _loginServerAddress;
    QLineEdit* _loginServerPort;
    QLineEdit* _proxyServerAddress;
    QLineEdit* _proxyServerPort;
    QLineEdit* _proxyUserName;
    QLineEdit* _proxyUserPass;
    QButtonGroup* _useProxy;
    QGroupBox* _serverSetting;
    QGroupBox* _loginServerSetting;
    QGroupBox* _useProxySetting;
    QGroupBox* _proxyServerSetting;

private:
    void setProxyFieldsEnabled(bool enabled);
};

} // namespace stowra
