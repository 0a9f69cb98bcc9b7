// Registers one file with the outside print service: the keep period, an optional four-digit PIN
// and the acceptance of the service's terms; the register button waits for the terms box. The
// terms page and the service's message page open in the browser. A registration that went
// through closes the window (the operation shows the service's answer); any other result leaves
// it open for another try. Kept in the application delegate's windowControllers from the print
// command until it closes.
//
// Thread: GUI thread only; the registration completes there.
#pragma once

#include <string>

#include "CloudService/records/fileInformation.h"
#include "windows/LifetimeGuard.h"
#include "windows/WindowController.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace stowra {

class GuiAppDelegate;

class NetPrintWindowController : public WindowController {
public:
    // Rows of _usePassword.
    static constexpr int kNoPinRow = 0;
    static constexpr int kPinRow = 1;

    NetPrintWindowController(GuiAppDelegate& app, FileInfoPtr fileInfo);
    ~NetPrintWindowController() override;

    ControllerWindow* window() override { return window_; }

    void agreementButtonClicked();
    void messageButtonClicked();
    void usePasswordButtonClicked();
    void agreeRuleButtonClicked();
    void doCancel();
    void doCommit();
    // The PIN field holds four digits.
    bool checkPassword() const;
    // What a registration sends: the PIN (empty unless the PIN row is chosen, whatever the field
    // holds) and the keep period in days.
    std::string pinToSend() const;
    std::string daysToSend() const;
    // The close check: the controller leaves the list; always true.
    bool windowShouldClose();

    // "<storage service address>/Web/NetPrint/licence.html".
    std::string termsPageAddress() const;
    // The print service's message page; STOWRA_NETPRINT_HOST replaces its host.
    static std::string messagePageAddress();

    FileInfoPtr _fileInfo;
    // The keep periods: the entry at index i keeps the file i + 1 days.
    QComboBox* _period;
    QLabel* _displayName;
    QLineEdit* _password;
    QButtonGroup* _usePassword;
    QCheckBox* _agreeRule;
    QPushButton* _commit;
    QProgressBar* _waittingIndicator;

private:
    GuiAppDelegate& app_;
    ControllerWindow* window_;
    LifetimeGuard guard_;
};

} // namespace stowra
