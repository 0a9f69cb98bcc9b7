/*
 * Edits the stored device identifier in a small window. Showing or activating the window loads the
 * identifier from the configuration, createDeviceID only replaces the text in the field, and
 * doSave writes that text back and ends the session. The configuration is read and written under
 * its own lock.
 */
#include "app/ConfigSaveAlert.h"
#include "windows/DeviceIDWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppDataManager.h"
#include "app/DeviceIdentifier.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"

namespace stowra {
namespace {
QString qkey(const char* key) { return QString::fromStdString(L(key)); }
}

DeviceIDWindowController::DeviceIDWindowController(GuiAppDelegate& app) : app_(app)
{
    window_ = new ControllerWindow;
    window_->closesOnEscape = true;
    window_->setWindowTitle(qkey("word_device_id"));
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(new QLabel(qkey("word_device_id")));
    _deviceId = new QLineEdit;
    _deviceId->setMinimumWidth(320);
    layout->addWidget(_deviceId);
    auto* buttons = new QHBoxLayout;
    auto* create = new QPushButton(qkey("word_create_device_id"));
    auto* save = new QPushButton(qkey("word_save"));
    buttons->addWidget(create);
    buttons->addStretch();
    buttons->addWidget(save);
    layout->addLayout(buttons);

    QObject::connect(create, &QPushButton::clicked, window_, [this] { createDeviceID(); });
    QObject::connect(save, &QPushButton::clicked, window_, [this] { doSave(); });
    // Without a stored identifier the field is empty.
    window_->didBecomeMain = [this] {
        ConfigInfo& c = *app_.data().configDefine();
        auto lock = c.lock();
        _deviceId->setText(QString::fromStdString(c.deviceID.value_or("")));
    };
}

// The widgets and the button connections belong to the window and go with it, so no lambda is left
// holding this object.
DeviceIDWindowController::~DeviceIDWindowController() { delete window_; }

void DeviceIDWindowController::createDeviceID()
{
    ConfigInfo& c = *app_.data().configDefine();
    // The lambda limits the lock to copying baseUUID; it is released before the identifier is
    // made.
    const std::string base = [&] {
        auto lock = c.lock();
        return c.baseUUID.value_or("");
    }();
    _deviceId->setText(QString::fromStdString(DeviceIdentifier::make("dc09", base)));
}

void DeviceIDWindowController::doSave()
{
    // Taken once, so the stored value and the clipboard agree even if an activation refills the
    // field meanwhile.
    const QString identifier = _deviceId->text();
    {
        // The block releases the lock before the alert and the logout. An activation during either
        // would run didBecomeMain, which takes the same lock.
        ConfigInfo& c = *app_.data().configDefine();
        auto lock = c.lock();
        c.deviceID = identifier.toStdString();
        ConfigSaveAlert::save(c);
    }
    QGuiApplication::clipboard()->setText(identifier);
    AlertView::alertWithTitle(std::string(), L("message_device_id_create_clipboard_copy_please_say_to_admin"),
                              L("word_sign_out"));
    app_.fileWindow().doLogout();
    window_->closeWindow();
}

} // namespace stowra
