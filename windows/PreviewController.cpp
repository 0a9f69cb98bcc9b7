/*
 * Shows one file record as a column of labels under a large button that carries its picture and
 * opens it on a double click. setRepresentedObject stores the record and refreshInfoView rewrites
 * the labels from it. The same widgets serve every record, so whatever one record sets, be it
 * text, colour or visibility, must be set again for the next. The icon appears at once, and for a
 * photo a thumbnail replaces it when the fetch succeeds.
 */
#include "windows/PreviewController.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

#include "CloudService/formats/HttpDate.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "windows/IconLibrary.h"
#include "windows/LocalizedFormat.h"

namespace stowra {
namespace {

// Hands every press of the open button, with its click count, to the controller.
class ClickCounter : public QObject {
public:
    ClickCounter(QObject* parent, std::function<void(int)> clicked) : QObject(parent), clicked_(std::move(clicked)) {}

protected:
    // Qt sends a press first and a double-click event for the second press, so a double click
    // arrives as 1 and then 2. The event is passed on rather than consumed, so the button still
    // reacts as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            clicked_(1);
        else if (event->type() == QEvent::MouseButtonDblClick)
            clicked_(2);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int)> clicked_;
};

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // text shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

QLabel* infoLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString qfill(const char* key, const std::vector<std::string>& values)
{
    return QString::fromStdString(LocalizedFormat::fill(L(key), values));
}

} // namespace

PreviewController::PreviewController(AppDataManager& data) : data_(data)
{
    view_ = new QWidget;
    view_->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(view_);
    _thumbView = new QLabel;
    _thumbView->setAlignment(Qt::AlignCenter);
    _thumbView->setMinimumHeight(180);
    _openFile = new QPushButton;
    _openFile->setFlat(true);
    _openFile->setIconSize(QSize(160, 160));
    _openFile->setMinimumHeight(180);
    // Drawn rather than a symbol of a font, which may lack it.
    _lockIconView = new QLabel;
    layout->addWidget(_openFile);
    layout->addWidget(_lockIconView, 0, Qt::AlignHCenter);
    _fileNameView = infoLabel();
    _fileTypeView = infoLabel();
    _fileSizeView = infoLabel();
    _fileCreateTimeView = infoLabel();
    _fileModifyTimeView = infoLabel();
    _fileOwnerView = infoLabel();
    _fileAuthorView = infoLabel();
    _accressView = infoLabel();
    _lockAuthorView = infoLabel();
    for (QLabel* label : {_fileNameView, _fileTypeView, _fileSizeView, _fileCreateTimeView, _fileModifyTimeView,
                          _fileOwnerView, _fileAuthorView, _accressView, _lockAuthorView})
        layout->addWidget(label);
    layout->addStretch();
    _thumbView->hide(); // the open button carries the picture
    // The button is the filter's parent as well as the object it watches, so the two go together
    // when the view is deleted.
    _openFile->installEventFilter(new ClickCounter(_openFile, [this](int count) { doubleClick(count); }));
}

PreviewController::~PreviewController() { delete view_; }

void PreviewController::setRepresentedObject(FileInfoPtr record)
{
    // A null record leaves the labels as they were, since refreshInfoView returns at once, but a
    // double click then opens nothing.
    record_ = std::move(record);
    refreshInfoView();
}

// Returns the key of a text, not the text itself; the caller passes it through L.
std::string PreviewController::accessKey(std::int64_t accessType)
{
    switch (accessType) {
    case 1:
    case 2:
        return "word_read_write";
    case 3:
        return "word_readonly";
    default:
        return "word_unset";
    }
}

std::string PreviewController::dayText(const std::string& key, const std::optional<std::string>& rfc1123)
{
    // A date that is absent or cannot be parsed gives an empty text, which blanks the label
    // instead of showing a wrong day.
    const auto time = HttpDate::parse(rfc1123.value_or(""));
    if (!time)
        return std::string();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become "2024" and "1". The numbers
    // are not padded: five past nine gives "9" and "5". The time is local, not the GMT of the
    // header date.
    return LocalizedFormat::fill(L(key), {std::to_string(local.tm_year + 1900), std::to_string(local.tm_mon + 1),
                                          std::to_string(local.tm_mday), std::to_string(local.tm_hour),
                                          std::to_string(local.tm_min)});
}

std::string PreviewController::signedInUser(AppDataManager& data)
{
    ConfigInfo& config = *data.configDefine();
    auto lock = config.lock();
    // The name is copied out before the lock is released, so the caller can use it without holding
    // the lock.
    return config.userName.value_or("");
}

