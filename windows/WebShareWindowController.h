// Publishes one file as a web download link: the validity in days and the download limit are
// chosen within the server's policy, the server answers with the link, its password and the end
// of validity, which can be copied or handed to the mail program as two separate messages (the
// password never travels with the link). Kept in the application delegate's windowControllers
// from its opening until its close check lets it go.
//
// Thread: GUI thread only; the publish completes there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CloudService/records/fileInformation.h"
#include "windows/LifetimeGuard.h"
#include "windows/WindowController.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace stowra {

class GuiAppDelegate;

class WebShareWindowController : public WindowController {
public:
    WebShareWindowController(GuiAppDelegate& app, FileInfoPtr fileInfo);
    ~WebShareWindowController() override;

    ControllerWindow* window() override { return window_; }

    void doMakeShareLink();
    void doCopyURL();
    void doMail();
    void doCancel();
    void doClose();
    // The close check; true lets the window close (the controller has then left the list).
    bool windowShouldClose();

    // The two texts for the recipient.
    std::string linkPart() const;
    std::string passwordPart() const;
    // "mailto:?Subject=...&body=..." with both values percent-escaped as UTF-8.
    static std::string mailAddress(const std::string& subject, const std::string& body);
    // "yyyy年MM月dd日 HH時mm分" in local time of an RFC 1123 date; the text itself when it does not parse.
    static std::string validityText(const std::string& rfc1123);

    // Where the mail addresses go and how the leave question is answered; tests replace them.
    std::function<void(const std::string& address)> openAddress;
    std::function<bool()> confirmLeave;

    FileInfoPtr _fileInfo;
    QComboBox* _period;
    QComboBox* _times;
    std::int64_t _periodNumber = 1;
    std::int64_t _timesNumber = 1;
    QLabel* _displayName;
    QWidget* _makeView;
    QPushButton* _makeButton;
    QWidget* _resultView;
    QLabel* _urlLink;
    QLabel* _password;
    QLabel* _publicTime;
    QGroupBox* _publicTimeBox;
    QProgressBar* _waittingIndicator;

private:
    void published(int result, const std::string& url, const std::string& password, const std::string& validDay,
                   const std::string& period);
    void leave();

    GuiAppDelegate& app_;
    ControllerWindow* window_;
    LifetimeGuard guard_;
};

} // namespace stowra
