/*
 * Shows one print registration with its number or error, dates and picture, and deletes it on
 * request. A new record fills the labels at once, while its thumbnail is fetched on a background
 * queue and handed back through the main queue. A deletion runs as two requests, the removal and
 * then a new listing, after which the shared list in the application data is updated and the
 * browser above the view is told to reload. Requests to the browser go by method name up the chain
 * of parent widgets, so this class needs no knowledge of the browser's type.
 */
#include "windows/NetPrintInfoController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "operations/AlertTable.h"
#include "operations/StorageServiceLogic.h"
#include "platform/BackgroundQueue.h"
#include "platform/HttpClient.h"
#include "platform/LocalizedStrings.h"
#include "platform/MainQueue.h"
#include "windows/IconLibrary.h"
#include "windows/LocalizedFormat.h"

namespace stowra {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

} // namespace

NetPrintInfoController::NetPrintInfoController(AppDataManager& data) : data_(data)
{
    view_ = new QWidget;
    view_->setFixedWidth(400);
    auto* layout = new QVBoxLayout(view_);
    _thumbView = new QLabel;
    // A fixed size keeps the labels below from moving when the icon gives way to the picture.
    _thumbView->setFixedSize(kThumbSide, kThumbSide);
    _thumbView->setAlignment(Qt::AlignCenter);
    layout->addWidget(_thumbView, 0, Qt::AlignHCenter);
    _fileNameView = new QLabel;
    _fileNameView->setAlignment(Qt::AlignHCenter);
    _fileNameView->setWordWrap(true);
    QFont bold = _fileNameView->font();
    bold.setBold(true);
    _fileNameView->setFont(bold);
    _resultView = new QLabel;
    _resultView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _resultView->setWordWrap(true);
    _uploadDateView = new QLabel;
    _endDateView = new QLabel;
    for (QLabel* label : {_fileNameView, _resultView, _uploadDateView, _endDateView})
        layout->addWidget(label);
    layout->addStretch();
    _deleteButton = new QPushButton(qtext(L("word_netprint_delete")));
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(_deleteButton);
    layout->addLayout(actions);
    QObject::connect(_deleteButton, &QPushButton::clicked, view_, [this] { doDelete(); });
}

NetPrintInfoController::~NetPrintInfoController()
{
    // The browser that shows the view may have been destroyed with its window already.
    delete QPointer<QWidget>(view_).data();
}

// A null record leaves the previous texts on the labels, but doDelete then does nothing.
void NetPrintInfoController::setRepresentedObject(NetPrintInfoPtr info)
{
    info_ = std::move(info);
    refreshInfoView();
}

void NetPrintInfoController::refreshInfoView()
{
    if (!info_)
        return;
    const NetPrintInfo& info = *info_;
    const std::string code = info.resultCode.value_or("");
    // atoi gives 0 for a missing or non-numeric code, so those count as registered, as does "0". A
    // code of "3" selects the error text with 3 in it and the warning icon.
    const bool registered = std::atoi(code.c_str()) < 1;
    _resultView->setText(qtext(registered ? LocalizedFormat::fill(L("custom_print_number"), {info.printID.value_or("")})
                                          : LocalizedFormat::fill(L("custom_can_not_print"), {code})));
    _fileNameView->setText(qtext(info.fileName.value_or("")));
    _uploadDateView->setText(qtext(LocalizedFormat::fill("登録日時：%@", {info.uploadDate.value_or("")})));
    _endDateView->setText(qtext(LocalizedFormat::fill("有効期間：%@", {info.endDate.value_or("")})));

    // Counted up before the branches, so a picture still on its way for the previous record is
    // dropped even when this one shows only the warning icon.
    ++thumbnailRequest_;
    if (!registered) {
        _thumbView->setPixmap(
            QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kThumbSide, kThumbSide));
        return;
    }
    // The file type's icon stands in until a thumbnail arrives, and stays if none does.
    _thumbView->setPixmap(IconLibrary::forFileName(info.fileName.value_or("")).pixmap(kThumbSide, kThumbSide));
    if (info.thumbnail && !info.thumbnail->empty())
        fetchThumbnail(*info.thumbnail);
}

