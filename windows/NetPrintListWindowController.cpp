/*
 * Turns the stored print registrations into a flat tree for the column browser and leads a shown
 * row back to its registration. The browser's rootItem callback runs makeRoot, which builds fresh
 * rows and refills rows_; the preview callback and registrationAtRow then look a row up there by
 * pointer, so two registrations with the same file name stay apart. A fetched list reaches the
 * screen through data_: refreshPrintInfo stores it first and reloads column 0 afterwards.
 */
#include "windows/NetPrintListWindowController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppDataManager.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "windows/BrowserCell.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/IconLibrary.h"
#include "windows/NetPrintInfoController.h"

namespace stowra {

NetPrintListWindowController::NetPrintListWindowController(AppDataManager& data) : data_(data)
{
    window_ = new ControllerWindow;
    window_->closesOnEscape = true;
    window_->setWindowTitle(QString::fromStdString(L("title_netprint_list")));
    window_->resize(640, 420);
    auto* layout = new QVBoxLayout(window_);
    _browser = new ColumnBrowser;
    layout->addWidget(_browser, 1);
    auto* actions = new QHBoxLayout;
    auto* reload = new QPushButton(QString::fromStdString(L("word_netprint_reload")));
    actions->addStretch();
    actions->addWidget(reload);
    layout->addLayout(actions);

    // awakeFromNib: the browser's cells are FileDataBrowserCell (the browser's own).
    _browser->columnWidth = &NetPrintListWindowController::columnWidth;
    _browser->rootItem = [this] { return makeRoot(); };
    _browser->willDisplayCell = [](BrowserCell& cell, const FileInfoPtr& item, int, int) {
        cell.setIcon(IconLibrary::forFileName(item->displayName.value_or("")));
    };
    // One view serves every selection, so the registration is set before the view is handed out. A
    // row that rows_ does not hold gets no preview.
    _browser->previewViewForLeafItem = [this](const FileInfoPtr& item) -> QWidget* {
        for (const auto& [row, registration] : rows_)
            if (row == item) {
                infoController().setRepresentedObject(registration);
                return infoController().view();
            }
        return nullptr;
    };
    QObject::connect(reload, &QPushButton::clicked, window_, [this] { refreshPrintInfo(); });
    window_->didBecomeMain = [this] { windowDidBecomeKey(); };
}

NetPrintListWindowController::~NetPrintListWindowController()
{
    // Reset by hand so that the preview controller goes while the window still exists; left to the
    // member's own destruction it would go after the window.
    _infoController.reset();
    delete window_;
}

int NetPrintListWindowController::columnWidth(int column)
{
    switch (column) {
    case 0:
        return 200;
    case 1:
        return 400;
    default:
        return 0;
    }
}

FileInfoPtr NetPrintListWindowController::makeRoot()
{
    // Rows from an earlier call match nothing from here on. Null registrations are skipped, so row
    // numbers can differ from list positions: for {A, null, B}, row 1 is B, which stands at index
    // 2 in the list.
    rows_.clear();
    FileInfoList children;
    for (const NetPrintInfoPtr& registration : data_.netPrintList()) {
        if (!registration)
            continue;
        auto row = std::make_shared<fileInformation>();
        row->displayName = registration->fileName.value_or("");
        row->uk = registration->key;
        row->fileType = FileType::File;
        rows_.emplace_back(row, registration);
        children.push_back(row);
    }
    auto root = std::make_shared<fileInformation>();
    root->fileType = FileType::Folder;
    root->replaceChildrens(std::move(children));
    return root;
}

NetPrintInfoPtr NetPrintListWindowController::registrationAtRow(int row) const
{
    const FileInfoPtr item = _browser->itemAtRow(row, 0);
    for (const auto& [shown, registration] : rows_)
        if (shown == item)
            return registration;
    return nullptr;
}

NetPrintInfoController& NetPrintListWindowController::infoController()
{
    if (!_infoController)
        _infoController = std::make_unique<NetPrintInfoController>(data_);
    return *_infoController;
}

void NetPrintListWindowController::windowDidBecomeKey() { _browser->loadColumnZero(); }

void NetPrintListWindowController::refreshPrintInfo()
{
    StorageServiceLogic::getNetPrintInfo(
        guard_.wrap([this](int result, std::shared_ptr<StorageServiceLogic::NetPrintList> list) {
            // A failed fetch leaves the old list and its rows as they are, while a successful
            // empty list empties the column.
            if (result != 1 || !list)
                return;
            data_.netPrintList() = *list;
            _browser->loadColumnZero();
        }));
}

} // namespace stowra
