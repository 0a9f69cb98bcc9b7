// FileWindowController: the print registration command and the registration list.
#include "windows/FileWindowController.h"

#include <memory>

#include "app/AppDataManager.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "windows/ControllerWindow.h"
#include "windows/GuiAppDelegate.h"
#include "windows/NetPrintListWindowController.h"
#include "windows/NetPrintWindowController.h"

namespace stowra {
namespace {
// The print service keeps at most this many registrations of a user.
constexpr std::size_t kMaxRegistrations = 50;
} // namespace

void FileWindowController::doMenuNetPrint()
{
    const FileInfoPtr node = clickedNode();
    if (!node || node->isFolder())
        return;
    startWaiting();
    StorageServiceLogic::getNetPrintInfo(
        guard_.wrap([this, node](int result, std::shared_ptr<StorageServiceLogic::NetPrintList> list) {
            stopWaiting();
            // A list that could not be fetched does not stop the registration: the service refuses
            // one too many itself.
            if (result == 1 && list && list->size() >= kMaxRegistrations) {
                AlertView::alertWithMessage(L("warn_netprint_over_50"));
                return;
            }
            auto* controller = app_.addWindowController(std::make_unique<NetPrintWindowController>(app_, node));
            controller->window()->showFrontCentered();
        }));
}

void FileWindowController::goNetPrintList()
{
    startWaiting();
    StorageServiceLogic::getNetPrintInfo(
        guard_.wrap([this](int result, std::shared_ptr<StorageServiceLogic::NetPrintList> list) {
            stopWaiting();
            if (result != 1 || !list)
                return;
            data_.netPrintList() = *list;
            app_.printWindow().window()->showFrontCentered();
        }));
}

} // namespace stowra