void NetPrintInfoController::fetchThumbnail(const std::string& address)
{
    // Remembers which record the picture is for: if A was request 5 and B has since made it 6, A's
    // late answer finds 5 and 6 different and is ignored.
    const std::uint64_t request = thumbnailRequest_;
    auto shown = guard_.wrap([this, request](const QByteArray& bytes) {
        QPixmap picture;
        // A picture for a record no longer shown, or bytes that are no picture, leave the icon.
        if (request != thumbnailRequest_ || !picture.loadFromData(bytes))
            return;
        _thumbView->setPixmap(picture.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        ++thumbnailsShown_;
    });
    // The background work holds its own copies of the address and the callback and touches no
    // member. Decoding waits for the main queue, because a QPixmap belongs to the GUI thread.
    BackgroundQueue::shared().async([address, shown]() mutable {
        HttpRequest get;
        get.url = address;
        get.timeoutSeconds = 30;
        get.maxResponseBytes = kMaxThumbnailBytes;
        HttpResponse answer = HttpClient::forThisThread().perform(std::move(get), 0.25, nullptr);
        // A failed fetch raises no alert, since the icon already shown is a sufficient answer.
        if (answer.hasTransportError() || answer.status != 200)
            return;
        // This constructor copies the bytes, so they outlive the response when the main queue gets
        // to them.
        QByteArray bytes(reinterpret_cast<const char*>(answer.body.data()), static_cast<qsizetype>(answer.body.size()));
        MainQueue::instance().async([shown, bytes]() mutable { shown(bytes); });
    });
}

void NetPrintInfoController::doDelete() { doDelete(_deleteButton); }

void NetPrintInfoController::doDelete(QPushButton* sender)
{
    if (!info_)
        return;
    // Stays disabled until the removal fails or the new listing is answered, so a second click
    // cannot send the same removal again.
    sender->setEnabled(false);
    // The browser is found now: by the time the answers arrive the preview may have been taken
    // out of it (the window became main again and reloaded its list), and the list must still
    // lose the removed registration.
    const QPointer<QObject> browser = responderTo("loadColumnZero");
    // Copied now because info_ may hold another record when the answers arrive.
    const std::optional<std::string> removed = info_->key;
    // The removal escapes the path itself: escaped here as well, a key holding "%" or "?" would
    // name another registration.
    const std::string path = "/NETPRINT/" + removed.value_or("");
    StorageServiceLogic::deleteFile(path, guard_.wrap([this, sender, browser, removed](int result) {
        if (result != 1) {
            sender->setEnabled(true); // the removal's own alert says why
            return;
        }
        StorageServiceLogic::getNetPrintInfo(guard_.wrap(
            [this, sender, browser, removed](int listed, std::shared_ptr<StorageServiceLogic::NetPrintList> list) {
                sender->setEnabled(true);
                // A reference to the shared list: changing it here is what the reloaded browser
                // will find, so it must happen before loadColumnZero is invoked.
                std::vector<NetPrintInfoPtr>& shown = data_.netPrintList();
                if (listed == 1 && list) {
                    shown = *list;
                } else {
                    // The server has let the registration go: it leaves the list, and the user
                    // learns that the rest of the list could not be fetched again.
                    std::erase_if(shown, [&](const NetPrintInfoPtr& registration) {
                        return registration && registration->key == removed;
                    });
                    // A listing can answer 1 and still bring no list; 1 is no error to report, so
                    // Failure is posted instead. Other codes are posted as they came.
                    AlertTable::folderAlerts().post(listed == 1 ? ResultCode::Failure : listed);
                }
                // The QPointer turns null if the browser was destroyed in the meantime; the list
                // has been updated all the same.
                if (browser)
                    QMetaObject::invokeMethod(browser, "loadColumnZero");
            }));
    }));
}

// Starts at the view and returns the nearest widget whose meta-object knows the method, or null
// when the view has been taken out of its window. indexOfMethod needs the full signature,
// "loadColumnZero()", while invokeMethod takes the bare name.
QObject* NetPrintInfoController::responderTo(const char* request) const
{
    const QByteArray signature = QByteArray(request) + "()";
    for (QWidget* responder = view_; responder; responder = responder->parentWidget())
        if (responder->metaObject()->indexOfMethod(signature.constData()) >= 0)
            return responder;
    return nullptr;
}

// A request that no parent widget answers is dropped silently.
void NetPrintInfoController::sendRequest(const char* request)
{
    if (QObject* responder = responderTo(request))
        QMetaObject::invokeMethod(responder, request);
}

} // namespace stowra
