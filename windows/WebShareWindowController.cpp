/*
 * Builds a window with two views: a form for choosing the days and the download count, and a
 * result view with link, password and validity. The combo box handlers keep _periodNumber and
 * _timesNumber in step with the form, doMakeShareLink() sends them, and published() fills the
 * result labels and swaps the views once the reply reports success. linkPart() and passwordPart()
 * read their texts back from those labels, so copying and mailing have something to hand over only
 * after a successful publish. Cancelling, closing and a sign-out lead to
 * app_.removeWindowController(this).
 */
#include "windows/WebShareWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

#include "CloudService/formats/HttpDate.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDataManager.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "windows/ControllerWindow.h"
#include "windows/GuiAppDelegate.h"
#include "windows/LocalizedFormat.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

// A key absent from the reply becomes an empty text, so published() gets its full set of arguments
// even from a reply that carries only a result.
std::string textOf(const OptionDictionary& values, const char* key)
{
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second.toText();
}

} // namespace

WebShareWindowController::WebShareWindowController(GuiAppDelegate& app, FileInfoPtr fileInfo)
    : _fileInfo(std::move(fileInfo)), app_(app)
{
    // The window has no parent, so this class owns it and deletes it in the destructor. The
    // widgets created below become its children through the layouts and need no delete of their
    // own.
    window_ = new ControllerWindow;
    window_->closesOnEscape = true;
    window_->setWindowTitle(qkey("title_web_share"));
    // Wide enough for its title and the link on one line.
    window_->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(window_);
    _displayName = new QLabel(QString::fromStdString(_fileInfo->displayName.value_or("")));
    layout->addWidget(_displayName);

    _makeView = new QWidget;
    auto* make = new QFormLayout(_makeView);
    _period = new QComboBox;
    _times = new QComboBox;
    make->addRow(qkey("word_web_share_period"), _period);
    make->addRow(qkey("word_web_share_times"), _times);
    _makeButton = new QPushButton(qkey("word_web_share_make"));
    make->addRow(_makeButton);
    layout->addWidget(_makeView);

    _resultView = new QWidget;
    auto* result = new QVBoxLayout(_resultView);
    _urlLink = new QLabel;
    // With this interaction the link can be selected and clicked, and openExternalLinks makes the
    // label open it itself instead of emitting linkActivated.
    _urlLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    _urlLink->setOpenExternalLinks(true);
    _password = new QLabel;
    _password->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _publicTimeBox = new QGroupBox;
    auto* box = new QVBoxLayout(_publicTimeBox);
    _publicTime = new QLabel;
    box->addWidget(_publicTime);
    auto* resultForm = new QFormLayout;
    resultForm->addRow(qkey("word_web_share_link"), _urlLink);
    resultForm->addRow(qkey("word_password"), _password);
    result->addLayout(resultForm);
    result->addWidget(_publicTimeBox);
    auto* actions = new QHBoxLayout;
    auto* copy = new QPushButton(qkey("word_copy"));
    auto* mail = new QPushButton(qkey("word_mail"));
    actions->addWidget(copy);
    actions->addWidget(mail);
    result->addLayout(actions);
    // The hidden flag of this view also serves as the mark that no link exists yet:
    // windowShouldClose() asks its question only once published() has shown the view.
    _resultView->hide();
    layout->addWidget(_resultView);

    _waittingIndicator = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as the length of the request is unknown.
    _waittingIndicator->setRange(0, 0);
    _waittingIndicator->setTextVisible(false);
    _waittingIndicator->hide();
    layout->addWidget(_waittingIndicator);
    auto* closing = new QHBoxLayout;
    auto* cancel = new QPushButton(qkey("alert_cancel"));
    auto* close = new QPushButton(qkey("word_close"));
    closing->addStretch();
    closing->addWidget(cancel);
    closing->addWidget(close);
    layout->addLayout(closing);

    // The entries follow the server's policy; the chosen numbers follow what is shown.
    std::int64_t maxDay, maxCount, initDay, initCount;
    {
        // The four values are copied together under the lock, which is released at the end of this
        // block, before the boxes are filled.
        ConfigInfo& c = *app_.data().configDefine();
        auto lock = c.lock();
        maxDay = c.webPublishMaxDay;
        maxCount = c.webPublishMaxCount;
        initDay = c.webPublishInitDay;
        initCount = c.webPublishInitCount;
    }
    // Entries start at 1, so index i stands for i + 1 days. The handlers below and the
    // preselection rely on this offset, and the count box follows the same rule. A maximum of 0
    // leaves the box empty.
    for (std::int64_t day = 1; day <= maxDay; ++day)
        _period->addItem(QString::fromStdString(LocalizedFormat::fill(L("%d 日間"), {std::to_string(day)})));
    for (std::int64_t count = 1; count <= maxCount; ++count)
        _times->addItem(QString::fromStdString(LocalizedFormat::fill(L("%d 回"), {std::to_string(count)})));
    QObject::connect(_period, &QComboBox::currentIndexChanged, window_,
                     [this](int index) { _periodNumber = index + 1; });
    QObject::connect(_times, &QComboBox::currentIndexChanged, window_, [this](int index) { _timesNumber = index + 1; });
    // The preselected value is forced into the offered range: with maxDay 7, an initDay of 10
    // gives clamp(9, 0, 6) = 6, the entry for 7 days, and an initDay of 0 gives index 0, the entry
    // for 1 day. The test for a positive maximum is needed because std::clamp is undefined when
    // its upper bound lies below the lower one.
    if (maxDay > 0)
        _period->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(initDay - 1, 0, maxDay - 1)));
    if (maxCount > 0)
        _times->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(initCount - 1, 0, maxCount - 1)));
    // Read once more because setCurrentIndex() emits no signal when the index stays the same. An
    // empty box has index -1 and so yields 0.
    _periodNumber = _period->currentIndex() + 1;
    _timesNumber = _times->currentIndex() + 1;

    QObject::connect(_makeButton, &QPushButton::clicked, window_, [this] { doMakeShareLink(); });
    QObject::connect(copy, &QPushButton::clicked, window_, [this] { doCopyURL(); });
    QObject::connect(mail, &QPushButton::clicked, window_, [this] { doMail(); });
    QObject::connect(cancel, &QPushButton::clicked, window_, [this] { doCancel(); });
    QObject::connect(close, &QPushButton::clicked, window_, [this] { doClose(); });

    // StrictMode accepts the address only as it is, without repairing it, so callers must pass one
    // that is already escaped, as mailAddress() does.
    openAddress = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    };
    // No is the default button, so a hasty Enter keeps the window and its link open.
    confirmLeave = [this] {
        return QMessageBox::question(window_, QApplication::applicationDisplayName(), qkey("warn_for_webshare_close"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    window_->shouldClose = [this] { return windowShouldClose(); };
    // Closed with every window at sign-out: the controller goes without asking.
    window_->willClose = [this] { app_.removeWindowController(this); };
}

WebShareWindowController::~WebShareWindowController() { delete window_; }

void WebShareWindowController::doMakeShareLink()
{
    // The button stays disabled until published() runs, so a second click cannot publish the file
    // again while the first request is under way.
    _makeButton->setEnabled(false);
    _waittingIndicator->show();
    // The reply comes later and uses this, while the user may have left the window in the
    // meantime; that is why the callback goes through guard_.
    StorageServiceLogic::publishFile(
        _fileInfo->uk.value_or(""), static_cast<std::uint32_t>(_periodNumber), static_cast<std::uint32_t>(_timesNumber),
        true, guard_.wrap([this](int result, const OptionDictionary& values) {
            published(result, textOf(values, "downloadUrl"), textOf(values, "downloadPassword"),
                      textOf(values, "validDay"), textOf(values, "period"));
        }));
}

void WebShareWindowController::published(int result, const std::string& url, const std::string& password,
                                         const std::string& validDay, const std::string& period)
{
    _makeButton->setEnabled(true);
    _waittingIndicator->hide();
    // On any other result the form stays visible with its choices, and the button, enabled again
    // above, allows another attempt.
    if (result != 1)
        return;
    _makeView->hide();
    _resultView->show();
    const StorageServiceConfigPtr config = app_.data().storageConfig();
    // Without a configuration the link is just the url value of the reply, with no prefix.
    const QString link = QString::fromStdString((config ? config->authenticationUrl() : std::string()) + url);
    // The link is escaped both as attribute value and as visible text, so an & or a quote in it
    // cannot break the markup. Both values go into one arg() call because chained calls would
    // search the inserted link again and could take its own %20 for a place marker.
    _urlLink->setText(QStringLiteral("<a href=\"%1\" style=\"color:blue; text-decoration:underline\">%2</a>")
                          .arg(link.toHtmlEscaped(), link.toHtmlEscaped()));
    // The label's text is now HTML, so the plain link is kept as a property, from which linkPart()
    // takes it.
    _urlLink->setProperty("linkText", link);
    _password->setText(QString::fromStdString(password));
    _publicTime->setText(QString::fromStdString(validityText(validDay)));
    // The title counts in hours: a period of "3" gives 72. Text that does not start with a number
    // counts as 0.
    const unsigned long hours = std::strtoul(period.c_str(), nullptr, 10) * 24;
    _publicTimeBox->setTitle(
        QString::fromStdString(LocalizedFormat::fill(L("custom_weblink_time_hour"), {std::to_string(hours)})));
}

std::string WebShareWindowController::validityText(const std::string& rfc1123)
{
    const auto time = HttpDate::parse(rfc1123);
    if (!time)
        return rfc1123;
    // The pattern's Japanese text is its key; the table gives the pattern of the user's language.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*time));
    // The locale comes from the application's language, not the system's, while the time is in the
    // system's zone: midnight GMT reads 09時00分 in a zone nine hours ahead.
    return QLocale(QString::fromStdString(LocalizedStrings::language()))
        .toString(local, QString::fromStdString(L("yyyy年MM月dd日 HH時mm分")))
        .toStdString();
}

std::string WebShareWindowController::linkPart() const
{
    return LocalizedFormat::fill(L("custom_weblink_download_url_enabled_time"),
                                 {_urlLink->property("linkText").toString().toStdString(),
                                  _publicTimeBox->title().toStdString(), _publicTime->text().toStdString()});
}

std::string WebShareWindowController::passwordPart() const
{
    return LocalizedFormat::fill(L("custom_weblink_download_info_password"), {_password->text().toStdString()});
}

void WebShareWindowController::doCopyURL()
{
    // Unlike doMail(), this puts both parts into one text, the link first and the password after a
    // blank line.
    QApplication::clipboard()->setText(QString::fromStdString(linkPart() + "\n\n" + passwordPart()));
}

std::string WebShareWindowController::mailAddress(const std::string& subject, const std::string& body)
{
    // Each value is escaped on its own before joining, so that an & inside it cannot start a new
    // field: "a b&c" becomes "a%20b%26c".
    const QByteArray s = QUrl::toPercentEncoding(QString::fromStdString(subject));
    const QByteArray b = QUrl::toPercentEncoding(QString::fromStdString(body));
    return "mailto:?Subject=" + s.toStdString() + "&body=" + b.toStdString();
}

void WebShareWindowController::doMail()
{
    openAddress(mailAddress(L("custom_weblink_download_url_enabled_time_subject"), linkPart()));
    openAddress(mailAddress(L("custom_weblink_download_info_password_subject"), passwordPart()));
}

// Leaves without calling confirmLeave(), even when a link is shown; doClose() is the path that
// asks.
void WebShareWindowController::leave()
{
    window_->hide();
    app_.removeWindowController(this);
}

void WebShareWindowController::doCancel() { leave(); }

void WebShareWindowController::doClose()
{
    // The question has been settled by this call, so the window is hidden rather than closed,
    // which sends no close event and does not ask again.
    if (windowShouldClose())
        window_->hide();
}

bool WebShareWindowController::windowShouldClose()
{
    // isHidden() reports the view's own flag, whereas isVisible() would also be false whenever the
    // window itself is not shown. The question comes only when there is a link to lose.
    if (!_resultView->isHidden() && !confirmLeave())
        return false;
    app_.removeWindowController(this);
    return true;
}

} // namespace stowra
