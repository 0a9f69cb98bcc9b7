// Shows one print registration in the preview column of the registration list: the print number
// (or why the service could not take the file), the file's name, the registration and end dates
// and a picture: the file's icon replaced by the service's thumbnail once it has arrived, or the
// caution icon for a refused file. Its delete button removes the registration, fetches the list
// again and asks the browser that showed the preview when the button was pressed to reload; when
// the list cannot be fetched, the removed registration alone leaves it and an alert says why.
//
// Thread: GUI thread only. The thumbnail is fetched on the background queue and set on the GUI
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "CloudService/records/NetPrintInfo.h"
#include "windows/LifetimeGuard.h"

class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace stowra {

class AppDataManager;

class NetPrintInfoController {
public:
    static constexpr int kThumbSide = 128;
    // A thumbnail larger than this is not taken.
    static constexpr std::uint64_t kMaxThumbnailBytes = 8u << 20;

    explicit NetPrintInfoController(AppDataManager& data);
    ~NetPrintInfoController();
    NetPrintInfoController(const NetPrintInfoController&) = delete;
    NetPrintInfoController& operator=(const NetPrintInfoController&) = delete;

    QWidget* view() { return view_; }
    const NetPrintInfoPtr& representedObject() const { return info_; }
    void setRepresentedObject(NetPrintInfoPtr info);

    // sender: the button that asked (disabled while the removal runs).
    void doDelete(QPushButton* sender);
    void doDelete();
    // Sends the request (e.g. "loadColumnZero") to the nearest widget from the view upwards that
    // answers it; nothing when none does.
    void sendRequest(const char* request);

    // The thumbnail fetches that completed with a picture; tests wait on it.
    int thumbnailsShown() const { return thumbnailsShown_; }

    QLabel* _thumbView;
    QLabel* _fileNameView;
    QLabel* _resultView;
    QLabel* _uploadDateView;
    QLabel* _endDateView;
    QPushButton* _deleteButton;

private:
    // The nearest widget from the view upwards that answers the request, or none.
    QObject* responderTo(const char* request) const;
    void refreshInfoView();
    void fetchThumbnail(const std::string& address);

    AppDataManager& data_;
    QWidget* view_;
    NetPrintInfoPtr info_;
    // Counts the pictures asked for, so that a late answer for an earlier record is dropped.
    std::uint64_t thumbnailRequest_ = 0;
    int thumbnailsShown_ = 0;
    LifetimeGuard guard_;
};

} // namespace stowra
