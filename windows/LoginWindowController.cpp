/*
 * Runs the sign-in from the first window to the file window by switching between three windows
 * built once. Each of the two input windows fills itself from the configuration record when it
 * becomes main while its visible flag is 0. A sign-in closes both, stores the typed values in the
 * record and starts the request; the code that comes back leads to the root listing and the file
 * window, to the device settings, or back to the login window with the typed text kept. The cause
 * of the last failed request, held by FailureCause, refines both the choice of branch and the
 * alert texts.
 */
#include "app/ConfigSaveAlert.h"
#include "windows/LoginWindowController.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "operations/FailureCause.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"
#include "windows/NetworkSettingsForm.h"
#include "windows/SettingWindowController.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }
QString qtext(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

// The CloudServiceErrorDomain code of a request that got no answer at all.
constexpr int kNoAnswerErrorCode = 2;

} // namespace

// The three windows are built here and live until the destructor, so the other methods use the
// window and field pointers without null checks, even while a window is closed.
LoginWindowController::LoginWindowController(GuiAppDelegate& app) : app_(app)
{
    buildLoginWindow();
    buildNetSettingWindow();
    buildLoadingWindow();
}

LoginWindowController::~LoginWindowController()
{
    // The fields, buttons and the settings form are Qt children of these windows and go with them.
    // The windows are also the context objects of the connections, so no click reaches this object
    // afterwards.
    delete window_;
    delete _netSettingWindow;
    delete _loadingWindow;
}

ConfigInfo& LoginWindowController::config() { return *app_.data().configDefine(); }

void LoginWindowController::buildLoginWindow()
{
    window_ = new ControllerWindow;
    window_->setWindowTitle(qkey("title_login"));
    auto* layout = new QVBoxLayout(window_);
    auto* form = new QFormLayout;
    _companyCode = new QLineEdit;
    _userName = new QLineEdit;
    _userPass = new QLineEdit;
    _userPass->setEchoMode(QLineEdit::Password);
    form->addRow(qkey("word_company_code"), _companyCode);
    form->addRow(qkey("word_user_name"), _userName);
    form->addRow(qkey("word_password"), _userPass);
    layout->addLayout(form);
    _autoLogin = new QCheckBox(qkey("word_save_login_info"));
    layout->addWidget(_autoLogin);
    auto* buttons = new QHBoxLayout;
    auto* setting = new QPushButton(qkey("word_network_setting"));
    auto* login = new QPushButton(qkey("word_login"));
    login->setDefault(true);
    buttons->addWidget(setting);
    buttons->addStretch();
    buttons->addWidget(login);
    layout->addLayout(buttons);
    window_->setMinimumWidth(360);

    QObject::connect(login, &QPushButton::clicked, window_, [this] { doLogin(); });
    QObject::connect(setting, &QPushButton::clicked, window_, [this] { doSetting(); });
    // Uses clicked, which setChecked does not emit. With toggled, fillLoginWindow would trigger a
    // save of the record while it is still holding the lock.
    QObject::connect(_autoLogin, &QCheckBox::clicked, window_, [this] { changeAutoLogin(); });
    for (QLineEdit* field : {_companyCode, _userName, _userPass})
        QObject::connect(field, &QLineEdit::returnPressed, window_, [this] { doLogin(); });

    // Becoming main happens many times while the window is up; loginVisible lets only the first
    // one after a close fill the fields.
    window_->didBecomeMain = [this] { fillLoginWindow(); };
    // Closing the login window ends the application.
    window_->shouldClose = [this] {
        app_.terminate();
        return true;
    };
    window_->willClose = [this] { loginVisible = 0; };
}

