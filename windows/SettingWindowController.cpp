/*
 * Runs the settings window, a set of tab pages over the shared configuration. The pages are built
 * empty, filled from the configuration when the window first becomes main, and filled again only
 * after it has been closed. Each handler writes its own setting back at once, so there is no
 * common save step. Applying network settings or saving a device ID also signs the user out, while
 * a new password is stored only after the password service reports success. Access to the
 * configuration here is mostly wrapped in its lock, held for short scopes.
 */
#include "app/ConfigSaveAlert.h"
#include "windows/SettingWindowController.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppDataManager.h"
#include "app/DeviceIdentifier.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"
#include "windows/NetworkSettingsForm.h"
#include "windows/TransferCountSetting.h"
#include "windows/TransfersPanel.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

QLineEdit* secureField()
{
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

// Builds every page regardless of the configuration; windowDidBecomeMain() later takes out those
// that do not apply. The handlers use window_ as their connection context, so they are
// disconnected when it is deleted.
SettingWindowController::SettingWindowController(GuiAppDelegate& app) : app_(app)
{
    window_ = new ControllerWindow;
    window_->closesOnEscape = true;
    window_->setWindowTitle(qkey("title_setting"));
    auto* layout = new QVBoxLayout(window_);
    _tabs = new QTabWidget;
    // Every page's tab in sight: the window grows to the tabs rather than hiding one behind arrows.
    _tabs->setUsesScrollButtons(false);
    layout->addWidget(_tabs);

    _network = new QWidget;
    auto* network = new QVBoxLayout(_network);
    _netSettings = new NetworkSettingsForm;
    network->addWidget(_netSettings);
    auto* apply = new QPushButton(qkey("word_apply"));
    network->addWidget(apply, 0, Qt::AlignRight);
    _tabs->addTab(_network, qkey("word_network_setting"));

    _deviceID = new QWidget;
    auto* device = new QVBoxLayout(_deviceID);
    _deviceId = new QLineEdit;
    device->addWidget(_deviceId);
    auto* deviceButtons = new QHBoxLayout;
    auto* create = new QPushButton(qkey("word_create_device_id"));
    auto* save = new QPushButton(qkey("word_save"));
    deviceButtons->addWidget(create);
    deviceButtons->addStretch();
    deviceButtons->addWidget(save);
    device->addLayout(deviceButtons);
    device->addStretch();
    _tabs->addTab(_deviceID, qkey("word_device_id"));

    _changePassword = new QWidget;
    auto* password = new QFormLayout(_changePassword);
    _oldPassword = secureField();
    _newPassword = secureField();
    _newConfPassword = secureField();
    password->addRow(qkey("word_current_password"), _oldPassword);
    password->addRow(qkey("word_new_password"), _newPassword);
    password->addRow(qkey("word_new_password_again"), _newConfPassword);
    _doChangePassword = new QPushButton(qkey("word_change_password"));
    password->addRow(_doChangePassword);
    _tabs->addTab(_changePassword, qkey("message_password_change"));

    _other = new QWidget;
    auto* other = new QVBoxLayout(_other);
    _autoLock = new QCheckBox(qkey("word_auto_file_lock"));
    _autoLogout = new QCheckBox(qkey("word_auto_sign_out"));
    _autoLogout->setEnabled(false); // it only reflects the server's policy
    other->addWidget(_autoLock);
    other->addWidget(_autoLogout);
    auto* transfers = new QFormLayout;
    _transfersAtOnce = new QSpinBox;
    _transfersAtOnce->setRange(1, TransferCountSetting::kMaxCount);
    transfers->addRow(qkey("word_transfers_at_once"), _transfersAtOnce);
    other->addLayout(transfers);
    other->addStretch();
    _tabs->addTab(_other, qkey("word_other_setting"));

    QObject::connect(apply, &QPushButton::clicked, window_, [this] { netSettingCommit(); });
    _netSettings->onReturn = [this] { netSettingCommit(); };
    QObject::connect(create, &QPushButton::clicked, window_, [this] { createDeviceID(); });
    QObject::connect(save, &QPushButton::clicked, window_, [this] { doSave(); });
    QObject::connect(_doChangePassword, &QPushButton::clicked, window_, [this] { changePassword(); });
    // clicked fires only on user action, so setChecked() during filling does not write the setting
    // back. The spin box's valueChanged also fires on setValue(), which is why filling blocks its
    // signals.
    QObject::connect(_autoLock, &QCheckBox::clicked, window_, [this] { changeAutoLock(); });
    QObject::connect(_transfersAtOnce, &QSpinBox::valueChanged, window_, [this] { changeTransfersAtOnce(); });

    _netSettings->applyServerSettingSwitch();
    window_->didBecomeMain = [this] { windowDidBecomeMain(); };
    // Clearing visible lets the next activation fill the fields again. Removing the controller
    // comes last, as nothing here may rely on it afterwards.
    window_->willClose = [this] {
        visible = 0;
        app_.removeWindowController(this);
    };
}

// Deleting the window deletes the pages too, including those taken out of the tabs, since they
// remain children of the tab widget's stack.
SettingWindowController::~SettingWindowController() { delete window_; }

ConfigInfo& SettingWindowController::config() { return *app_.data().configDefine(); }

// Takes the tab away but does not delete the page, so its fields can still be set afterwards. A
// page already removed has index -1 and is skipped, which lets callers remove the same page twice.
void SettingWindowController::removePage(QWidget* page)
{
    if (const int index = _tabs->indexOf(page); index >= 0)
        _tabs->removeTab(index);
}

void SettingWindowController::windowDidBecomeMain()
{
    // The window becomes main again whenever the user returns to it; filling it a second time
    // would discard what they had typed.
    if (visible)
        return;
    ConfigInfo& c = config();
    auto lock = c.lock();
    _netSettings->fill(c);
    if (c.autoDeviceRegist)
        removePage(_deviceID);
    if (!c.enabledChangePassword)
        removePage(_changePassword);
    _deviceId->setText(QString::fromStdString(c.deviceID.value_or("")));
    _oldPassword->clear();
    _newPassword->clear();
    _newConfPassword->clear();
    // Only the value 1 ticks the box; any other value shows it unticked, and changeAutoLock()
    // writes back 1 or 0.
    _autoLock->setChecked(c.autoFileLockOn == 1);
    _autoLogout->setChecked(c.isAutoSignOut);
    {
        // Without the blocker, showing the stored count would run changeTransfersAtOnce() as if
        // the user had changed it.
        const QSignalBlocker filling(_transfersAtOnce);
        _transfersAtOnce->setValue(TransferCountSetting().count());
    }
    // In this mode the device ID page is the only one not removed here. The password page may
    // already be gone, which removePage() tolerates.
    if (deviceOnly_) {
        removePage(_network);
        removePage(_changePassword);
        removePage(_other);
    }
    visible = 1;
}

void SettingWindowController::changeProxySetting() { _netSettings->changeProxySetting(); }

// Reached from the Apply button and from the form's onReturn. Until the user agrees to sign out,
// nothing is written and the form keeps its edits. The new values go into the configuration and
// are saved before the cloud service is initialised again and the session ends.
void SettingWindowController::netSettingCommit()
{
    if (!QuestionView::askYesNo(L("need_relogin"), "", L("word_sign_out"), L("alert_cancel")))
        return;
    ConfigInfo& c = config();
    _netSettings->commit(c);
    ConfigSaveAlert::save(c);
    app_.data().initCloudService();
    app_.fileWindow().doLogout();
}

// Only puts a generated identifier into the field, replacing its text; the configuration changes
// when doSave() runs. The lock covers just the reading of baseUUID, and a missing one is passed on
// as an empty string.
void SettingWindowController::createDeviceID()
{
    const std::string base = [&] {
        auto lock = config().lock();
        return config().baseUUID.value_or("");
    }();
    _deviceId->setText(QString::fromStdString(DeviceIdentifier::make("dc09", base)));
}

void SettingWindowController::doSave()
{
    AlertView::alertWithTitle(L("message_device_id_create_clipboard_copy_please_say_to_admin"), std::nullopt,
                              L(deviceOnly_ ? "alert_ok" : "word_sign_out"));
    const QString identifier = _deviceId->text();
    {
        ConfigInfo& c = config();
        auto lock = c.lock();
        c.deviceID = identifier.toStdString();
        ConfigSaveAlert::save(c);
    }
    QGuiApplication::clipboard()->setText(identifier);
    // Signing out also closes the loading window a rejected sign-in left open.
    app_.fileWindow().doLogout();
}

void SettingWindowController::changeAutoLock()
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    c.autoFileLockOn = _autoLock->isChecked() ? 1 : 0;
    ConfigSaveAlert::save(c);
}