std::string PreviewController::lockText(const fileInformation& record, const std::string& userName)
{
    const std::string holder = record.lockUserId.value_or("");
    // Ownership is decided by user id, not by the shown name. The test for an empty holder keeps
    // an unlocked file from counting as the user's own when nobody is signed in and both texts are
    // empty.
    if (!holder.empty() && holder == userName)
        return L("word_locked_by_you");
    // A lock without a holder's name shows the id instead.
    return LocalizedFormat::fill(L("custom_lock_is"), {record.lockUserName.value_or(holder)});
}

void PreviewController::refreshInfoView()
{
    if (!record_)
        return;
    const fileInformation& r = *record_;
    std::string name = r.displayName.value_or("");
    if (r.fileExt == FileKind::Shortcut) {
        // The longer ending has to be tested first: "Plans.folder.fvrt" loses 12 characters and
        // becomes "Plans", whereas the shorter test would leave "Plans.folder".
        if (endsWith(name, ".folder.fvrt"))
            name.resize(name.size() - 12);
        else if (endsWith(name, ".fvrt"))
            name.resize(name.size() - 5);
    }
    _fileNameView->setText(qfill("custom_name", {name}));
    _fileTypeView->setText(qfill("custom_sort", {L(AppDataManager::getFileTypeString(r))}));
    _fileSizeView->setText(
        qfill("custom_size", {AppDataManager::formatFileSize(static_cast<std::int64_t>(r.fileSize))}));
    // While the file is being copied, the creation line shows the progress in gray. The other
    // branch clears the style, or the next record would stay gray.
    if (r.isFile() && r.actionType == "COPY" && r.actionFileType == "1") {
        _fileCreateTimeView->setText(qfill("custom_copying", {r.actionProgress.value_or("")}));
        _fileCreateTimeView->setStyleSheet("color: gray");
    } else {
        _fileCreateTimeView->setText(QString::fromStdString(dayText("custom_create_day", r.creationdate)));
        _fileCreateTimeView->setStyleSheet(QString());
    }
    _fileModifyTimeView->setText(QString::fromStdString(dayText("custom_update_day", r.lastModifiedTime)));
    // An absent and an empty owner are treated alike and get a fixed text; the author below
    // follows the same rule.
    _fileOwnerView->setText(r.ownername && !r.ownername->empty() ? qfill("custom_owner2", {*r.ownername})
                                                                 : QString::fromStdString(L("word_file_owner2")));
    _fileAuthorView->setText(r.authorname && !r.authorname->empty()
                                 ? qfill("custom_update_person", {*r.authorname})
                                 : QString::fromStdString(L("word_update_person_is2")));
    _accressView->setText(qfill("custom_access_permission", {L(accessKey(r.accessType()))}));
    const std::string holder = r.lockUserId.value_or("");
    const std::string user = signedInUser(data_);
    const bool ownLock = !holder.empty() && holder == user;
    _lockAuthorView->setText(holder.empty() ? qfill("custom_lock_is", {""})
                                            : QString::fromStdString(lockText(r, user)));
    // Set even for an unlocked file; whether the icon is seen is decided at the end of the method.
    _lockIconView->setPixmap(IconLibrary::lock(ownLock, 20));

    // Uses the full display name rather than the shortened one, so the icon is chosen with a
    // shortcut's ending still in place.
    QIcon icon = r.isFolder() ? IconLibrary::folder() : IconLibrary::forFileName(r.displayName.value_or(""));
    _openFile->setIcon(icon);
    if (r.isFile() && r.fileExt == FileKind::Photo) {
        // A reply that comes after the selection moved on still shows its picture, as it did.
        StorageServiceLogic::downloadThumbnailImage(record_, 180,
                                                    guard_.wrap([this](int result, ThumbnailImagePtr image) {
                                                        if (result != 1)
                                                            return;
                                                        const QIcon picture = IconLibrary::fromThumbnail(image);
                                                        // A failed fetch or an image that gives no icon
                                                        // keeps the file icon set above.
                                                        if (!picture.isNull())
                                                            _openFile->setIcon(picture);
                                                    }));
    }
    // The permission and lock lines appear for shared files only, but the lock icon depends on the
    // lock alone, so a locked file that is not shared still shows it.
    const bool shared = AppDataManager::isShareFile(r);
    _accressView->setVisible(shared);
    _lockAuthorView->setVisible(shared);
    _lockIconView->setVisible(!r.lockUserId.value_or("").empty());
}

void PreviewController::doubleClick(int clickCount)
{
    // The first press of a double click arrives with count 1 and is ignored here, so the file
    // opens once.
    if (clickCount == 2 && openFile && record_)
        openFile(record_);
}

} // namespace stowra