void LoginWindowController::buildNetSettingWindow()
{
    _netSettingWindow = new ControllerWindow;
    _netSettingWindow->closesOnEscape = true;
    _netSettingWindow->setWindowTitle(qkey("title_network_setting"));
    auto* layout = new QVBoxLayout(_netSettingWindow);
    _netSettings = new NetworkSettingsForm;
    layout->addWidget(_netSettings);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(qkey("alert_ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(qkey("alert_cancel"));
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::accepted, _netSettingWindow, [this] { netSettingCommit(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, _netSettingWindow, [this] { netSettingCancel(); });
    _netSettings->onReturn = [this] { netSettingCommit(); };

    _netSettingWindow->didBecomeMain = [this] { fillNetSettingWindow(); };
    // Brings the login window back before agreeing to close, so that the user is not left without
    // a window.
    _netSettingWindow->shouldClose = [this] {
        window_->showFrontCentered();
        return true;
    };
    _netSettingWindow->willClose = [this] { netSettingVisible = 0; };
}

void LoginWindowController::buildLoadingWindow()
{
    _loadingWindow = new ControllerWindow;
    _loadingWindow->setWindowTitle(qkey("title_login"));
    auto* layout = new QVBoxLayout(_loadingWindow);
    layout->addWidget(new QLabel(qkey("message_logging_in")));
    auto* bar = new QProgressBar;
    // An empty range makes Qt draw a busy bar, since the sign-in reports no progress.
    bar->setRange(0, 0);
    layout->addWidget(bar);
    // The loading window goes when the sign-in has been answered, never by the user.
    _loadingWindow->setWindowFlag(Qt::WindowCloseButtonHint, false);
    _loadingWindow->shouldClose = [] { return false; };
}

// The fields are not filled here: that follows from the window becoming main.
void LoginWindowController::awakeFromNib() { window_->showFrontCentered(); }

void LoginWindowController::fillLoginWindow()
{
    // Without this check, coming back to the window from another one would overwrite what the user
    // has typed so far.
    if (loginVisible)
        return;
    ConfigInfo& c = config();
    auto lock = c.lock();
    if (c.saveLoginInfo) {
        _companyCode->setText(qtext(c.companyCode));
        _userName->setText(qtext(c.userName));
        // The server's policy decides whether a stored password may be offered.
        _userPass->setText(c.savePasswordServer ? qtext(c.userPass) : QString());
    } else {
        _companyCode->clear();
        _userName->clear();
        _userPass->clear();
    }
    _autoLogin->setChecked(c.saveLoginInfo);
    loginVisible = 1;
    focusFirstEmptyField();
}

// Goes through the fields from top to bottom and takes the first empty one. The password field
// ends the search in either case, so some field gets the focus.
void LoginWindowController::focusFirstEmptyField()
{
    // The typing starts where something is missing, in the password field when all is filled.
    for (QLineEdit* field : {_companyCode, _userName, _userPass})
        if (field->text().isEmpty() || field == _userPass) {
            field->setFocus();
            return;
        }
}

void LoginWindowController::fillNetSettingWindow()
{
    if (netSettingVisible)
        return;
    // After a sign-in that found no server this passes true, which brings the address fields into
    // the panel before they are filled.
    _netSettings->applyServerSettingSwitch(serverAddressFailed_);
    ConfigInfo& c = config();
    {
        auto lock = c.lock();
        // The storage host alone decides: when it is missing or empty, both endpoints get the
        // defaults, including a login host that was already set. They are saved before the form is
        // filled, so the panel shows what the record holds.
        if (!c.serverIP || c.serverIP->empty()) {
            c.serverIP = std::string(kDefaultStorageHost);
            c.serverPort = 443;
            c.loginServerIP = std::string(kDefaultLoginHost);
            c.loginServerPort = 443;
            ConfigSaveAlert::save(c);
        }
        _netSettings->fill(c);
    }
    netSettingVisible = 1;
}

void LoginWindowController::doSetting()
{
    // The next window is shown before the current one closes, so there is no moment without a
    // window; the commit and cancel actions keep the same order.
    _netSettingWindow->showFrontCentered();
    window_->closeWindow();
}

void LoginWindowController::changeProxySetting() { _netSettings->changeProxySetting(); }

// The choice is saved at once, without waiting for a sign-in. When it is off, the next fill leaves
// all three fields blank.
void LoginWindowController::changeAutoLogin()
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    c.saveLoginInfo = _autoLogin->isChecked();
    ConfigSaveAlert::save(c);
}

void LoginWindowController::netSettingCommit()
{
    ConfigInfo& c = config();
    _netSettings->commit(c);
    ConfigSaveAlert::save(c);
    // Must follow the commit and the save, so that the service is set up again when the record
    // already holds the new settings.
    app_.data().initCloudService();
    window_->showFrontCentered();
    _netSettingWindow->closeWindow();
}

// Nothing is undone here, because the form's values reach the record only through
// netSettingCommit.
void LoginWindowController::netSettingCancel()
{
    window_->showFrontCentered();
    _netSettingWindow->closeWindow();
}

// Clears both flags so that whichever window comes back next is filled again. The line edits keep
// their text while closed, and both doLogin and doLoadingFaild read it from there.
void LoginWindowController::doLoading()
{
    window_->closeWindow();
    _netSettingWindow->closeWindow();
    loginVisible = 0;
    netSettingVisible = 0;
    _loadingWindow->showFrontCentered();
}

void LoginWindowController::doLoadingFaild()
{
    _netSettingWindow->closeWindow();
    _loadingWindow->closeWindow();
    netSettingVisible = 0;
    // Showing the window fills it from the record again (doLoading cleared loginVisible); the
    // typed values must stay so that the user can retry, so they are put back afterwards.
    const QString company = _companyCode->text();
    const QString user = _userName->text();
    const QString password = _userPass->text();
    window_->showFrontCentered();
    _companyCode->setText(company);
    _userName->setText(user);
    _userPass->setText(password);
    // The fill chose the focus from the record's values, so it is chosen again from the restored
    // ones. With saving off, the fill blanks everything and picks the company code; once the three
    // texts are back, the focus belongs in the password field.
    focusFirstEmptyField();
}

void LoginWindowController::doLogin()
{
    doLoading();
    {
        // commonLogin is handed no credentials, so they must be in the record before it starts,
        // whatever the check box says. The block releases the lock before the request begins.
        ConfigInfo& c = config();
        auto lock = c.lock();
        c.companyCode = _companyCode->text().toStdString();
        c.userName = _userName->text().toStdString();
        c.userPass = _userPass->text().toStdString();
        ConfigSaveAlert::save(c);
    }
    // Drops the cause left by earlier requests; otherwise noAnswerFromServer and failureCause
    // could blame this attempt for an old failure.
    FailureCause::clearLast();
    StorageServiceLogic::commonLogin(false, [this](int code) { loginFinished(code); });
}

void LoginWindowController::loginFinished(int code)
{
    std::cerr << "sign-in answered " << code << std::endl;
    // A login server that never answered shows as several codes; whichever it is, the address
    // is what the user must check.
    if (code != ResultCode::Success && code != ResultCode::NetworkUnreachable && code != ResultCode::Cancelled &&
        code != ResultCode::DeviceNotAuthorised && noAnswerFromServer()) {
        serverUnreachable();
        return;
    }
    switch (code) {
    case ResultCode::Success: {
        // The server was found, so the panel no longer has to show the address fields on this
        // account.
        serverAddressFailed_ = false;
        AppDataManager& data = app_.data();
        // The root type is set first because rootNode() is asked for right afterwards, as the
        // folder to list.
        data.setRootNodeType(RootNodeType::MyFolder);
        // The loading window stays up until the root has been listed, whatever that gives.
        StorageServiceLogic::getFolderInfo(data.rootNode(), true, nullptr, [this](int) { moveToFileWindow(); });
        return;
    }
    case ResultCode::NetworkUnreachable:
        doLoadingFaild();
        AlertView::alertWithTitle(L("Network Error"), L("Can't connect to network."));
        return;
    case ResultCode::Cancelled:
        doLoadingFaild();
        return;
    case ResultCode::CannotConnect:
        serverUnreachable();
        return;
    case ResultCode::DeviceNotAuthorised:
        // The loading window stays until the settings window stores an identifier and signs out.
        showDeviceOnlySettings();
        return;
    case ResultCode::BadRequest:
        AlertView::alertWithTitle(L("message_error_bad_requst_400"));
        doLoadingFaild();
        return;
    case ResultCode::UnrecognisedError:
        // An answer without a recognised code: the login server refused the credentials.
        AlertView::alertWithTitle(L("message_login_refused"));
        doLoadingFaild();
        return;
    case ResultCode::AccountSuspended:
        AlertView::alertWithTitle(L("message_account_suspended"));
        doLoadingFaild();
        return;
    default:
        // The cause is the alert's second text here and is empty when none was recorded.
        AlertView::alertWithTitle(L("message_login_failed"), failureCause());
        doLoadingFaild();
        return;
    }
}

void LoginWindowController::serverUnreachable()
{
    // Set before the login window returns and kept until a sign-in succeeds, so the address fields
    // stay available through repeated attempts.
    serverAddressFailed_ = true;
    AlertView::alertWithTitle(L("title_server_address_setting_error"),
                              L("message_server_address_setting_error") + failureCause());
    doLoadingFaild();
}

// The domain is compared first because a code number has a meaning only within its domain. A
// rejected certificate counts as no answer too: the connection ended before the server could judge
// the credentials.
bool LoginWindowController::noAnswerFromServer()
{
    const OptionalError cause = FailureCause::last();
    return cause && cause->domain == kCloudServiceErrorDomain &&
           (cause->code == kNoAnswerErrorCode || cause->code == kCertificateRejectedErrorCode);
}

std::string LoginWindowController::failureCause()
{
    const OptionalError cause = FailureCause::last();
    if (!cause || cause->reason.empty())
        return {};
    // The leading space lets serverUnreachable append the result directly to its message: a reason
    // of "timed out" becomes " (timed out)", and no reason adds nothing.
    std::string text = " (" + cause->reason + ")";
    // A refused certificate is no wrong address: say how to trust the company's own.
    if (cause->domain == kCloudServiceErrorDomain && cause->code == kCertificateRejectedErrorCode)
        text += " " + L("message_certificate_add_to_store");
    return text;
}

// Uses a settings controller that already exists, and otherwise makes one and hands its ownership
// to the application. The window is limited to the device page before it is shown.
void LoginWindowController::showDeviceOnlySettings()
{
    auto* settings = app_.lastWindowController<SettingWindowController>();
    if (!settings)
        settings = static_cast<SettingWindowController*>(
            app_.addWindowController(std::make_unique<SettingWindowController>(app_)));
    settings->setDeviceOnly(true);
    settings->window()->showFrontCentered();
}

void LoginWindowController::moveToFileWindow()
{
    window_->closeWindow();
    _netSettingWindow->closeWindow();
    _loadingWindow->closeWindow();
    loginVisible = 0;
    netSettingVisible = 0;
    FileWindowController& files = app_.fileWindow();
    // Loaded before the window is shown, so the browser starts from the new session's root.
    files.browser()->loadColumnZero();
    files.window()->showFrontCentered();
}

// Depends on closeWindow not asking shouldClose: the login window's handler would end the
// application and the loading window's would refuse.
void LoginWindowController::closeAllWindows()
{
    window_->closeWindow();
    _netSettingWindow->closeWindow();
    _loadingWindow->closeWindow();
}

} // namespace stowra