void SettingWindowController::changeTransfersAtOnce()
{
    // The count is changed before the panel is told, so the panel finds the new value if it reads
    // the setting. The spin box keeps it between 1 and kMaxCount.
    TransferCountSetting().change(_transfersAtOnce->value());
    app_.fileWindow()._transfersPanel->slotCountChanged();
}

// Returns the string key of the first failed check, not the translated text, or none when all
// pass. With "abc" stored, the input "abc", "new1", "new2" passes the first four checks and yields
// "message_wrong_new_password".
std::optional<std::string> SettingWindowController::passwordProblem(const std::string& oldPassword,
                                                                    const std::string& newPassword,
                                                                    const std::string& confirmation,
                                                                    const std::optional<std::string>& storedPassword)
{
    if (oldPassword.empty())
        return "message_please_input_current_password";
    if (newPassword.empty())
        return "message_please_input_new_password";
    if (confirmation.empty())
        return "message_please_input_new_password2";
    // A missing stored password compares as empty, and the entry is known not to be empty here, so
    // every entry is then refused.
    if (oldPassword != storedPassword.value_or(""))
        return "message_wrong_current_password";
    if (newPassword != confirmation)
        return "message_wrong_new_password";
    // front() and back() need a non-empty string, which the second check ensures. Only spaces at
    // the ends are refused: "a b" passes, " ab" does not.
    if (newPassword.front() == ' ' || newPassword.back() == ' ')
        return "message_password_space_have";
    return std::nullopt;
}

