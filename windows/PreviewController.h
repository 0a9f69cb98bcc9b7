// The preview beside a selected file in the column browser: a large picture (the thumbnail for
// images, else the icon of its kind), name, kind, size, creation and modification times, owner,
// last updater and, in the shared area, access permission and lock holder. A double click on the
// open button (or the picture) opens the file through the file window.
//
// Thread: GUI thread only; the thumbnail completion arrives there.
#pragma once

#include <functional>
#include <string>

#include "CloudService/records/fileInformation.h"
#include "windows/LifetimeGuard.h"

class QLabel;
class QPushButton;
class QWidget;

namespace stowra {

class AppDataManager;

class PreviewController {
public:
    explicit PreviewController(AppDataManager& data);
    ~PreviewController();
    PreviewController(const PreviewController&) = delete;
    PreviewController& operator=(const PreviewController&) = delete;

    QWidget* view() { return view_; }
    const FileInfoPtr& representedObject() const { return record_; }
    void setRepresentedObject(FileInfoPtr record);
    void refreshInfoView();
    // A click with its click count: exactly 2 opens the file.
    void doubleClick(int clickCount);

    // Where "open" goes (the file window's openFileInformation).
    std::function<void(const FileInfoPtr&)> openFile;

    // The access permission key by accessType: 0 unset, 1 and 2 read-write, 3 read-only.
    static std::string accessKey(std::int64_t accessType);
    // "custom_*_day" filled with year, month, day, hour, minute in local time; none when the
    // date does not parse.
    // "Locked by you" for the user's own lock, else "Locked by: <name>" (localized).
    static std::string lockText(const fileInformation& record, const std::string& userName);
    // The user name locks are held under.
    static std::string signedInUser(AppDataManager& data);
    static std::string dayText(const std::string& key, const std::optional<std::string>& rfc1123);

    QLabel* _thumbView;
    QLabel* _lockIconView;
    QLabel* _fileNameView;
    QLabel* _fileTypeView;
    QLabel* _fileSizeView;
    QLabel* _fileCreateTimeView;
    QLabel* _fileModifyTimeView;
    QLabel* _fileOwnerView;
    QLabel* _fileAuthorView;
    QLabel* _accressView;
    QLabel* _lockAuthorView;
    QPushButton* _openFile;

private:
    AppDataManager& data_;
    QWidget* view_;
    FileInfoPtr record_;
    LifetimeGuard guard_;
};

} // namespace stowra
