// The list of the user's print registrations: a two-column browser whose first column names the
// registered files and whose second shows the selected registration (NetPrintInfoController).
// It shows whatever AppDataManager's netPrintList holds, read again each time the window becomes
// key; the file window's print-list command and refreshPrintInfo fetch the list. Created at
// start-up and kept by the application delegate as its printWindow.
//
// Thread: GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/records/fileInformation.h"
#include "windows/LifetimeGuard.h"

namespace stowra {

class AppDataManager;
class ColumnBrowser;
class ControllerWindow;
class NetPrintInfoController;

class NetPrintListWindowController {
public:
    explicit NetPrintListWindowController(AppDataManager& data);
    ~NetPrintListWindowController();
    NetPrintListWindowController(const NetPrintListWindowController&) = delete;
    NetPrintListWindowController& operator=(const NetPrintListWindowController&) = delete;

    ControllerWindow* window() { return window_; }
    ColumnBrowser* browser() { return _browser; }

    void windowDidBecomeKey();
    // Fetches the registrations; on success the list is replaced and column 0 reloads.
    void refreshPrintInfo();
    // Column 0 is 200 points wide, column 1 (the preview) 400, any other 0.
    static int columnWidth(int column);
    // The registration a browser row stands for, or null.
    NetPrintInfoPtr registrationAtRow(int row) const;
    // The one preview controller, made on first use.
    NetPrintInfoController& infoController();

    ColumnBrowser* _browser;
    std::unique_ptr<NetPrintInfoController> _infoController;

private:
    // A leaf row per registration, named after its file; rows_ keeps which is which.
    FileInfoPtr makeRoot();

    AppDataManager& data_;
    ControllerWindow* window_;
    std::vector<std::pair<FileInfoPtr, NetPrintInfoPtr>> rows_;
    LifetimeGuard guard_;
};

} // namespace stowra
