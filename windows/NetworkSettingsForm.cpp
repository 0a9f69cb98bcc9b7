/*
 * Moves the network settings between a configuration record and editable fields. The record has no
 * separate value for the proxy mode: useProxy off is row 0, useProxy with a host is row 1, and
 * useProxy with an empty host is row 2. fill reads that encoding and commit writes it, so the two
 * must change together. A form should be filled before it is committed, because commit writes the
 * server fields whatever they hold.
 */
#include "windows/NetworkSettingsForm.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ConfigInfo.h"
#include "platform/LocalizedStrings.h"
#include "windows/BuildSwitches.h"

namespace stowra {
namespace {

// An unset text shows as an empty field, and commit then stores it as a set but empty string.
QString qtext(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }
QString qkey(const char* key) { return QString::fromStdString(L(key)); }

// host and port are references to the caller's pointers, so the new fields land directly in the
// form's members. The box owns them through its layout.
QGroupBox* endpointBox(const char* titleKey, QLineEdit*& host, QLineEdit*& port)
{
    auto* box = new QGroupBox(qkey(titleKey));
    auto* form = new QFormLayout(box);
    host = new QLineEdit;
    port = new QLineEdit;
    form->addRow(qkey("word_server_address"), host);
    form->addRow(qkey("word_server_port"), port);
    return box;
}

} // namespace

NetworkSettingsForm::NetworkSettingsForm(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    _serverSetting = endpointBox("word_storage_server", _serverAddress, _serverPort);
    _loginServerSetting = endpointBox("word_login_server", _loginServerAddress, _loginServerPort);

    _useProxySetting = new QGroupBox(qkey("word_proxy_setting"));
    auto* modes = new QVBoxLayout(_useProxySetting);
    _useProxy = new QButtonGroup(this);
    const char* modeKeys[] = {"word_proxy_none", "word_proxy_manual", "word_proxy_system"};
    // The loop index becomes the button's id, so the order of modeKeys fixes what rows 0, 1 and 2
    // mean in fill, commit and changeProxySetting.
    for (int row = 0; row < 3; ++row) {
        auto* button = new QRadioButton(qkey(modeKeys[row]));
        _useProxy->addButton(button, row);
        modes->addWidget(button);
    }
    _useProxy->button(0)->setChecked(true);

    _proxyServerSetting = new QGroupBox(qkey("word_proxy_server"));
    auto* proxy = new QFormLayout(_proxyServerSetting);
    _proxyServerAddress = new QLineEdit;
    _proxyServerPort = new QLineEdit;
    _proxyUserName = new QLineEdit;
    _proxyUserPass = new QLineEdit;
    _proxyUserPass->setEchoMode(QLineEdit::Password);
    proxy->addRow(qkey("word_server_address"), _proxyServerAddress);
    proxy->addRow(qkey("word_server_port"), _proxyServerPort);
    proxy->addRow(qkey("word_proxy_user"), _proxyUserName);
    proxy->addRow(qkey("word_proxy_password"), _proxyUserPass);

    layout->addWidget(_serverSetting);
    layout->addWidget(_loginServerSetting);
    layout->addWidget(_useProxySetting);
    layout->addWidget(_proxyServerSetting);

    // onReturn is looked up at each key press, so it may be set or replaced after construction;
    // while it is empty, Return does nothing here.
    for (QLineEdit* field : {_serverAddress, _serverPort, _loginServerAddress, _loginServerPort, _proxyServerAddress,
                             _proxyServerPort, _proxyUserName, _proxyUserPass})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (onReturn)
                onReturn();
        });
    connect(_useProxy, &QButtonGroup::idClicked, this, [this](int) { changeProxySetting(); });
    // Checking row 0 above sends no idClicked, so the fields are brought in line by hand; fill has
    // to do the same.
    setProxyFieldsEnabled(false);
}

void NetworkSettingsForm::applyServerSettingSwitch(bool addressFailed)
{
    // With the boxes hidden the layout moves the proxy boxes up into their place.
    const bool visible = BuildSwitches::serverSettingVisible() != 0 || addressFailed;
    // Hiding changes no values: commit still writes the hidden server fields back as fill left
    // them.
    _serverSetting->setVisible(visible);
    _loginServerSetting->setVisible(visible);
}

void NetworkSettingsForm::fill(const ConfigInfo& config)
{
    _serverAddress->setText(qtext(config.serverIP));
    _serverPort->setText(QString::number(config.serverPort));
    _loginServerAddress->setText(qtext(config.loginServerIP));
    _loginServerPort->setText(QString::number(config.loginServerPort));
    // A proxy in use without a host is the system's (row 2), looked up at each request.
    const bool systemProxy = config.useProxy && config.proxyIP.value_or("").empty();
    // With useProxy off, a host left in the record is ignored: row 0 is chosen and the proxy
    // fields are emptied.
    _useProxy->button(systemProxy ? 2 : config.useProxy ? 1 : 0)->setChecked(true);
    if (config.useProxy && !systemProxy) {
        _proxyServerAddress->setText(qtext(config.proxyIP));
        _proxyServerPort->setText(QString::number(config.proxyPort));
        _proxyUserName->setText(qtext(config.proxyUser));
        _proxyUserPass->setText(qtext(config.proxyPass));
        setProxyFieldsEnabled(true);
    } else {
        setProxyFieldsEnabled(false);
    }
}

void NetworkSettingsForm::changeProxySetting() { setProxyFieldsEnabled(_useProxy->checkedId() == 1); }

void NetworkSettingsForm::setProxyFieldsEnabled(bool enabled)
{
    for (QLineEdit* field : {_proxyServerAddress, _proxyServerPort, _proxyUserName, _proxyUserPass}) {
        field->setEnabled(enabled);
        // Leaving row 1 discards what was typed, so coming back to it starts with empty fields.
        if (!enabled)
            field->clear();
    }
}

void NetworkSettingsForm::commit(ConfigInfo& config) const
{
    // Held to the end of the method, so that code taking the same lock cannot see a new host with
    // the old port.
    auto lock = config.lock();
    config.serverIP = _serverAddress->text().toStdString();
    // toInt gives 0 for text that is not a whole number: "8080" is stored as 8080, but "80a" and
    // an empty field as 0.
    config.serverPort = _serverPort->text().toInt();
    config.loginServerIP = _loginServerAddress->text().toStdString();
    config.loginServerPort = _loginServerPort->text().toInt();
    const int row = _useProxy->checkedId();
    // True for both row 1 and row 2; only the host stored below tells them apart.
    config.useProxy = row != 0;
    if (row == 1) {
        config.proxyIP = _proxyServerAddress->text().toStdString();
        config.proxyPort = _proxyServerPort->text().toInt();
        config.proxyUser = _proxyUserName->text().toStdString();
        config.proxyPass = _proxyUserPass->text().toStdString();
    } else {
        // Row 2 copies nothing the system says now: with useProxy and no host every request asks it.
        config.proxyIP = std::string();
        config.proxyPort = 0;
        config.proxyUser = std::string();
        config.proxyPass = std::string();
    }
}

} // namespace stowra