void SettingWindowController::changePassword()
{
    const std::string oldPassword = _oldPassword->text().toStdString();
    const std::string newPassword = _newPassword->text().toStdString();
    const std::string confirmation = _newConfPassword->text().toStdString();
    ConfigInfo& c = config();
    std::optional<std::string> problem;
    {
        // The check and the two assignments share one lock, so userPass cannot change between them
        // under other holders of the lock. The passwords are placed in the configuration because
        // the call below receives only a callback.
        auto lock = c.lock();
        problem = passwordProblem(oldPassword, newPassword, confirmation, c.userPass);
        if (!problem) {
            c.oldPass = oldPassword;
            c.theNewPass = newPassword;
        }
    }
    if (problem) {
        AlertView::alertWithTitle(L("message_password_change"), L(*problem));
        return;
    }
    // The new password is captured by value, so the one stored is the one submitted even if the
    // field is edited before the result arrives. Any result but 1 leaves userPass and the fields
    // as they are, ready for another try.
    StorageServiceLogic::commonChangePassword([this, newPassword](int result) {
        if (result != 1)
            return;
        ConfigInfo& c = config();
        {
            auto lock = c.lock();
            // passwordProblem() compares the next entry with this value, so it must change only
            // once the new password is in force.
            c.userPass = newPassword;
            ConfigSaveAlert::save(c);
        }
        _oldPassword->clear();
        _newPassword->clear();
        _newConfPassword->clear();
    });
}

} // namespace stowra
