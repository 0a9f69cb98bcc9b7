/*
 * Builds the registration form in code, keeps its controls consistent with each other and sends
 * one registration at a time. The choices live in the widgets alone: doCommit checks the PIN, then
 * reads it and the keep period through pinToSend and daysToSend at the moment of sending. A result
 * of 1 closes the window, and closing takes the controller out of the application delegate's list.
 * The controller owns the window and deletes it, and with it the controls laid out inside.
 */
#include "windows/NetPrintWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDataManager.h"
#include "operations/NetPrintRules.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "windows/ControllerWindow.h"
#include "windows/DesktopOpener.h"
#include "windows/GuiAppDelegate.h"
#include "windows/LocalizedFormat.h"

namespace stowra {
namespace {

constexpr const char* kDefaultMessageHost = "print.stowra.invalid";

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

} // namespace

NetPrintWindowController::NetPrintWindowController(GuiAppDelegate& app, FileInfoPtr fileInfo)
    : _fileInfo(std::move(fileInfo)), app_(app)
{
    window_ = new ControllerWindow;
    window_->closesOnEscape = true;
    window_->setWindowTitle(qkey("title_netprint"));
    window_->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(window_);

    _displayName = new QLabel;
    _displayName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = _displayName->font();
    bold.setBold(true);
    _displayName->setFont(bold);
    layout->addWidget(_displayName);

    auto* form = new QFormLayout;
    _period = new QComboBox;
    // The entries must start at one day and stay in order without gaps, because daysToSend works
    // the number out from the position and never reads the entry's text.
    for (int day = 1; day <= NetPrintRules::kMaxKeepDays; ++day)
        _period->addItem(
            QString::fromStdString(LocalizedFormat::fill(L("custom_netprint_keep_days"), {std::to_string(day)})));
    form->addRow(qkey("word_netprint_keep_period"), _period);
    layout->addLayout(form);

    auto* pinBox = new QGroupBox(qkey("word_netprint_pin"));
    auto* pinLayout = new QVBoxLayout(pinBox);
    auto* noPin = new QRadioButton(qkey("word_netprint_no_pin"));
    auto* usePin = new QRadioButton(qkey("word_netprint_use_pin"));
    _usePassword = new QButtonGroup(window_);
    // The ids given here are what checkedId returns later; the PIN checks compare against kPinRow,
    // not against the buttons.
    _usePassword->addButton(noPin, kNoPinRow);
    _usePassword->addButton(usePin, kPinRow);
    noPin->setChecked(true);
    _password = new QLineEdit;
    _password->setPlaceholderText(qkey("word_netprint_pin_hint"));
    // idClicked reports clicks by the user, not setChecked, so the field's first state has to be
    // set by hand to match the row chosen above.
    _password->setEnabled(false);
    auto* pinRow = new QHBoxLayout;
    pinRow->addWidget(usePin);
    pinRow->addWidget(_password, 1);
    pinLayout->addWidget(noPin);
    pinLayout->addLayout(pinRow);
    layout->addWidget(pinBox);

    auto* terms = new QHBoxLayout;
    _agreeRule = new QCheckBox(qkey("word_netprint_agree"));
    auto* termsButton = new QPushButton(qkey("word_netprint_terms"));
    terms->addWidget(_agreeRule);
    terms->addStretch();
    terms->addWidget(termsButton);
    layout->addLayout(terms);
    auto* messageButton = new QPushButton(qkey("word_netprint_message"));
    auto* message = new QHBoxLayout;
    message->addStretch();
    message->addWidget(messageButton);
    layout->addLayout(message);

    _waittingIndicator = new QProgressBar;
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as the request reports no
    // progress.
    _waittingIndicator->setRange(0, 0);
    _waittingIndicator->setTextVisible(false);
    _waittingIndicator->hide();
    layout->addWidget(_waittingIndicator);
    auto* actions = new QHBoxLayout;
    auto* cancel = new QPushButton(qkey("alert_cancel"));
    _commit = new QPushButton(qkey("word_netprint_register"));
    _commit->setDefault(true);
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(_commit);
    layout->addLayout(actions);

    QObject::connect(termsButton, &QPushButton::clicked, window_, [this] { agreementButtonClicked(); });
    QObject::connect(messageButton, &QPushButton::clicked, window_, [this] { messageButtonClicked(); });
    QObject::connect(_usePassword, &QButtonGroup::idClicked, window_, [this](int) { usePasswordButtonClicked(); });
    QObject::connect(_agreeRule, &QCheckBox::clicked, window_, [this] { agreeRuleButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, window_, [this] { doCancel(); });
    QObject::connect(_commit, &QPushButton::clicked, window_, [this] { doCommit(); });
    window_->shouldClose = [this] { return windowShouldClose(); };
    // Closed with every window at sign-out, or after a registration: the controller goes.
    window_->willClose = [this] { app_.removeWindowController(this); };

    // windowDidLoad
    _period->setCurrentIndex(0);
    _displayName->setText(QString::fromStdString(_fileInfo->displayName.value_or("")));
    // Run once by hand to bring the register button in line with the box: it starts unticked, so
    // the button starts disabled.
    agreeRuleButtonClicked();
}

NetPrintWindowController::~NetPrintWindowController() { delete window_; }

std::string NetPrintWindowController::termsPageAddress() const
{
    // Without a configuration the result is just the path, starting with its slash.
    const StorageServiceConfigPtr config = app_.data().storageConfig();
    return (config ? config->authenticationUrl() : std::string()) + "/Web/NetPrint/licence.html";
}

std::string NetPrintWindowController::messagePageAddress()
{
    // Read anew at each call. A variable that is set but empty counts as unset, and its text goes
    // in unchanged, so it may include a port.
    const char* host = std::getenv("STOWRA_NETPRINT_HOST");
    return std::string("http://") + (host && *host ? host : kDefaultMessageHost) + "/cgi-bin/webs/msg.cgi";
}

void NetPrintWindowController::agreementButtonClicked() { DesktopOpener::open(termsPageAddress()); }

void NetPrintWindowController::messageButtonClicked() { DesktopOpener::open(messagePageAddress()); }

void NetPrintWindowController::usePasswordButtonClicked()
{
    // Disabling keeps the typed text, so a user who switches to no PIN and back finds it again;
    // pinToSend makes sure it is not sent meanwhile.
    _password->setEnabled(_usePassword->checkedId() == kPinRow);
}

void NetPrintWindowController::agreeRuleButtonClicked() { _commit->setEnabled(_agreeRule->isChecked()); }

void NetPrintWindowController::doCancel() { window_->closeWindow(); }

bool NetPrintWindowController::checkPassword() const
{
    // Looks at the field only, not at the chosen row, so the caller has to ask first whether a PIN
    // is wanted.
    return NetPrintRules::isValidPin(_password->text().toStdString());
}

void NetPrintWindowController::doCommit()
{
    const bool usePin = _usePassword->checkedId() == kPinRow;
    // Checked before anything on the form changes, so a rejected PIN leaves it ready for
    // correction. An empty field gets the first message; an entry such as "123" gets the second.
    if (usePin && !checkPassword()) {
        AlertView::alertWithTitle(
            L(_password->text().isEmpty() ? "message_please_set_password" : "message_please_set_password_num"));
        return;
    }
    _waittingIndicator->show();
    // Disabled while the request runs, so that a second press cannot register the file twice.
    _commit->setEnabled(false);
    // The three values are taken now as strings, so edits made while the request runs do not alter
    // it. A record without a key sends an empty one.
    StorageServiceLogic::netPrint(_fileInfo->uk.value_or(""), pinToSend(), daysToSend(),
                                  guard_.wrap([this](int result) {
                                      _waittingIndicator->hide();
                                      _commit->setEnabled(true);
                                      if (result == 1)
                                          window_->closeWindow();
                                  }));
}

std::string NetPrintWindowController::pinToSend() const
{
    return _usePassword->checkedId() == kPinRow ? _password->text().toStdString() : std::string();
}

// Index 0 gives "1" and index 1 gives "2". The constructor selects index 0; with no selection the
// index would be -1 and the result "0".
std::string NetPrintWindowController::daysToSend() const { return std::to_string(_period->currentIndex() + 1); }

bool NetPrintWindowController::windowShouldClose()
{
    // No member is used after the removal, since the delegate's list is what keeps the controller.
    app_.removeWindowController(this);
    return true;
}

} // namespace stowra
